// What the benchmark programs share besides their data: the --distinct list
// and the process's peak memory.
#pragma once

#include <sys/resource.h>

#include <sstream>
#include <string>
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

// The peak resident size of the process so far (getrusage ru_maxrss), in MB.
inline double peakMegabytes()
{
    struct rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_maxrss) / 1024.0;
}

} // namespace benchdata
