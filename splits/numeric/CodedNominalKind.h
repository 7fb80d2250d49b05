// A categorical predictor coded by level (at most 255 levels among the root
// rows): its column holds the node's present rows in node order, and its
// search adds up, level by level, what the rows weigh (ValueHistogram, with
// each level's rows per class), then groups the levels and runs the nominal
// search on those sums alone. The groups, the level lists and the split are
// those of the column that reads its rows in value order; only the order in
// which sums are added differs. The surrogate search takes each level's
// weight in the two kids from one pass over the present rows. Included by
// IndexedColumn.h, after the column's class.
#pragma once

#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/weightedMean.h"
#include "host/Assert.h"
#include "splits/categorical/LevelGrouping.h"
#include "splits/numeric/CodedColumnKind.h"
#include "splits/numeric/ColumnKind.h"
#include "splits/numeric/NominalColumnKind.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class CodedNominalKind final : public CodedColumnKind<X, Y, W> {
public:
    using Column = IndexedColumn<X, Y, W>;
    using Kind = ColumnKind<X, Y, W>;
    using Coded = CodedColumnKind<X, Y, W>;
    using Nominal = NominalColumnKind<X, Y, W>;
    using PresentSides = typename Kind::PresentSides;

    void startNode() override
    {
        Coded::startNode();
        groupSums_.clear();
    }

    void divide(Column& c) override
    {
        if (!c.levelGroups_.empty()) return;
        this->fillHistogram(c, true);
        if (this->histogram_.codes().size() < 2) return;
        withTask(c.task(), [&](const auto& t) { groupLevels(c, t); });
        Nominal::traceGroupOrder(c);
    }

    bool hasCandidates(const Column& c) const override { return !c.levelGroups_.empty(); }

    // The present rows' share and the node's criterion scaled to it from the
    // level sums; the level groups are made whatever that share.
    W prepareSearch(Column& c, std::vector<W>& totals) override
    {
        const W total = this->prepareCoded(c, totals, true);
        if (c.sortedRows_.size() >= 2 * static_cast<std::size_t>(c.minLeaf_)) divide(c);
        return total;
    }

    std::size_t walkCandidates(Column& c, const std::vector<W>& totals, bool weighted, bool, W& best) override
    {
        return Nominal::walkLevelGroups(c, weighted, best, [&] { return findLevelSplit(c, totals); });
    }

    // The row column's search of the groups, on the level sums.
    W findLevelSplit(Column& c, const std::vector<W>& classTotals)
    {
        const GroupTable<W>* groupSums = nullptr;
        withTask(c.task(), [&](const auto& t) { groupSums = groupSumsOf(t); });
        return Nominal::findNominalSplitWithBestGain(c, classTotals, groupSums);
    }

    // The rows of each side are counted first, so that each list is made
    // once and every row is written to both and kept by one, without a
    // branch on its side.
    KidRows splitRows(const Column& c, bool surrogate) const override
    {
        const Sides sides = sidesOf(c, surrogate);
        std::size_t n[3] = {0, 0, 0};
        for (const unsigned r : c.sortedRows_) ++n[sides.of[codeOf(r)]];
        KidRows kids(RowList(n[kLeft] + 1), RowList(n[kRight] + 1));
        unsigned* left = kids.first.data();
        unsigned* right = kids.second.data();
        for (const unsigned r : c.sortedRows_) {
            const unsigned char s = sides.of[codeOf(r)];
            *left = r;
            *right = r;
            left += s == kLeft ? 1 : 0;
            right += s == kRight ? 1 : 0;
        }
        kids.first.resize(n[kLeft]);
        kids.second.resize(n[kRight]);
        return kids;
    }

    // From the sums per code and side that presentSides made.
    W surrogateAssociation(Column& c, const KidRows&, const PresentSides&, W minP, const KidMarks*) override
    {
        W assoc = W(0);
        withTask(c.task(), [&](const auto& t) {
            const unsigned k = Kind::sumsPerSide(t, c);
            assoc = Nominal::assignSurrogateLevels(c, minP, [&](X v, W& pL, W& pR) {
                const unsigned char code = codeOfLevel(v);
                pL = Kind::probabilityOf(t, c, this->sideSums(0, code, k));
                pR = Kind::probabilityOf(t, c, this->sideSums(1, code, k));
            });
        });
        return assoc;
    }

    bool surrogateRouting(const Column& c, RowList& own, RowRange& routed, std::size_t& nLeft) const override
    {
        return Kind::routeAsLists(splitRows(c, true), own, routed, nLeft);
    }

