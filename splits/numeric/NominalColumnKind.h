// A categorical predictor's column: its level groups (by the task: class
// purity for classification, mean response for regression), their search
// (NominalSplitSearch), the sides of a level set, and the nominal surrogate.
// Included by IndexedColumn.h, after the column's class.
#pragma once

#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/IndexedMatchedProbability.h"
#include "engine/criteria/NominalRowPartitioner.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/SplitTask.h"
#include "host/TraceCapture.h"
#include "splits/categorical/LevelGrouping.h"
#include "splits/categorical/NominalSplitSearch.h"
#include "splits/numeric/ColumnKind.h"
#include "splits/numeric/ColumnTrace.h"
#include "splits/numeric/LevelBuckets.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class NominalColumnKind final : public ColumnKind<X, Y, W> {
public:
    using Column = IndexedColumn<X, Y, W>;
    using Kind = ColumnKind<X, Y, W>;
    using PresentSides = typename ColumnKind<X, Y, W>::PresentSides;

    void divide(Column& c) override { divideCategorical(c); }
    bool hasCandidates(const Column& c) const override { return !c.levelGroups_.empty(); }

    // The level groups are made whatever the present rows' share.
    W prepareSearch(Column& c, std::vector<W>& totals) override
    {
        const W total = Kind::prepareSearch(c, totals);
        if (c.sortedRows_.size() >= 2 * static_cast<std::size_t>(c.minLeaf_)) divideCategorical(c);
        return total;
    }

    // The level groups are the same whether divide() made them or the
    // search's first step did.
    std::size_t walkCandidates(Column& c, const std::vector<W>& totals, bool weighted, bool, W& best) override
    {
        return walkLevelGroups(c, weighted, best, [&] { return findNominalSplitWithBestGain(c, totals); });
    }

    // The level grouping and the regression search walk the present rows
    // in value order two or three times: on copies, only the copying pass
    // reads them from all over the data.
    bool readsCopies() const override { return true; }

    KidRows splitRows(const Column& c, bool surrogate) const override
    {
        const typename Column::LevelPair levels =
            surrogate ? typename Column::LevelPair(c.surrogateLeftLevels_, c.surrogateRightLevels_)
                      : typename Column::LevelPair(c.leftLevels_, c.rightLevels_);
        NominalRowPartitioner<X> part(c.x_, &levels);
        part = std::for_each(c.sortedRows_.begin(), c.sortedRows_.end(), part);
        return KidRows(std::move(part.left_), std::move(part.right_));
    }

    void presentSides(Column& c, const KidRows& kids, const KidMarks*, PresentSides& out) override
    {
        // The nominal search buckets the present kid rows by level, so it
        // needs them as lists. The kids and the missing rows ascend: the
        // kids' present rows are what a merge leaves of the kids.
        out.kids = &kids;
        if (!c.missingRows_.empty()) {
            std::set_difference(kids.first.begin(), kids.first.end(), c.missingRows_.begin(), c.missingRows_.end(),
                                std::back_inserter(out.own.first));
            std::set_difference(kids.second.begin(), kids.second.end(), c.missingRows_.begin(), c.missingRows_.end(),
                                std::back_inserter(out.own.second));
            out.kids = &out.own;
        }
        out.nLeft = out.kids->first.size();
        out.nRight = out.kids->second.size();
        withTask(c.task(), [&](const auto& t) {
            const std::pair<W, W> p = t.sideProbabilities(c.nClasses_, c.y_, c.w_, out.kids->first, out.kids->second);
            out.pL = p.first;
            out.pR = p.second;
        });
    }

    W surrogateAssociation(Column& c, const KidRows&, const PresentSides& sides, W minP, const KidMarks*) override
    {
        return findNominalSurrogate(c, *sides.kids, minP);
    }

    bool surrogateRouting(const Column& c, RowList& own, RowRange& routed, std::size_t& nLeft) const override
    {
        return Kind::routeAsLists(splitRows(c, true), own, routed, nLeft);
    }

    // The present rows in value order as the search reads them: on the
    // thread's copies during a search, else the data itself.
    static RowRange sortedRange(const Column& c) { return RowRange(c.sortedView().rows, c.sortedRows_.size()); }

    static void divideCategorical(Column& c)
    {
        if (!c.levelGroups_.empty()) return;
        const RowList distinctRows = distinctLevelRows(c.sortedView().x, sortedRange(c));
        if (distinctRows.size() < 2) return;
        withTask(c.task(), [&](const auto& t) { groupLevels(c, t, distinctRows); });
        traceGroupOrder(c);
    }

    // Above trace level 3, the groups' order in each class.
    static void traceGroupOrder(Column& c)
    {
        if (c.verbose_ <= 3) return;
        const TraceCapture capture(c.trace().text(ColumnTrace::division));
        printClassGroupOrder(c.classGroupOrder_, c.nClasses_);
    }

    // Above trace level 2, the level groups.
    static void traceLevelGroups(Column& c);

    // The nominal kinds' walk: the level groups listed, and when the present
    // rows carry weight the best split of them, search(), into best. How
    // many groups there are.
    template <class Search> static std::size_t walkLevelGroups(Column& c, bool weighted, W& best, Search&& search)
    {
        if (c.levelGroups_.empty()) return 0;
        traceLevelGroups(c);
        if (weighted) best = search();
        return c.levelGroups_.size();
    }

    static void groupLevelsClassification(Column& c, const RowList& distinctRows)
    {
        zezirodatree::groupLevelsClassification(c.sortedView().x, c.sortedView().y, c.sortedView().w, sortedRange(c),
                                                distinctRows, c.nClasses_, c.levelGroups_, c.groupClassCounts_,
                                                c.groupClassWeights_, c.classGroupOrder_);
    }

    static void groupLevelsRegression(Column& c, const RowList& distinctRows)
    {
        zezirodatree::groupLevelsRegression(c.sortedView().x, c.sortedView().y, c.sortedView().w, sortedRange(c),
                                            distinctRows, c.levelGroups_, c.groupClassCounts_, c.groupClassWeights_,
                                            c.classGroupOrder_);
    }

    // groupSums: a regression's per-group centred sums, when the column has
    // them (else the groups' rows are read).
    static W findNominalSplitWithBestGain(Column& c, const std::vector<W>& parentClassWeights,
                                          const GroupTable<W>* groupSums = nullptr)
    {
        const NominalSplitSearch<X, Y, W> search{c.sortedView().x,
                                                 c.sortedView().y,
                                                 c.sortedView().w,
                                                 sortedRange(c),
                                                 &c.levelGroups_,
                                                 &c.groupClassCounts_,
                                                 &c.groupClassWeights_,
                                                 &c.classGroupOrder_,
                                                 &c.task(),
                                                 c.responseCenter_,
                                                 c.nClasses_,
                                                 c.algCat_,
                                                 c.maxLevelsForExact_,
                                                 c.minLeaf_,
                                                 c.verbose_,
                                                 groupSums};
        // The methods' lines follow the head of the split's trace.
        const TraceCapture capture(c.trace().text(ColumnTrace::body));
        return search.run(parentClassWeights, c.leftLevels_, c.rightLevels_);
    }

    W findNominalSurrogate(Column& c, const KidRows& kids, W minP);

    // The nominal surrogate from what each level's present rows weigh in
    // the two kids, sides(v, pL, pR) for level value v: each level goes with
    // the kid in which its rows weigh more (the left one on a tie), visited
    // group by group.
    template <class Sides> static W assignSurrogateLevels(Column& c, W minP, Sides&& sides);

