// A seeded stream for tests that draw their own cases: splitmix64, the same
// numbers on every platform and standard library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zt_test {

class SplitMix64 {
public:
    explicit SplitMix64(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Uniform on [0, 1), from the top 53 bits.
    double uniform() { return static_cast<double>(next() >> 11) * 0x1p-53; }
    // 0 for n = 0, drawing nothing.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool chance(unsigned percent) { return below(100) < percent; }
    template <class T> const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }

private:
    std::uint64_t state_;
};

} // namespace zt_test
