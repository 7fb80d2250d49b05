// Row numbers put in ascending order in place: a short list by comparison, a
// long one in linear time by a least-significant-digit radix sort over the
// bytes in which its rows differ.
#pragma once

#include "engine/criteria/RowList.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace zezirodatree {

// buffer is scratch; the sorted rows may come to rest in its storage, which
// rows then takes over (the two lists are swapped).
inline void sortRowNumbers(RowList& rows, RowList& buffer)
{
    constexpr std::size_t kShort = 512;
    constexpr std::size_t kBuckets = 256;
    const std::size_t n = rows.size();
    if (n < kShort) {
        std::sort(rows.begin(), rows.end());
        return;
    }
    unsigned varies = 0;
    for (const unsigned r : rows) varies |= r ^ rows[0];
    buffer.resize(n);
    RowList* from = &rows;
    RowList* to = &buffer;
    for (int shift = 0; shift < 32; shift += 8) {
        if (((varies >> shift) & 0xFFu) == 0) continue;
        std::size_t start[kBuckets] = {};
        for (const unsigned r : *from) ++start[(r >> shift) & 0xFFu];
        std::size_t offset = 0;
        for (std::size_t& s : start) offset += std::exchange(s, offset);
        unsigned* out = to->data();
        for (const unsigned r : *from) out[start[(r >> shift) & 0xFFu]++] = r;
        std::swap(from, to);
    }
    if (from != &rows) rows.swap(buffer);
}

} // namespace zezirodatree