private:
    static void groupLevels(Column& c, const ClassificationTask<Y, W>&, const RowList& distinctRows)
    {
        groupLevelsClassification(c, distinctRows);
    }
    static void groupLevels(Column& c, const RegressionTask<Y, W>&, const RowList& distinctRows)
    {
        groupLevelsRegression(c, distinctRows);
    }

    // Matched probability k (0 or 1) that counts every row added, emptied;
    // the two are kept from search to search (with the task and data they
    // were made for).
    IndexedMatchedProbability& countingSide(const Column& c, int k);

    std::unique_ptr<IndexedMatchedProbability> sides_[2];
    const SplitTask<Y, W>* sidesTask_ = nullptr;
    unsigned sidesClasses_ = 0;
    const Y* sidesY_ = nullptr;
    const W* sidesW_ = nullptr;
};

template <class X, class Y, class W>
IndexedMatchedProbability& NominalColumnKind<X, Y, W>::countingSide(const Column& c, int k)
{
    if (sidesTask_ != &c.task() || sidesClasses_ != c.nClasses_ || sidesY_ != c.y_ || sidesW_ != c.w_) {
        withTask(c.task(), [&](const auto& t) {
            sides_[0] = t.matchedProbability(c.nClasses_, c.y_, c.w_);
            sides_[1] = t.matchedProbability(c.nClasses_, c.y_, c.w_);
        });
        sidesTask_ = &c.task();
        sidesClasses_ = c.nClasses_;
        sidesY_ = c.y_;
        sidesW_ = c.w_;
    }
    sides_[k]->reset();
    return *sides_[k];
}

