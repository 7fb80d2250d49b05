// The divisions of a coded numeric column at one node, found value by value:
// the same divisions as DivisionWalk finds row by row, from what each value
// weighs (ValueHistogram). The rows between two cuts that can be made (two
// neighbouring values whose midpoint separates them) form a group; the cut
// after a group is a candidate when the group or the next one holds more
// than one response, or when both hold one but not the same. The first cut
// that leaves minLeaf rows on the left also serves a change among all the
// rows before it, and the last cut that leaves minLeaf rows on the right
// (minLeaf >= 2) a change among all the rows after it; every division leaves
// minLeaf rows on each side. None of this depends on the order of the rows.
#pragma once

#include "splits/numeric/DistinctMidpoint.h"
#include "splits/numeric/ValueHistogram.h"

#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class ValueWalk {
public:
    // One group of neighbouring values that cannot be cut apart.
    struct Group {
        std::size_t first; // index of its first code in the histogram's list
        std::size_t last;  // index of its last code
        std::size_t end;   // position of its last row among the present rows
        bool pure;         // one response in all its rows
        Y response;
    };

    // A division: the rows up to position `position` go left; the left
    // side's last value code and the right side's first.
    struct Division {
        unsigned position;
        unsigned char lastCode;
        unsigned char nextCode;
        std::size_t group; // the last group on the left
    };

    // groups: storage for the groups, reused from walk to walk.
    ValueWalk(const ValueHistogram<Y, W>& histogram, const X* levels, std::size_t minLeaf, std::vector<Group>& groups)
        : h_(histogram), levels_(levels), L_(minLeaf), groups_(groups)
    {
    }

    // The groups, then the divisions in increasing order, each given to
    // emit(division) after the groups before it have been offered to
    // join(group index) (so that the caller can add their sums to the left
    // side as it goes).
    template <class Join, class Emit> void run(Join& join, Emit& emit)
    {
        makeGroups();
        const std::size_t n = h_.presentRows();
        const std::size_t m = groups_.size();
        if (m < 2 || n < 2 * L_ || !hasSeparableEnds()) return;
        const std::size_t firstCut = firstGroupEndingAtOrAfter(L_ - 1);
        const std::size_t lastGroup = firstGroupEndingAtOrAfter(n - L_);
        const bool prefixMixed = !uniform(0, firstCut);
        const bool suffixMixed = L_ >= 2 && !uniform(lastGroup, m - 1);
        firstCut_ = firstCut;
        prefixMixed_ = prefixMixed;
        walked_ = true;
        for (std::size_t g = 0; g + 1 < m; ++g) {
            join(g);
            const std::size_t end = groups_[g].end;
            if (end < L_ - 1) continue;
            if (end > n - L_ - 1) break;
            const Group& a = groups_[g];
            const Group& b = groups_[g + 1];
            bool cut = !a.pure || !b.pure || !(a.response == b.response);
            if (g == firstCut) cut = cut || prefixMixed;
            if (g + 1 == lastGroup) cut = cut || suffixMixed;
            if (!cut) continue;
            const std::vector<unsigned char>& codes = h_.codes();
            emit(Division{static_cast<unsigned>(end), codes[a.last], codes[b.first], g});
        }
    }

    const std::vector<Group>& groups() const { return groups_; }
    // After run: whether there were divisions to look for at all, the group
    // whose end is the first cut that leaves minLeaf rows on the left, and
    // whether a response changes among the rows up to it.
    bool walked() const { return walked_; }
    std::size_t firstCut() const { return firstCut_; }
    bool prefixMixed() const { return prefixMixed_; }
    std::size_t minLeaf() const { return L_; }

private:
    void makeGroups()
    {
        walked_ = false;
        groups_.clear();
        const std::vector<unsigned char>& codes = h_.codes();
        std::size_t end = 0;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const unsigned char c = codes[i];
            const bool starts = i == 0 || isDistinctMidpoint(levels_[codes[i - 1]], levels_[c]);
            if (starts) groups_.push_back(Group{i, i, 0, h_.pure(c), h_.response(c)});
            Group& g = groups_.back();
            g.last = i;
            if (!starts) g.pure = g.pure && h_.pure(c) && g.response == h_.response(c);
            end += h_.count(c);
            g.end = end - 1;
        }
    }

    // As DivisionWalk: the first and last values must be told apart.
    bool hasSeparableEnds() const
    {
        const std::vector<unsigned char>& codes = h_.codes();
        const X first = levels_[codes.front()];
        const X last = levels_[codes.back()];
        const X m = midpoint(first, last);
        return !(m == first || m == last);
    }

    std::size_t firstGroupEndingAtOrAfter(std::size_t position) const
    {
        std::size_t g = 0;
        while (g + 1 < groups_.size() && groups_[g].end < position) ++g;
        return g;
    }

    // Whether groups a .. b all hold one and the same response.
    bool uniform(std::size_t a, std::size_t b) const
    {
        for (std::size_t g = a; g <= b; ++g)
            if (!groups_[g].pure || !(groups_[g].response == groups_[a].response)) return false;
        return true;
    }

    const ValueHistogram<Y, W>& h_;
    const X* levels_;
    std::size_t L_;
    std::vector<Group>& groups_;
    bool walked_ = false;
    std::size_t firstCut_ = 0;
    bool prefixMixed_ = false;
};

} // namespace zezirodatree
