// The categorical counterpart of the numeric cut scan: which nominal split
// methods run for a column, running them, keeping the best, and the level
// values of its two sides.
#pragma once

#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/SplitTask.h"
#include "host/HostServices.h"
#include "host/throwError.h"
#include "splits/categorical/CategoryPartition.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/RegressionNominalSplitFinder.h"

#include "host/TraceCapture.h"

#include "calvora/treeutils_ids.h"

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

namespace zezirodatree {

// What the search reads of one column; every pointer is borrowed from it.
template <class X, class Y, class W> struct NominalSplitSearch {
    using Finder = ClassificationNominalSplitFinder<X, Y, W>;

    // The column's algorithm codes (not the finder's method numbers).
    enum AlgCat : unsigned { kAuto = 0, kExact = 1, kPullLeft = 2, kPca = 3, kOneVsAllByClass = 4 };

    const X* x_;
    const Y* y_;
    const W* w_;
    RowRange sortedRows_;
    const GroupTable<X>* levelGroups_;
    const GroupTable<unsigned>* groupClassCounts_;
    const GroupTable<W>* groupClassWeights_;
    const GroupTable<unsigned>* classGroupOrder_;
    const SplitTask<Y, W>* task_;
    W responseCenter_; // the centre of a regression's sums (the node's responseCenter)
    unsigned nClasses_;
    unsigned algCat_;
    unsigned maxLevelsForExact_;
    unsigned minLeaf_;
    unsigned verbose_;
    // A regression column's per-group sums of w, w d and w d d, when it has
    // them (then the rows are not read); null otherwise.
    const GroupTable<W>* groupSums_ = nullptr;

    // The finder methods that run for a classification column, in run order.
    // Raises BadAlgCat for an unknown code with three or more classes.
    static std::vector<unsigned> selectMethods(unsigned nClasses, unsigned algCat, unsigned nGroups,
                                               unsigned maxLevelsForExact)
    {
        if (nClasses < 3) return {Finder::kPullLeft};
        switch (algCat) {
        case kAuto:
            if (nGroups <= maxLevelsForExact) return {Finder::kExact};
            if (nClasses <= 4) return {Finder::kPca, Finder::kOneVsAllByClass};
            return {Finder::kPullLeft, Finder::kPca};
        case kExact: return {Finder::kExact};
        case kPullLeft: return {Finder::kPullLeft};
        case kPca: return {Finder::kPca};
        case kOneVsAllByClass: return {Finder::kOneVsAllByClass};
        default:
            throwError(
                ::pontix::zeziroda::learning::treeutils::IndexedColumn::findNominalSplitWithBestGain::BadAlgCat());
        }
    }

    static const char* methodName(unsigned method)
    {
        switch (method) {
        case Finder::kExact: return "Exact";
        case Finder::kPullLeft: return "PullLeft";
        case Finder::kPca: return "PCA";
        default: return "OVAbyClass";
        }
    }

    // The criterion of the best split found (the largest finite W when none);
    // its level values go to leftLevels and rightLevels, ascending, the side
    // with the lower values on the left when the sides do not interleave.
    W run(const std::vector<W>& parentClassWeights, std::vector<X>& leftLevels, std::vector<X>& rightLevels) const
    {
        std::vector<Result> results;
        withTask(*task_, [&](const auto& t) { results = runFor(t, parentClassWeights); });
        const Result* chosen = firstSmallest(results);
        W best = std::numeric_limits<W>::max();
        if (chosen != nullptr) {
            best = chosen->criterion;
            traceChoice(*chosen);
            collectLevels(chosen->partition.left_, leftLevels);
            collectLevels(chosen->partition.right_, rightLevels);
        }
        orient(leftLevels, rightLevels);
        return best;
    }

private:
    struct Result {
        W criterion;
        CategoryPartition partition;
        const char* method;
    };

    std::vector<Result> runFor(const RegressionTask<Y, W>& task, const std::vector<W>&) const
    {
        RegressionNominalSplitFinder<X, Y, W> finder(x_, y_, w_, responseCenter_, sortedRows_, levelGroups_,
                                                     *groupClassCounts_, classGroupOrder_, task.criterion(), minLeaf_,
                                                     verbose_);
        finder.useGroupSums(groupSums_);
        CategoryPartition partition;
        const NominalSplitOutcome<W> outcome = finder.findSplit(partition);
        std::vector<Result> results;
        if (outcome.found_) results.push_back({outcome.criterion_, partition, "Regression"});
        return results;
    }

    std::vector<Result> runFor(const ClassificationTask<Y, W>& task, const std::vector<W>& parentClassWeights) const
    {
        const unsigned nGroups = static_cast<unsigned>(levelGroups_->size());
        const std::vector<unsigned> methods = selectMethods(nClasses_, algCat_, nGroups, maxLevelsForExact_);
        Finder finder(*groupClassCounts_, parentClassWeights, groupClassWeights_, classGroupOrder_, task.criterion(),
                      minLeaf_, verbose_);
        std::vector<Result> results;
        CategoryPartition partition;
        for (const unsigned method : methods) {
            const NominalSplitOutcome<W> outcome = finder.findSplit(partition, method);
            if (outcome.found_) results.push_back({outcome.criterion_, partition, methodName(method)});
        }
        return results;
    }

    // The first entry with the smallest criterion, in run order.
    static const Result* firstSmallest(const std::vector<Result>& results)
    {
        const Result* chosen = nullptr;
        for (const Result& r : results)
            if (chosen == nullptr || r.criterion < chosen->criterion) chosen = &r;
        return chosen;
    }

    void traceChoice(const Result& chosen) const
    {
        if (verbose_ > 1)
            tracef("     Found nominal split with %i and %i levels by method %s.\n",
                   static_cast<int>(chosen.partition.left_.size()), static_cast<int>(chosen.partition.right_.size()),
                   chosen.method);
    }

    void collectLevels(const std::vector<unsigned>& groups, std::vector<X>& levels) const
    {
        levels.clear();
        for (const unsigned g : groups) {
            const std::vector<X>& values = (*levelGroups_)[g];
            levels.insert(levels.end(), values.begin(), values.end());
        }
    }

    static void orient(std::vector<X>& left, std::vector<X>& right)
    {
        std::sort(left.begin(), left.end());
        std::sort(right.begin(), right.end());
        if (!left.empty() && !right.empty() && left.front() > right.back()) left.swap(right);
    }
};

} // namespace zezirodatree