// Each group is printed under every class that lists it.
template <class X, class Y, class W> void NominalColumnKind<X, Y, W>::traceLevelGroups(Column& c)
{
    if (c.verbose_ <= 2) return;
    ColumnTrace& t = c.trace();
    const ColumnTrace::Phase h = ColumnTrace::head;
    t.print(h, "Found %i nominal levels:\n", static_cast<int>(c.levelGroups_.size()));
    for (unsigned k = 0; k < c.nClasses_ && k < c.classGroupOrder_.size(); ++k) {
        t.print(h, "  Class %i:\n", static_cast<int>(k));
        for (const unsigned g : c.classGroupOrder_[k]) {
            t.print(h, "     Category %5i:", static_cast<int>(g));
            for (const X v : c.levelGroups_[g]) t.print(h, " %g", static_cast<double>(v));
            t.print(h, "\n");
            t.print(h, "       Class  counts:");
            for (const unsigned n : c.groupClassCounts_[g]) t.print(h, " %i", static_cast<int>(n));
            t.print(h, "\n");
            t.print(h, "       Class weights:");
            for (const W v : c.groupClassWeights_[g]) t.print(h, " %g", static_cast<double>(v));
            t.print(h, "\n");
        }
    }
}

// The kid rows are bucketed by level in one pass, instead of scanning both
// kids once per level.
template <class X, class Y, class W>
W NominalColumnKind<X, Y, W>::findNominalSurrogate(Column& c, const KidRows& kids, W minP)
{
    std::vector<X> sortedLevels;
    for (const std::vector<X>& group : c.levelGroups_)
        sortedLevels.insert(sortedLevels.end(), group.begin(), group.end());
    std::sort(sortedLevels.begin(), sortedLevels.end());
    const LevelBuckets<X> left(c.x_, sortedLevels, kids.first);
    const LevelBuckets<X> right(c.x_, sortedLevels, kids.second);

    IndexedMatchedProbability* const a = &countingSide(c, 0);
    IndexedMatchedProbability* const b = &countingSide(c, 1);
    return assignSurrogateLevels(c, minP, [&](X v, W& pL, W& pR) {
        const std::size_t level = static_cast<std::size_t>(
            std::lower_bound(sortedLevels.begin(), sortedLevels.end(), v) - sortedLevels.begin());
        a->reset();
        b->reset();
        a->addObservations(left.begin(level), left.end(level));
        b->addObservations(right.begin(level), right.end(level));
        a->probability(&pL);
        b->probability(&pR);
    });
}

template <class X, class Y, class W>
template <class Sides>
W NominalColumnKind<X, Y, W>::assignSurrogateLevels(Column& c, W minP, Sides&& sides)
{
    W sumL = W(0);
    W sumR = W(0);
    for (const std::vector<X>& group : c.levelGroups_)
        for (const X v : group) {
            W pL = W(0);
            W pR = W(0);
            sides(v, pL, pR);
            if (pR > pL) {
                sumR = sumR + pR;
                c.surrogateRightLevels_.push_back(v);
            } else {
                sumL = sumL + pL;
                c.surrogateLeftLevels_.push_back(v);
            }
        }
    std::sort(c.surrogateLeftLevels_.begin(), c.surrogateLeftLevels_.end());
    std::sort(c.surrogateRightLevels_.begin(), c.surrogateRightLevels_.end());
    const W pLL = sumL / c.pParent_;
    const W pRR = sumR / c.pParent_;
    return (minP - ((W(1) - pLL) - pRR)) / minP;
}

} // namespace zezirodatree
