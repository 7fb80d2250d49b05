// Stable sort of rows by unsigned keys, kept side by side in two arrays, in
// linear time; long arrays are sorted by several threads.
#pragma once

#include "engine/criteria/RowList.h"
#include "host/Tuning.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace zezirodatree {

// Least-significant-digit radix sort of (keys[i], rows[i]), i < n, by key;
// equal keys keep their order. keyBuffer and rowBuffer (n elements each)
// hold the other half of every pass. Returns true when the sorted arrays end
// in the buffers instead of keys and rows. With several threads (long
// arrays only) each block of the arrays is counted and scattered by one task
// at offsets fixed beforehand, so the result does not depend on the
// scheduling. Digits that all keys share cost no pass.
template <class Key>
bool radixSortKeyedRows(Key* keys, unsigned* rows, Key* keyBuffer, unsigned* rowBuffer, std::size_t n,
                        bool severalThreads = true)
{
    constexpr int kDigits = static_cast<int>(sizeof(Key));
    constexpr std::size_t kBuckets = 256;
    if (n < 2) return false;
    const std::size_t nBlocks =
        !severalThreads || n < tuning::kParallelRows ? 1 : (n + tuning::kBlock - 1) / tuning::kBlock;
    const std::size_t blockSize = (n + nBlocks - 1) / nBlocks;
    ScalableVector<std::uint32_t> counts(nBlocks * kBuckets);

    Key* fromKeys = keys;
    unsigned* fromRows = rows;
    Key* toKeys = keyBuffer;
    unsigned* toRows = rowBuffer;
    auto forEachBlock = [&](auto body) {
        if (nBlocks == 1) {
            body(std::size_t(0));
            return;
        }
        tbb::parallel_for(tbb::blocked_range<std::size_t>(0, nBlocks, 1),
                          [&](const tbb::blocked_range<std::size_t>& r) {
                              for (std::size_t b = r.begin(); b != r.end(); ++b) body(b);
                          });
    };
    // The bits in which some key differs from the first: a digit without
    // one needs no pass, nor its count.
    std::vector<Key> differing(nBlocks, Key(0));
    forEachBlock([&](std::size_t b) {
        const std::size_t end = std::min(n, (b + 1) * blockSize);
        Key bits = Key(0);
        for (std::size_t i = b * blockSize; i < end; ++i) bits |= keys[i] ^ keys[0];
        differing[b] = bits;
    });
    Key varies = Key(0);
    for (const Key bits : differing) varies |= bits;
    bool swapped = false;
    for (int d = 0; d < kDigits; ++d) {
        const int shift = 8 * d;
        if (((varies >> shift) & 0xFF) == 0) continue;
        forEachBlock([&](std::size_t b) {
            std::uint32_t* c = counts.data() + b * kBuckets;
            std::fill(c, c + kBuckets, 0u);
            const std::size_t end = std::min(n, (b + 1) * blockSize);
            for (std::size_t i = b * blockSize; i < end; ++i) ++c[(fromKeys[i] >> shift) & 0xFF];
        });
        // Bucket by bucket, block by block: the first free slot of each.
        std::uint32_t offset = 0;
        for (std::size_t k = 0; k < kBuckets; ++k)
            for (std::size_t b = 0; b < nBlocks; ++b) {
                const std::uint32_t c = counts[b * kBuckets + k];
                counts[b * kBuckets + k] = offset;
                offset += c;
            }
        forEachBlock([&](std::size_t b) {
            std::uint32_t* c = counts.data() + b * kBuckets;
            const std::size_t end = std::min(n, (b + 1) * blockSize);
            for (std::size_t i = b * blockSize; i < end; ++i) {
                const std::uint32_t at = c[(fromKeys[i] >> shift) & 0xFF]++;
                toKeys[at] = fromKeys[i];
                toRows[at] = fromRows[i];
            }
        });
        std::swap(fromKeys, toKeys);
        std::swap(fromRows, toRows);
        swapped = !swapped;
    }
    return swapped;
}

} // namespace zezirodatree
