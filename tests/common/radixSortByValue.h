// Stable sort of (value, position) records by value, in linear time: the
// tests' reference for the root sort.
#pragma once

#include "engine/criteria/RowList.h"
#include "splits/numeric/orderedKey.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace zezirodatree {

// Least-significant-digit radix sort of the records [first, last) (each with
// a member `value`) by value; equal values keep their order. Digits that all
// records share cost no pass.
template <class Record> void radixSortByValue(Record* first, Record* last)
{
    using Value = decltype(first->value);
    using Key = typename std::conditional<sizeof(Value) == 8, std::uint64_t, std::uint32_t>::type;
    constexpr int kDigits = static_cast<int>(sizeof(Key));
    const std::size_t n = static_cast<std::size_t>(last - first);
    if (n < 2) return;

    ScalableVector<std::uint32_t> counts(static_cast<std::size_t>(kDigits) * 256, 0);
    for (const Record* r = first; r != last; ++r) {
        const Key k = orderedKey(r->value);
        for (int d = 0; d < kDigits; ++d) ++counts[static_cast<std::size_t>(d) * 256 + ((k >> (8 * d)) & 0xFF)];
    }
    ScalableVector<Record> buffer(n);
    Record* from = first;
    Record* to = buffer.data();
    for (int d = 0; d < kDigits; ++d) {
        std::uint32_t* c = counts.data() + static_cast<std::size_t>(d) * 256;
        const Key sample = (orderedKey(first->value) >> (8 * d)) & 0xFF;
        if (c[sample] == n) continue; // every record has this digit
        std::uint32_t offset = 0;
        for (int b = 0; b < 256; ++b) {
            const std::uint32_t count = c[b];
            c[b] = offset;
            offset += count;
        }
        for (const Record* r = from; r != from + n; ++r) {
            const Key k = orderedKey(r->value);
            to[c[(k >> (8 * d)) & 0xFF]++] = *r;
        }
        Record* t = from;
        from = to;
        to = t;
    }
    if (from != first) std::memcpy(static_cast<void*>(first), from, n * sizeof(Record));
}

} // namespace zezirodatree
