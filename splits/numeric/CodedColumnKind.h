// What the two kinds of a coded predictor (numeric, coded by the rank of its
// values, and categorical, coded by level) share: the node's pass that adds
// up per code what its present rows weigh (ValueHistogram), the totals of
// the present rows from it, and the surrogate search's pass that adds up per
// code what the present rows of each kid of the node's split weigh.
// Included by IndexedColumn.h, after the column's class.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "splits/numeric/ColumnCodes.h"
#include "splits/numeric/ColumnKind.h"
#include "splits/numeric/ValueHistogram.h"
#include "splits/numeric/ValueScan.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class CodedColumnKind : public ColumnKind<X, Y, W> {
public:
    using Column = IndexedColumn<X, Y, W>;
    using Kind = ColumnKind<X, Y, W>;
    using PresentSides = typename Kind::PresentSides;

    bool readsCopies() const override { return false; }
    bool constant() const override { return constant_; }

    // The column's codes for the node it now serves.
    void setCodes(const ColumnCodes<X, Y, W>& codes) { codes_ = codes; }

    void startNode() override
    {
        histogramReady_ = false;
        constant_ = false;
    }

    void presentSides(Column& c, const KidRows& kids, const KidMarks* marks, PresentSides& out) override
    {
        fillSides(c, kids, marks);
        out.kids = &kids;
        out.nLeft = sideCounts_[0];
        out.nRight = sideCounts_[1];
        withTask(c.task(), [&](const auto& t) {
            out.pL = Kind::probabilityOf(t, c, sideTotals_.data());
            out.pR = Kind::probabilityOf(t, c, sideTotals_.data() + Kind::sumsPerSide(t, c));
        });
    }

protected:
    // The coded kinds' first step of the search: the histogram (for the
    // level grouping, `levels`, or for the walk of the values), the present
    // rows' class totals (or total weight) summed value by value, and from
    // them the present rows' share when it waited for the search.
    W prepareCoded(Column& c, std::vector<W>& totals, bool levels)
    {
        fillHistogram(c, levels);
        W total = W(0);
        withTask(c.task(),
                 [&](const auto& t) { total = ValueScan<X, Y, W>::presentTotals(t, histogram_, c.nClasses_, totals); });
        c.settlePnotnan(totals);
        constant_ = histogram_.codes().size() <= 1;
        return total;
    }

    // The histogram of the node's present rows, once per search: for the
    // level grouping (`levels`), or for the walk of the values.
    void fillHistogram(const Column& c, bool levels)
    {
        if (histogramReady_) return;
        const ColumnCodes<X, Y, W>& codes = codes_;
        const bool inOrder = codes.nodeY != nullptr;
        const Y* y = inOrder ? codes.nodeY : c.y_;
        const W* w = inOrder ? codes.nodeW : c.w_;
        const unsigned* rows = c.sortedRows_.data();
        const std::size_t n = c.sortedRows_.size();
        withTask(c.task(), [&](const auto& t) {
            ValueHistogram<Y, W>& h = histogram_;
            if (levels) {
                h.fillLevels(t, codes.codes, codes.stride, rows, n, y, w, inOrder, c.nClasses_, codes.nLevels,
                             c.responseCenter_);
            } else {
                h.fill(t, codes.codes, codes.stride, rows, n, y, w, inOrder, c.nClasses_, codes.nLevels,
                       c.responseCenter_);
            }
        });
        histogramReady_ = true;
    }

    // Per value code and side of the node's split, what the present rows of
    // each kid weigh (class weights, or weights; sideSums), and the sides'
    // totals and sizes.
    void fillSides(const Column& c, const KidRows& kids, const KidMarks* marks);

    // What the present rows of code `code` weigh on side `side` (0 left, 1
    // right): their class weights, or their weight.
    const W* sideSums(int side, unsigned char code, unsigned k) const
    {
        return sideSums_.data() + (static_cast<std::size_t>(side) * kMostCodes + code) * k;
    }

    // The node's codes, and the histogram of its present rows.
    ColumnCodes<X, Y, W> codes_;
    ValueHistogram<Y, W> histogram_;

private:
    static constexpr unsigned kMostCodes = ValueHistogram<Y, W>::kMostCodes;

    bool histogramReady_ = false;
    bool constant_ = false;
    // Per code and side of the node's split, what the kids' present rows
    // weigh; the sides' totals and sizes.
    std::vector<W> sideSums_;
    std::vector<W> sideTotals_;
    std::size_t sideCounts_[2] = {0, 0};
};

template <class X, class Y, class W>
void CodedColumnKind<X, Y, W>::fillSides(const Column& c, const KidRows& kids, const KidMarks* marks)
{
    // Without the node's marks, the kids' rows are marked here.
    std::unique_ptr<unsigned char[]> own;
    KidMarks m{nullptr, 0, 1};
    if (marks != nullptr) {
        m = *marks;
    } else {
        own = std::make_unique<unsigned char[]>(c.nObs_);
        std::fill(own.get(), own.get() + c.nObs_, static_cast<unsigned char>(2));
        for (const unsigned r : kids.first) own[r] = 0;
        for (const unsigned r : kids.second) own[r] = 1;
        m.side = own.get();
    }
    const unsigned char* codes = codes_.codes;
    const std::size_t codeStride = codes_.stride;
    withTask(c.task(), [&](const auto& t) {
        const unsigned k = Kind::sumsPerSide(t, c);
        sideSums_.assign(2 * static_cast<std::size_t>(kMostCodes) * k, W(0));
        sideTotals_.assign(2 * static_cast<std::size_t>(k), W(0));
        sideCounts_[0] = 0;
        sideCounts_[1] = 0;
        for (const unsigned r : c.sortedRows_) {
            const unsigned char s = m.side[r];
            const int side = s == m.left ? 0 : s == m.right ? 1 : -1;
            if (side < 0) continue;
            const std::size_t at = (static_cast<std::size_t>(side) * kMostCodes + codes[r * codeStride]) * k;
            const W weight = c.w_[r];
            if (k == 1) {
                sideSums_[at] += weight;
            } else {
                sideSums_[at + classOf(c.y_[r])] += weight;
            }
            ++sideCounts_[side];
        }
        for (int side = 0; side < 2; ++side)
            for (const unsigned char code : histogram_.codes())
                for (unsigned j = 0; j < k; ++j)
                    sideTotals_[static_cast<std::size_t>(side) * k + j] += sideSums(side, code, k)[j];
    });
}

} // namespace zezirodatree
