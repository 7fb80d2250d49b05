// The surrogate splits of one node: the splits on other predictors that stand
// in for the node's split when a row lacks the split value.
#pragma once

#include "engine/SecondGreater.h"
#include "engine/SecondNotPositive.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/NominalRowPartitioner.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/SplitSide.h"
#include "engine/runPass.h"
#include "engine/sortRowNumbers.h"
#include "host/HostServices.h"
#include "splits/numeric/ColumnAssociationSplitter.h"
#include "splits/numeric/IndexedColumn.h"

#include "host/TraceCapture.h"

#include <tbb/concurrent_vector.h>
#include <tbb/parallel_invoke.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class SurrogateSplits {
public:
    using LevelPair = std::pair<std::vector<X>, std::vector<X>>;

    SurrogateSplits(const MatrixView<X>& view, unsigned maxSurrogates, unsigned verbose);

    // Finds, ranks and keeps the node's surrogate splits among the selected
    // predictors whose column is in the table, told whether any selected
    // predictor but the split's own has a missing value among the node's
    // rows (which decides the order in which the kids reach the columns),
    // with or without a column for it. With mayRunInParallel false (a small
    // node) the pass runs serially; the result is the same. marks, when
    // given, tell each row's kid; listedOnly, when given, the predictors
    // without a column that the trace lists all the same.
    void find(const std::vector<IndexedColumn<X, Y, W>*>& columns, const KidRows& kids, W minP,
              const std::vector<unsigned>& predictors, bool mayRunInParallel, bool anyMissing, const KidMarks* marks,
              const std::vector<unsigned char>* listedOnly = nullptr);

    // Sends the rows whose split value is missing down the first surrogate,
    // in rank order, that can place them; `unassigned` ends with the rows
    // that none could place, in their order.
    void assignMissing(RowList& unassigned, KidRows& kids) const;

    void clear();

    const X* x_;
    unsigned nRows_;
    unsigned nPredictors_;
    unsigned maxSurrogates_;
    std::vector<unsigned> predictors_;
    std::vector<X> cutPoints_;
    std::vector<LevelPair> levelSets_;
    std::vector<int> directions_;
    std::vector<W> gains_;
    std::vector<W> associations_;
    unsigned verbose_;

private:
    // The steps of find: a (predictor, association) entry for every column
    // of the table that found a surrogate split ((0, the lowest W) in the
    // other slots), the positive ones best first, and the first
    // maxSurrogates_ of those that can route rows.
    std::vector<std::pair<unsigned, W>>
    measureAssociations(const std::vector<IndexedColumn<X, Y, W>*>& columns, const KidRows& kids, W minP,
                        const std::vector<unsigned>& predictors, bool mayRunInParallel, bool anyMissing,
                        const KidMarks* marks, const std::vector<unsigned char>* listedOnly) const;
    static void rankAssociations(std::vector<std::pair<unsigned, W>>& ranked);
    void keepBest(const std::vector<IndexedColumn<X, Y, W>*>& columns,
                  const std::vector<std::pair<unsigned, W>>& ranked);
    void traceRanking(const std::vector<std::pair<unsigned, W>>& ranked) const;
};

template <class X, class Y, class W>
SurrogateSplits<X, Y, W>::SurrogateSplits(const MatrixView<X>& view, unsigned maxSurrogates, unsigned verbose)
    : x_(view.data), nRows_(view.nrows), nPredictors_(view.ncols), maxSurrogates_(maxSurrogates), verbose_(verbose)
{
}

template <class X, class Y, class W>
void SurrogateSplits<X, Y, W>::find(const std::vector<IndexedColumn<X, Y, W>*>& columns, const KidRows& kids, W minP,
                                    const std::vector<unsigned>& predictors, bool mayRunInParallel, bool anyMissing,
                                    const KidMarks* marks, const std::vector<unsigned char>* listedOnly)
{
    clear();
    std::vector<std::pair<unsigned, W>> ranked =
        measureAssociations(columns, kids, minP, predictors, mayRunInParallel, anyMissing, marks, listedOnly);
    rankAssociations(ranked);
    traceRanking(ranked);
    keepBest(columns, ranked);
}

