// A node's rows as the column tests lay them out for one predictor: the
// present rows (node order) and the missing ones, the present rows sorted by
// value (equal values in node order), and the codes that rank the present
// values (a coded column's view of the same rows). And a random split of a
// node's rows with the marks that tell each row's kid.
#pragma once

#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/RowList.h"
#include "splits/numeric/ColumnCodes.h"
#include "splits/numeric/ValueCodes.h"

#include "common/SplitMix64.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace zt_test {

template <class X> struct NodeColumnRows {
    zezirodatree::RowList present;
    zezirodatree::RowList missing;
    zezirodatree::RowList sorted;
    // The distinct present values, ascending, and each present row's rank
    // among them (kMissingCode for the others).
    std::vector<X> values;
    std::vector<unsigned char> codes;

    NodeColumnRows(const std::vector<X>& x, const zezirodatree::RowList& nodeRows)
        : codes(x.size(), zezirodatree::ValueCodes::kMissingCode)
    {
        for (unsigned r : nodeRows) (std::isnan(static_cast<double>(x[r])) ? missing : present).push_back(r);
        sorted = present;
        std::stable_sort(sorted.begin(), sorted.end(), [&](unsigned a, unsigned b) { return x[a] < x[b]; });
        for (unsigned r : sorted)
            if (values.empty() || !(values.back() == x[r])) values.push_back(x[r]);
        for (unsigned r : present)
            codes[r] =
                static_cast<unsigned char>(std::lower_bound(values.begin(), values.end(), x[r]) - values.begin());
    }

    // The codes for a column coded by the node's values, or none.
    template <class Y, class W> zezirodatree::ColumnCodes<X, Y, W> columnCodes(bool coded) const
    {
        zezirodatree::ColumnCodes<X, Y, W> c;
        if (!coded) return c;
        c.codes = codes.data();
        c.levels = values.data();
        c.nLevels = static_cast<unsigned>(values.size());
        return c;
    }
};

// A random split of the node's rows: ascending kids, about one row in twenty
// in neither (as rows that lack the split's value); `bytes` (one per
// observation) marks the left kid's rows 3, the right's 5, the others 9.
struct RandomKids {
    zezirodatree::KidRows kids;
    std::vector<unsigned char> bytes;

    RandomKids(SplitMix64& rnd, const zezirodatree::RowList& nodeRows, unsigned nObs) : bytes(nObs, 9)
    {
        zezirodatree::RowList ascending = nodeRows;
        std::sort(ascending.begin(), ascending.end());
        for (unsigned r : ascending) {
            const unsigned s = static_cast<unsigned>(rnd.below(20));
            if (s == 0) continue;
            (s <= 9 ? kids.first : kids.second).push_back(r);
            bytes[r] = s <= 9 ? 3 : 5;
        }
    }

    zezirodatree::KidMarks marks() const { return zezirodatree::KidMarks{bytes.data(), 3, 5}; }
};

} // namespace zt_test
