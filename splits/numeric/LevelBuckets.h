// The rows of one kid list grouped by level in one pass, each level's rows in
// list order, so that a per-level scan reads only that level's rows instead
// of the whole list once per level.
#pragma once

#include "engine/criteria/RowList.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class X> class LevelBuckets {
public:
    // sortedLevels: the distinct level values, ascending. A row whose value
    // is none of them (a NaN) is in no bucket.
    LevelBuckets(const X* x, const std::vector<X>& sortedLevels, const RowList& rows)
        : offsets_(sortedLevels.size() + 1, 0)
    {
        const std::size_t none = sortedLevels.size();
        std::vector<std::size_t> levelOf(rows.size(), none);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const X v = x[rows[i]];
            const auto it = std::lower_bound(sortedLevels.begin(), sortedLevels.end(), v);
            if (it != sortedLevels.end() && *it == v) {
                levelOf[i] = static_cast<std::size_t>(it - sortedLevels.begin());
                ++offsets_[levelOf[i] + 1];
            }
        }
        for (std::size_t l = 1; l < offsets_.size(); ++l) offsets_[l] += offsets_[l - 1];
        rows_.resize(offsets_.back());
        std::vector<std::size_t> next(offsets_.begin(), offsets_.end() - 1);
        for (std::size_t i = 0; i < rows.size(); ++i)
            if (levelOf[i] != none) rows_[next[levelOf[i]]++] = rows[i];
    }

    const unsigned* begin(std::size_t level) const { return rows_.data() + offsets_[level]; }
    const unsigned* end(std::size_t level) const { return rows_.data() + offsets_[level + 1]; }

private:
    std::vector<std::size_t> offsets_; // bucket l is rows_[offsets_[l], offsets_[l + 1])
    RowList rows_;
};

} // namespace zezirodatree
