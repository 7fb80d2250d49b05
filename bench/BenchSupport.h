// What the benchmark programs share besides their data: the reading of
// their options, the --distinct list, the process's peak memory and a hash
// of returned arrays.
#pragma once

#include "calvora/host_api.h"

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace benchdata {

// Reads "V[,V...]" into `values`; false when an entry is below 2 or above
// 2^32 - 1.
inline bool parseDistinctList(const std::string& text, std::vector<unsigned>& values)
{
    std::istringstream list(text);
    for (std::string v; std::getline(list, v, ',');) {
        const unsigned long n = std::stoul(v);
        if (n < 2 || n > 0xffffffffUL) return false;
        values.push_back(static_cast<unsigned>(n));
    }
    return true;
}

// A benchmark's command line, option by option: run() hands each option's
// name to `read`, which takes the option's value with text(), count() and
// the like and returns false for a name it does not know. An unknown name
// and a missing or malformed value print the usage to stderr and exit with
// 2; --help and -h print it to stdout and exit.
class OptionReader {
public:
    OptionReader(int argc, char** argv, std::function<void(std::FILE*)> printUsage)
        : argc_(argc), argv_(argv), printUsage_(std::move(printUsage))
    {
    }

    void run(const std::function<bool(const std::string&)>& read)
    {
        for (i_ = 1; i_ < argc_; ++i_) {
            const std::string name = argv_[i_];
            if (name == "--help" || name == "-h") {
                printUsage_(stdout);
                std::exit(0);
            }
            try {
                if (!read(name)) fail();
            } catch (const std::logic_error&) {
                fail(); // a value std::sto* could not read
            }
        }
    }

    std::string text()
    {
        if (i_ + 1 >= argc_) fail();
        return argv_[++i_];
    }
    unsigned count()
    {
        const unsigned long v = std::stoul(text());
        if (v > 0xffffffffUL) fail();
        return static_cast<unsigned>(v);
    }
    std::size_t size() { return std::stoull(text()); }
    std::uint64_t seed() { return std::stoull(text()); }
    double number() { return std::stod(text()); }
    int integer() { return std::stoi(text()); }

    [[noreturn]] void fail() const
    {
        printUsage_(stderr);
        std::exit(2);
    }

private:
    int argc_;
    char** argv_;
    std::function<void(std::FILE*)> printUsage_;
    int i_ = 1;
};

// The peak resident size of the process so far (getrusage ru_maxrss), in MB.
inline double peakMegabytes()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

// FNV-1a over bytes, so that two builds can be told to return the same trees.
constexpr std::uint64_t kHashSeed = 1469598103934665603ULL;

inline void hashBytes(const void* data, std::size_t size, std::uint64_t& hash)
{
    const unsigned char* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        hash ^= p[i];
        hash *= 1099511628211ULL;
    }
}

// An array's class, dimensions and elements (cells element by element).
inline void hashArray(const qzArray* a, std::uint64_t& hash)
{
    const int cls = static_cast<int>(calvora::classOf(a));
    hashBytes(&cls, sizeof cls, hash);
    std::size_t count = 1;
    for (const std::size_t d : calvora::dimensionsOf(a)) {
        hashBytes(&d, sizeof d, hash);
        count *= d;
    }
    switch (calvora::classOf(a)) {
    case qzCELL_CLASS:
        for (std::size_t i = 0; i < count; ++i) hashArray(calvora::cellAt(a, i), hash);
        break;
    case qzLOGICAL_CLASS:
        for (const bool b : calvora::readLogicals(a)) {
            const unsigned char c = b ? 1 : 0;
            hashBytes(&c, 1, hash);
        }
        break;
    case qzCHAR_CLASS: {
        const std::string text = calvora::readString(a);
        hashBytes(text.data(), text.size(), hash);
        break;
    }
    case qzSINGLE_CLASS: {
        const std::vector<float> v = calvora::readSingles(a);
        hashBytes(v.data(), v.size() * sizeof(float), hash);
        break;
    }
    default: {
        const std::vector<double> v = calvora::readDoubles(a);
        hashBytes(v.data(), v.size() * sizeof(double), hash);
        break;
    }
    }
}

} // namespace benchdata
