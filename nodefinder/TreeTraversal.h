// The state of one routing pass of traverseTree and its steps per node.
#pragma once

#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "engine/criteria/MatrixView.h"
#include "host/HostArray.h"
#include "host/HostServices.h"
#include "host/Tuning.h"
#include "nodefinder/NominalSplit.h"
#include "nodefinder/NumericSplit.h"
#include "nodefinder/Split.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

namespace zezirodatree {

// Visits the nodes of a sound tree in index order (see traverseTree) and
// writes the 1-based node where each observation stops, per subtree, into an
// N x S double matrix that it owns until releaseResult().
//
// Where a row goes at a node depends on the row and the node only; a subtree
// merely decides where the row stops. So each row is routed once per node for
// all subtrees at a time: a node holds groups of rows, each with the subtrees
// for which those rows are still on their way. The subtrees are ranked so
// that such a set is always a prefix of the ranking (those never pruned
// first, then by ascending pruning level), and a group keeps just the length
// of that prefix. In a tree every node gets its rows from one parent, so it
// holds one group; a node that is the child of several branch nodes gets a
// group from each (one, where they are bound for the same subtrees), in the
// order the rows arrive.
template <class X, class T> class TreeTraversal {
public:
    TreeTraversal(unsigned nObs, const X* x, const T* cutPoint, unsigned nSubtrees, const double* subtreePruneLevels,
                  bool hasNodePruneLevels, const double* nodePruneLevels, const MatrixView<double>& children,
                  const bool* isCategorical, const double* cutVar, const qzArray* cutCategories,
                  const qzArray* surrogateCutFlip, const qzArray* surrogateCutVar, const qzArray* surrogateCutPoint,
                  const qzArray* surrogateCutCategories, unsigned verbose)
        : x_(x), cutPoint_(cutPoint), nRows_(nObs), nSubtrees_(nSubtrees), hasNodePruneLevels_(hasNodePruneLevels),
          nodePruneLevels_(nodePruneLevels), children_(children), isCategorical_(isCategorical), cutVar_(cutVar),
          cutCategories_(cutCategories), surrogateCutFlip_(surrogateCutFlip), surrogateCutVar_(surrogateCutVar),
          surrogateCutPoint_(surrogateCutPoint), surrogateCutCategories_(surrogateCutCategories), verbose_(verbose),
          result_(qzCreateNumericMatrix(nRows_, nSubtrees, qzDOUBLE_CLASS, qzREAL)),
          nodeNumbers_(static_cast<double*>(qzGetData(result_.get()))), firstGroup_(children.ncols),
          surrogatesOn_(qzGetNumberOfElements(surrogateCutVar) > 0)
    {
        rankSubtrees(subtreePruneLevels);
        if (children.ncols > 0 && nSubtrees > 0 && nObs > 0) {
            Group& root = firstGroup_[0];
            root.rows.resize(nObs);
            for (unsigned r = 0; r < nObs; ++r) root.rows[r] = r;
            root.active = nSubtrees;
        }
    }

    unsigned nNodes() const { return children_.ncols; }

    // Every observation that reaches node n stops there or goes on to a
    // child. The children come after n, so they are visited later.
    void visitNode(unsigned n)
    {
        takeGroupsOf(n);
        bool routing = false;
        for (Group& g : groups_) {
            stopWherePruned(n, g);
            routing = routing || g.active > 0;
        }
        const int p = static_cast<int>(std::trunc(cutVar_[n]));
        if (p != 0 && (routing || verbose_ > 0)) {
            makePrimarySplit(n, p);
            if (verbose_ > 0) {
                addSurrogateSplits(n);
                printCuts(n);
            }
            if (routing) sendToChildren(n);
        }
        // Observations that no split of the node could route stop here.
        for (const Group& g : groups_) stop(g, 0, g.active, n);
        groups_.clear();
    }

    qzArray* releaseResult() { return result_.release(); }

private:
    // Values of X too large for a float become infinities, as comparisons need.
    static_assert(std::numeric_limits<float>::is_iec559, "IEEE single precision required");

    using Rows = std::vector<unsigned>;

    // Rows pending at a node for the subtrees ranked 0 .. active - 1.
    struct Group {
        Rows rows;
        unsigned active = 0;
    };

    // One split of the current node: its predictor (1-based) and where its
    // split object lies.
    struct Cut {
        int predictor;
        bool nominal;
        std::size_t index;
    };

    // A row sent on by the current split, recorded in list order when traced
    // or when both children are one node.
    struct Sent {
        unsigned row;
        bool left;
    };

    // Never pruned (NaN levels) first, in index order; then by level, ties in
    // index order.
    void rankSubtrees(const double* levels)
    {
        for (unsigned s = 0; s < nSubtrees_; ++s)
            if (std::isnan(levels[s])) rank_.push_back(s);
        nNeverPruned_ = static_cast<unsigned>(rank_.size());
        for (unsigned s = 0; s < nSubtrees_; ++s)
            if (!std::isnan(levels[s])) rank_.push_back(s);
        std::stable_sort(rank_.begin() + nNeverPruned_, rank_.end(),
                         [levels](unsigned a, unsigned b) { return levels[a] < levels[b]; });
        for (auto it = rank_.begin() + nNeverPruned_; it != rank_.end(); ++it) sortedLevels_.push_back(levels[*it]);
        positionOf_.resize(nSubtrees_);
        for (unsigned i = 0; i < nSubtrees_; ++i) positionOf_[rank_[i]] = i;
    }

    // The groups pending at n, taken over into groups_ in arrival order.
    void takeGroupsOf(unsigned n)
    {
        Group& first = firstGroup_[n];
        if (first.rows.empty()) return;
        groups_.emplace_back();
        groups_.back().rows.swap(first.rows);
        groups_.back().active = first.active;
        if (moreGroups_.empty()) return;
        for (Group& g : moreGroups_[n]) groups_.push_back(std::move(g));
        std::vector<Group>().swap(moreGroups_[n]);
    }

    // The list of a child for rows bound for the subtrees ranked below
    // `active`: the child's last group when it has the same subtrees, so
    // that rows keep the order in which they arrive for each subtree. A
    // child with no rows yet has no group; its first is firstGroup_.
    Rows& groupFor(unsigned child, unsigned active)
    {
        Group& first = firstGroup_[child];
        if (first.rows.empty()) {
            first.active = active;
            return first.rows;
        }
        if (moreGroups_.empty()) {
            if (first.active == active) return first.rows;
            moreGroups_.resize(firstGroup_.size());
        }
        std::vector<Group>& more = moreGroups_[child];
        const Group& last = more.empty() ? first : more.back();
        if (last.active == active) return more.empty() ? first.rows : more.back().rows;
        more.emplace_back();
        more.back().active = active;
        return more.back().rows;
    }

    // Subtree s is pruned at n when the node's level is at or below its own;
    // NaN on either side fails the comparison and prunes nothing. So those
    // left are the never pruned ones and the levels below the node's.
    void stopWherePruned(unsigned n, Group& g)
    {
        if (!hasNodePruneLevels_ || std::isnan(nodePruneLevels_[n])) return;
        const auto below = std::lower_bound(sortedLevels_.begin(), sortedLevels_.end(), nodePruneLevels_[n]);
        const unsigned kept = std::min(g.active, nNeverPruned_ + static_cast<unsigned>(below - sortedLevels_.begin()));
        stop(g, kept, g.active, n);
        g.active = kept;
        if (kept == 0) Rows().swap(g.rows);
    }

    // The rows of g stop at node for the subtrees ranked first .. last - 1.
    void stop(const Group& g, unsigned first, unsigned last, unsigned node)
    {
        const double number = static_cast<double>(node) + 1.0;
        const std::size_t n = g.rows.size();
        const unsigned* rows = g.rows.data();
        for (unsigned i = first; i < last; ++i) {
            double* column = nodeNumbers_ + static_cast<std::size_t>(nRows_) * rank_[i];
            for (std::size_t e = 0; e < n; ++e) {
                if (e + prefetchDistance < n) prefetchForWriting(column + rows[e + prefetchDistance]);
                column[rows[e]] = number;
            }
        }
    }

    // The node's split on predictor p (1-based) comes first; its surrogates
    // follow in rank order, made only when printed or when rows are left
    // for them. The split objects are kept by type, so that routing calls
    // their tests directly; the buffers are reused from node to node.
    void makePrimarySplit(unsigned n, int p)
    {
        cuts_.clear();
        numericSplits_.clear();
        nominalSplits_.clear();
        surrogatesMade_ = !surrogatesOn_;
        if (isCategorical_[p - 1]) {
            addNominal(p, qzGetCell(cutCategories_, n),
                       qzGetCell(cutCategories_, static_cast<std::size_t>(nNodes()) + n));
        } else {
            addNumeric(p, cutPoint_[n], 1.0);
        }
    }

    void addSurrogateSplits(unsigned n)
    {
        if (surrogatesMade_) return;
        surrogatesMade_ = true;
        const qzArray* vars = qzGetCell(surrogateCutVar_, n);
        const std::size_t k = qzGetNumberOfElements(vars);
        const double* v = hostData<double>(vars);
        for (std::size_t i = 0; i < k; ++i) {
            const int p = static_cast<int>(std::trunc(v[i]));
            if (isCategorical_[p - 1]) {
                const qzArray* levelSets = qzGetCell(qzGetCell(surrogateCutCategories_, n), i);
                addNominal(p, qzGetCell(levelSets, 0), qzGetCell(levelSets, 1));
            } else {
                addNumeric(p, hostData<T>(qzGetCell(surrogateCutPoint_, n))[i],
                           hostData<double>(qzGetCell(surrogateCutFlip_, n))[i]);
            }
        }
    }

    void addNumeric(int p, T cut, double flip)
    {
        cuts_.push_back({p, false, numericSplits_.size()});
        numericSplits_.emplace_back(cut, flip);
    }

    void addNominal(int p, const qzArray* left, const qzArray* right)
    {
        cuts_.push_back({p, true, nominalSplits_.size()});
        nominalSplits_.emplace_back(static_cast<unsigned>(qzGetNumberOfElements(left)), hostData<T>(left),
                                    static_cast<unsigned>(qzGetNumberOfElements(right)), hostData<T>(right));
    }

    bool anyUnrouted() const
    {
        for (const Group& g : groups_)
            if (g.active > 0 && !g.rows.empty()) return true;
        return false;
    }

    // Each split takes the rows it can route; the rest stay in their group,
    // in list order, for the next split. A child's list thus holds the rows
    // of the first split in list order, then those of the second, and so on.
    void sendToChildren(unsigned n)
    {
        const unsigned leftChild = static_cast<unsigned>(std::trunc(children_(0, n))) - 1;
        const unsigned rightChild = static_cast<unsigned>(std::trunc(children_(1, n))) - 1;
        // With both children one node, the rows go there in list order, as
        // recorded; otherwise each side's rows are in list order already.
        const bool oneChild = leftChild == rightChild;
        const bool record = verbose_ > 1 || oneChild;
        for (std::size_t j = 0; anyUnrouted(); ++j) {
            if (j == cuts_.size()) addSurrogateSplits(n);
            if (j == cuts_.size()) break;
            const Cut cut = cuts_[j];
            const X* column = x_ + static_cast<std::size_t>(cut.predictor - 1) * nRows_;
            sent_.clear();
            sentEnds_.clear();
            for (Group& g : groups_) {
                if (g.active > 0 && !g.rows.empty()) {
                    const std::size_t first = sent_.size();
                    const Sides sides = cut.nominal ? divide(nominalSplits_[cut.index], column, g.rows, record)
                                                    : divide(numericSplits_[cut.index], column, g.rows, record);
                    if (oneChild) {
                        if (sent_.size() > first) {
                            Rows& child = groupFor(leftChild, g.active);
                            for (std::size_t e = first; e < sent_.size(); ++e) child.push_back(sent_[e].row);
                        }
                    } else {
                        append(leftChild, g.active, toLeft_, sides.left);
                        append(rightChild, g.active, toRight_, sides.right);
                    }
                }
                sentEnds_.push_back(sent_.size());
            }
            if (verbose_ > 1) printSent(cut.predictor);
        }
    }

    struct Sides {
        std::size_t left;
        std::size_t right;
    };

    // Splits rows into those the split cannot route, kept in place, and
    // those it sends left or right, written in list order to toLeft_ and
    // toRight_. The loop has no branch on the data and reads X ahead, so
    // that the reads of X, which mostly miss the cache, overlap. The split's
    // side is asked without virtual dispatch.
    template <class S> Sides divide(const S& split, const X* column, Rows& rows, bool record)
    {
        const std::size_t n = rows.size();
        if (toLeft_.size() < n) {
            toLeft_.resize(n);
            toRight_.resize(n);
        }
        unsigned* const kept = rows.data();
        unsigned* const left = toLeft_.data();
        unsigned* const right = toRight_.data();
        std::size_t nKept = 0, nLeft = 0, nRight = 0;
        for (std::size_t e = 0; e < n; ++e) {
            if (e + prefetchDistance < n) prefetchForReading(column + kept[e + prefetchDistance]);
            const unsigned r = kept[e];
            const T value = static_cast<T>(column[r]);
            const SplitSide side = split.S::side(value);
            const bool missing = side == SplitSide::none;
            const bool goesLeft = side == SplitSide::left;
            kept[nKept] = r;
            left[nLeft] = r;
            right[nRight] = r;
            nKept += missing ? 1 : 0;
            nLeft += goesLeft ? 1 : 0;
            nRight += !missing && !goesLeft ? 1 : 0;
            if (record && !missing) sent_.push_back({r, goesLeft});
        }
        rows.resize(nKept);
        return {nLeft, nRight};
    }

    // Appends the first `count` rows of `from` to the child's list for the
    // subtrees ranked below `active`.
    void append(unsigned child, unsigned active, const Rows& from, std::size_t count)
    {
        if (count == 0) return;
        Rows& to = groupFor(child, active);
        to.insert(to.end(), from.begin(), from.begin() + static_cast<std::ptrdiff_t>(count));
    }

    // Rows are visited in list order but lie anywhere in X and in the result.
    static constexpr std::size_t prefetchDistance = tuning::kPrefetchDistance;
    static void prefetchForReading(const X* p) { __builtin_prefetch(p, 0); }
    static void prefetchForWriting(double* p) { __builtin_prefetch(p, 1); }

    void printCuts(unsigned n) const
    {
        kivPrintf("Node %i will impose following cuts:\n", static_cast<int>(n));
        for (const Cut& cut : cuts_) {
            const int p = cut.predictor;
            kivPrintf("   Predictor: %i  Numeric/Nominal (0/1): %i\n", p - 1, isCategorical_[p - 1] ? 1 : 0);
            kivPrintf("      ");
            if (cut.nominal)
                nominalSplits_[cut.index].print();
            else
                numericSplits_[cut.index].print();
            kivPrintf("\n");
        }
    }

    // The moves of one split, subtree by subtree, each in list order: the
    // rows of a subtree's list are those of the groups bound for it.
    void printSent(int p) const
    {
        for (unsigned s = 0; s < nSubtrees_; ++s) {
            std::size_t begin = 0;
            for (std::size_t k = 0; k < groups_.size(); ++k) {
                const std::size_t end = sentEnds_[k];
                if (positionOf_[s] < groups_[k].active)
                    for (std::size_t e = begin; e < end; ++e)
                        kivPrintf("           --> Observation %i sent %s by predictor %i at subtree %i\n",
                                  static_cast<int>(sent_[e].row), sent_[e].left ? "left" : "right", p - 1,
                                  static_cast<int>(s));
                begin = end;
            }
        }
    }

    const X* x_;
    const T* cutPoint_;
    unsigned nRows_;
    unsigned nSubtrees_;
    bool hasNodePruneLevels_;
    const double* nodePruneLevels_;
    const MatrixView<double> children_;
    const bool* isCategorical_;
    const double* cutVar_;
    const qzArray* cutCategories_;
    const qzArray* surrogateCutFlip_;
    const qzArray* surrogateCutVar_;
    const qzArray* surrogateCutPoint_;
    const qzArray* surrogateCutCategories_;
    unsigned verbose_;

    HostArray result_;
    double* nodeNumbers_;
    // The groups of each node not visited yet: the first, and any others
    // (moreGroups_ has M entries once some node has a second group).
    std::vector<Group> firstGroup_;
    std::vector<std::vector<Group>> moreGroups_;
    bool surrogatesOn_;
    // The groups of the node being visited.
    std::vector<Group> groups_;
    // The subtrees by rank, the rank of each, the levels of those ranked from
    // nNeverPruned_ on (ascending).
    std::vector<unsigned> rank_;
    std::vector<unsigned> positionOf_;
    std::vector<double> sortedLevels_;
    unsigned nNeverPruned_ = 0;
    // The splits of the current node.
    std::vector<Cut> cuts_;
    std::vector<NumericSplit<T>> numericSplits_;
    std::vector<NominalSplit<T>> nominalSplits_;
    bool surrogatesMade_ = false;
    // Scratch lists of one split's pass over one group.
    Rows toLeft_;
    Rows toRight_;
    // The rows the current split sent, when recorded, and where each group's
    // end in sent_.
    std::vector<Sent> sent_;
    std::vector<std::size_t> sentEnds_;
};

} // namespace zezirodatree