private:
    static constexpr unsigned char kLeft = 0;
    static constexpr unsigned char kRight = 1;
    static constexpr unsigned char kNeither = 2;

    // The side of every code for a split's two level lists.
    struct Sides {
        unsigned char of[ValueCodes::kMostCodes + 1];
    };

    unsigned char codeOf(unsigned r) const { return this->codes_.codes[r * this->codes_.stride]; }

    // The code of a level value the column's levels hold (its levels ascend).
    unsigned char codeOfLevel(X v) const
    {
        const X* levels = this->codes_.levels;
        const X* at = std::lower_bound(levels, levels + this->codes_.nLevels, v);
        ZT_ASSERT(at != levels + this->codes_.nLevels && *at == v);
        return static_cast<unsigned char>(at - levels);
    }

    Sides sidesOf(const Column& c, bool surrogate) const
    {
        Sides sides;
        std::fill(sides.of, sides.of + ValueCodes::kMostCodes + 1, kNeither);
        const std::vector<X>& left = surrogate ? c.surrogateLeftLevels_ : c.leftLevels_;
        const std::vector<X>& right = surrogate ? c.surrogateRightLevels_ : c.rightLevels_;
        if (left.empty() || right.empty()) return sides;
        for (const X v : left) sides.of[codeOfLevel(v)] = kLeft;
        for (const X v : right) sides.of[codeOfLevel(v)] = kRight;
        return sides;
    }

    // A regression's search adds the groups' centred sums; a
    // classification's reads the group tables alone.
    const GroupTable<W>* groupSumsOf(const ClassificationTask<Y, W>&) const { return nullptr; }
    const GroupTable<W>* groupSumsOf(const RegressionTask<Y, W>&) const { return &groupSums_; }

    // The level groups from the histogram's codes, which ascend with the
    // levels' values.
    void groupLevels(Column& c, const ClassificationTask<Y, W>&)
    {
        const ValueHistogram<Y, W>& h = this->histogram_;
        const std::vector<unsigned char>& codes = h.codes();
        const unsigned K = c.nClasses_;
        auto levelSums = [&](std::size_t i, std::vector<unsigned>& counts, std::vector<W>& weights) {
            const unsigned char code = codes[i];
            std::copy(h.classCounts(code), h.classCounts(code) + K, counts.begin());
            std::copy(h.sums(code), h.sums(code) + K, weights.begin());
            return this->codes_.levels[code];
        };
        groupLevelSumsClassification(codes.size(), K, levelSums, c.levelGroups_, c.groupClassCounts_,
                                     c.groupClassWeights_, c.classGroupOrder_);
    }

    void groupLevels(Column& c, const RegressionTask<Y, W>&)
    {
        const ValueHistogram<Y, W>& h = this->histogram_;
        const std::vector<unsigned char>& codes = h.codes();
        const std::vector<W> means = levelMeans(c);
        auto levelSums = [&](std::size_t i, unsigned& count, W& sumW, W& mean) {
            const unsigned char code = codes[i];
            count = h.count(code);
            sumW = h.sums(code)[0];
            mean = means[i];
            return this->codes_.levels[code];
        };
        groupLevelSumsRegression(codes.size(), levelSums, c.levelGroups_, c.groupClassCounts_, c.groupClassWeights_,
                                 c.classGroupOrder_);
        // Group i is level i: its centred sums for the search.
        groupSums_.assign(codes.size(), std::vector<W>(3, W(0)));
        for (std::size_t i = 0; i < codes.size(); ++i)
            std::copy(h.sums(codes[i]), h.sums(codes[i]) + 3, groupSums_[i].begin());
    }

    // Each level's weighted mean response (0 without positive weight), as
    // the row column forms it: sum of w y over weight, or, where that sum
    // overflows, the sum of each row's share of the weight times its
    // response, for all such levels in one more pass over the rows.
    std::vector<W> levelMeans(const Column& c) const
    {
        const ValueHistogram<Y, W>& h = this->histogram_;
        const std::vector<unsigned char>& codes = h.codes();
        std::vector<W> means(codes.size(), W(0));
        std::vector<int> overflowing(ValueCodes::kMostCodes + 1, -1);
        bool anyOverflow = false;
        for (std::size_t i = 0; i < codes.size(); ++i) {
            const W sumW = h.sums(codes[i])[0];
            const W sumWY = h.sums(codes[i])[3];
            if (!(sumW > W(0))) continue;
            if (meanNeedsShares(sumW, sumWY)) {
                overflowing[codes[i]] = static_cast<int>(i);
                anyOverflow = true;
            } else {
                means[i] = sumWY / sumW;
            }
        }
        if (!anyOverflow) return means;
        for (const unsigned r : c.sortedRows_) {
            const int i = overflowing[codeOf(r)];
            if (i < 0) continue;
            const W sumW = h.sums(codes[static_cast<std::size_t>(i)])[0];
            means[static_cast<std::size_t>(i)] += (c.w_[r] / sumW) * static_cast<W>(c.y_[r]);
        }
        return means;
    }

    // A regression's centred sums (w, w d, w d d) per level group.
    ScalableVector<std::vector<W>> groupSums_;
};

} // namespace zezirodatree