template <class X, class Y, class W>
std::vector<std::pair<unsigned, W>>
SurrogateSplits<X, Y, W>::measureAssociations(const std::vector<IndexedColumn<X, Y, W>*>& columns, const KidRows& kids,
                                              W minP, const std::vector<unsigned>& predictors, bool mayRunInParallel,
                                              bool anyMissing, const KidMarks* marks,
                                              const std::vector<unsigned char>* listedOnly) const
{
    const W lowest = std::numeric_limits<W>::lowest();
    tbb::concurrent_vector<std::pair<unsigned, W>> table(columns.size(), std::make_pair(0u, lowest));

    const IndexedColumn<X, Y, W>* any = nullptr;
    for (const IndexedColumn<X, Y, W>* c : columns) {
        if (c == nullptr) continue;
        any = c;
        break;
    }
    if (any != nullptr) {
        // Columns with missing rows restrict the kids by a merge of
        // ascending lists; sort a copy once per node.
        KidRows sortedKids;
        const KidRows* useKids = &kids;
        if (anyMissing) {
            sortedKids = kids;
            RowList buffers[2];
            auto sortLeft = [&] { sortRowNumbers(sortedKids.first, buffers[0]); };
            auto sortRight = [&] { sortRowNumbers(sortedKids.second, buffers[1]); };
            if (mayRunInParallel) {
                tbb::parallel_invoke(sortLeft, sortRight);
            } else {
                sortLeft();
                sortRight();
            }
            useKids = &sortedKids;
        }
        const bool allows = any->task().allowsParallelSearch();
        const ColumnAssociationSplitter<X, Y, W> task{useKids, minP, &columns, verbose_, &table, marks, listedOnly};
        runPass(predictors, task, verbose_ == 0 && allows && mayRunInParallel);
    }
    return std::vector<std::pair<unsigned, W>>(table.begin(), table.end());
}

template <class X, class Y, class W>
void SurrogateSplits<X, Y, W>::rankAssociations(std::vector<std::pair<unsigned, W>>& ranked)
{
    ranked.erase(std::remove_if(ranked.begin(), ranked.end(), SecondNotPositive()), ranked.end());
    // Equal associations keep ascending predictor order.
    std::stable_sort(ranked.begin(), ranked.end(), SecondGreater());
}

template <class X, class Y, class W>
void SurrogateSplits<X, Y, W>::keepBest(const std::vector<IndexedColumn<X, Y, W>*>& columns,
                                        const std::vector<std::pair<unsigned, W>>& ranked)
{
    for (const auto& pair : ranked) {
        if (predictors_.size() >= maxSurrogates_) break;
        const IndexedColumn<X, Y, W>* c = columns[pair.first];
        const X cut = c->cutPoint(true);
        // A numeric surrogate without a cut could not route anything.
        if (!c->isCategorical_ && hostIsNaN(static_cast<double>(cut))) continue;
        predictors_.push_back(pair.first);
        associations_.push_back(pair.second);
        directions_.push_back(c->surrogateDirection_);
        cutPoints_.push_back(cut);
        levelSets_.push_back(c->cutCategories(true));
        gains_.push_back(c->surrogateGain_);
    }
}

template <class X, class Y, class W>
void SurrogateSplits<X, Y, W>::traceRanking(const std::vector<std::pair<unsigned, W>>& ranked) const
{
    if (verbose_ <= 4) return;
    for (std::size_t i = 0; i < ranked.size(); ++i)
        tracef("  assocPair[%i] = (%i,%g)", static_cast<int>(i), static_cast<int>(ranked[i].first),
               static_cast<double>(ranked[i].second));
    tracef("\n");
}

template <class X, class Y, class W>
void SurrogateSplits<X, Y, W>::assignMissing(RowList& unassigned, KidRows& kids) const
{
    if (unassigned.empty() || predictors_.empty()) return;
    for (std::size_t i = 0; i < predictors_.size() && !unassigned.empty(); ++i) {
        const X* c = x_ + static_cast<std::size_t>(nRows_) * predictors_[i];
        const X cut = cutPoints_[i];
        RowList left, right, kept;
        const bool numeric = !hostIsNaN(static_cast<double>(cut));
        const LevelPair& levels = levelSets_[i];
        // A level set with an empty side places nobody: every row stays for
        // the next surrogate.
        if (!numeric && (levels.first.empty() || levels.second.empty())) continue;
        // A direction of 0 counts as not reversed.
        const double flip = directions_[i] >= 0 ? 1.0 : -1.0;
        for (unsigned r : unassigned) {
            // A NaN, or a level in neither set, stays: the next surrogate
            // may place it.
            const SplitSide side = numeric ? numericSide(c[r], cut, flip) : levelSide(c[r], levels);
            if (side == SplitSide::left)
                left.push_back(r);
            else if (side == SplitSide::right)
                right.push_back(r);
            else
                kept.push_back(r);
        }
        kids.first.insert(kids.first.end(), left.begin(), left.end());
        kids.second.insert(kids.second.end(), right.begin(), right.end());
        unassigned.swap(kept);
    }
}

template <class X, class Y, class W> void SurrogateSplits<X, Y, W>::clear()
{
    predictors_.clear();
    cutPoints_.clear();
    levelSets_.clear();
    directions_.clear();
    gains_.clear();
    associations_.clear();
}

// Compiled once, in SurrogateSplits.cpp, for every element-type combination.
extern template class SurrogateSplits<float, float, float>;
extern template class SurrogateSplits<float, float, double>;
extern template class SurrogateSplits<float, double, float>;
extern template class SurrogateSplits<float, double, double>;
extern template class SurrogateSplits<double, float, float>;
extern template class SurrogateSplits<double, float, double>;
extern template class SurrogateSplits<double, double, float>;
extern template class SurrogateSplits<double, double, double>;

} // namespace zezirodatree
