// Decisions taken from the fuzzer's bytes, front to back. An exhausted input
// reads as zeros, so that every prefix of an input is an input too and the
// first choice of every list is the plain one.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace zezirodatree {
namespace fuzz {

class ByteReader {
public:
    ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    bool exhausted() const { return pos_ >= size_; }
    std::size_t remaining() const { return pos_ < size_ ? size_ - pos_ : 0; }

    std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

    // 0 .. n - 1 (n >= 1).
    unsigned below(unsigned n)
    {
        if (n <= 1) return 0;
        if (n <= 256) return byte() % n;
        const unsigned v = static_cast<unsigned>(byte()) | static_cast<unsigned>(byte()) << 8;
        return v % n;
    }

    unsigned inRange(unsigned lo, unsigned hi) { return lo + below(hi - lo + 1); }

    // True with probability about k / 256; an exhausted input gives false.
    bool chance(unsigned k) { return byte() >= 256 - k && k > 0; }

    double rawDouble()
    {
        std::uint8_t b[8];
        for (std::uint8_t& x : b) x = byte();
        double v;
        std::memcpy(&v, b, sizeof v);
        return v;
    }

    // A number for a data matrix: mostly on a coarse grid (so that values
    // repeat and ties happen), sometimes one of the values that break
    // arithmetic, sometimes any bit pattern.
    double number()
    {
        const std::uint8_t b = byte();
        if (b < 176) return static_cast<double>(b % 44) / 4.0 - 2.0; // -2 .. 8.75
        if (b == 255) return rawDouble();
        return special(b - 176u);
    }

    // A number that mostly is a small whole number below `wholeBound`.
    double mostlyWhole(unsigned wholeBound)
    {
        const std::uint8_t b = byte();
        if (b < 200) return static_cast<double>(b % (wholeBound > 0 ? wholeBound : 1));
        if (b == 255) return rawDouble();
        return special(b - 200u);
    }

    // Values that arithmetic on doubles and floats gets wrong most easily.
    static double special(unsigned i)
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        static const double table[] = {nan,
                                       inf,
                                       -inf,
                                       0.0,
                                       -0.0,
                                       -1.0,
                                       0.5,
                                       -0.5,
                                       2.9,
                                       1e300,
                                       -1e300,
                                       std::numeric_limits<double>::max(),
                                       -std::numeric_limits<double>::max(),
                                       1.7e308,
                                       std::numeric_limits<double>::denorm_min(),
                                       1e-310,
                                       1e-300,
                                       std::numeric_limits<float>::max(),
                                       3e38,
                                       1e39, // infinite in single precision
                                       std::numeric_limits<float>::denorm_min(),
                                       1.0 + std::numeric_limits<double>::epsilon(),
                                       1.0 + std::numeric_limits<float>::epsilon(),
                                       1.0 - std::numeric_limits<float>::epsilon() / 2,
                                       2147483648.0,
                                       4294967295.0,
                                       4294967296.0,
                                       9007199254740993.0,
                                       16777217.0,
                                       1e15,
                                       -1e15,
                                       0.1,
                                       1.0 / 3.0,
                                       9.3e18,
                                       -2147483649.0,
                                       1e-45};
        return table[i % (sizeof table / sizeof table[0])];
    }

    // A short text: mostly one of `choices`, else bytes of the input.
    std::string text(const char* const* choices, unsigned nChoices, unsigned maxLength = 12)
    {
        const unsigned k = below(nChoices + 2);
        if (k < nChoices) return choices[k];
        std::string s;
        const unsigned n = below(maxLength + 1);
        for (unsigned i = 0; i < n; ++i) s += static_cast<char>(byte());
        return s;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

} // namespace fuzz
} // namespace zezirodatree
