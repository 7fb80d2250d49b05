// ClassificationNominalSplitFinder::pca: the level groups are ordered by their
// score on the principal axis of their centred class profiles (each profile
// weighted by the group's share of the weight), and every cut of that order is
// a candidate split: L - 1 candidates instead of 2^(L-1) - 1.
#pragma once

#include "host/TraceCapture.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/HostBlockList.h"
#include "splits/categorical/SymmetricEigenSolver.h"

#include "host/HostServices.h"
#include "host/throwError.h"

#include "calvora/treeutils_ids.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace zezirodatree {

namespace detail {

// Bytes of `count` doubles, formed in 64 bits. A count beyond even that
// reports the largest signed 64-bit number, never a wrapped small one.
inline std::uint64_t hostDoubleBytes(std::uint64_t count)
{
    constexpr std::uint64_t most = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return count > most / sizeof(double) ? most : count * sizeof(double);
}

// `count` doubles from the host allocator, owned by `blocks`. A request that
// the host cannot serve, or whose size its 32-bit count cannot express, raises
// MemoryLessThanXBytes with the size asked for.
inline double* takeHostDoubles(HostBlockList& blocks, std::uint64_t count)
{
    const std::uint64_t bytes = hostDoubleBytes(count);
    void* block = blocks.allocate(bytes);
    if (block == nullptr)
        throwError(::pontix::zeziroda::learning::treeutils::ClassificationNominalSplitFinder::pca::MemoryLessThanXBytes(
            static_cast<std::int64_t>(bytes)));
    return static_cast<double*>(block);
}

// The workspace dsyev asks for in its size query, as a signed 32-bit count;
// an answer that is no number or out of range cannot be honoured as it is.
inline int preferredWorkspace(double answer)
{
    if (!(answer > 0.0)) return 0;
    if (answer >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(answer);
}

// Divides `v` by the sum of its entries (summed from the first) and returns
// that sum. A vector that sums to zero has no profile; it is left as it is
// (all zeros for non-negative weights) rather than filled with 0/0.
template <class W> W toProfile(std::vector<W>& v)
{
    W sum = W(0);
    for (const W x : v) sum = sum + x;
    if (sum != W(0))
        for (W& x : v) x = x / sum;
    return sum;
}

template <class W> struct GroupScore {
    unsigned group;
    W score;
};

// Ascending score; equal scores by ascending group, so that the order (and
// the tree) does not depend on the sort. A NaN score, should the solver hand
// one back, goes last, which keeps the ordering strict.
template <class W> bool scoreBefore(const GroupScore<W>& a, const GroupScore<W>& b)
{
    const bool aNaN = a.score != a.score;
    const bool bNaN = b.score != b.score;
    if (aNaN != bNaN) return bNaN;
    if (!aNaN) {
        if (a.score < b.score) return true;
        if (b.score < a.score) return false;
    }
    return a.group < b.group;
}

} // namespace detail

template <class X, class Y, class W> W ClassificationNominalSplitFinder<X, Y, W>::pca(CategoryPartition& partition)
{
    namespace ids = ::pontix::zeziroda::learning::treeutils::ClassificationNominalSplitFinder::pca;

    const unsigned L = nGroups();
    const unsigned K = nClasses();
    const unsigned N = nObservations();
    // The best cut: the groups up to its position of the order go left.
    BestCandidate<W, unsigned> best;
    if (L == 0 || K == 0) return best.criterion; // nothing to order, nothing to decompose

    const GroupTable<W>& classWeights = *categoryClassWeights_;

    // Node profile (zeros for a node without weight).
    std::vector<W> nodeProfile(parentClassWeights_);
    detail::toProfile(nodeProfile);

    // Centred group profiles (row g: K values) and the weighted profiles
    // (row k: L values, so that each covariance sum runs over one row).
    std::vector<W> profiles(static_cast<std::size_t>(L) * K);
    std::vector<W> weighted(static_cast<std::size_t>(K) * L);
    std::vector<W> groupWeights(L);
    std::vector<W> row(K);
    for (unsigned g = 0; g < L; ++g) {
        criterion_->correctProbabilities(classWeights[g], row);
        groupWeights[g] = detail::toProfile(row);
        // A weightless group has no profile: it sits at the centre (score 0)
        // instead of bringing 0/0 into the covariance and the scores.
        const bool centre = groupWeights[g] == W(0);
        for (unsigned k = 0; k < K; ++k) {
            const W centred = centre ? W(0) : row[k] - nodeProfile[k];
            profiles[static_cast<std::size_t>(g) * K + k] = centred;
            weighted[static_cast<std::size_t>(k) * L + g] = centred;
        }
    }
    W totalWeight = W(0);
    for (const W w : groupWeights) totalWeight = totalWeight + w;
    for (unsigned g = 0; g < L; ++g) {
        // No weight at all (every group weightless): every share is 0.
        W share = totalWeight == W(0) ? W(0) : groupWeights[g] / totalWeight;
        if (share < W(0)) share = W(0);
        share = static_cast<W>(std::sqrt(static_cast<double>(share)));
        for (unsigned k = 0; k < K; ++k) {
            W& e = weighted[static_cast<std::size_t>(k) * L + g];
            e = e * share;
        }
    }

    // Covariance matrix, upper triangle, column-major; summed in W.
    HostBlockList blocks;
    const std::uint64_t kk = static_cast<std::uint64_t>(K) * K;
    double* a = detail::takeHostDoubles(blocks, kk);
    std::fill(a, a + kk, 0.0);
    for (unsigned i = 0; i < K; ++i) {
        const W* wi = weighted.data() + static_cast<std::size_t>(i) * L;
        for (unsigned j = i; j < K; ++j) {
            const W* wj = weighted.data() + static_cast<std::size_t>(j) * L;
            W s = W(0);
            for (unsigned g = 0; g < L; ++g) s = s + wi[g] * wj[g];
            a[i + static_cast<std::size_t>(K) * j] = static_cast<double>(s);
        }
    }
    std::vector<W>().swap(weighted);

    // K fits an int here: a larger K fails the matrix allocation above.
    const char jobz = 'V';
    const char uplo = 'U';
    const int n = static_cast<int>(K);
    double* eigenvalues = detail::takeHostDoubles(blocks, K);

    double preferred = 0.0;
    int lwork = -1;
    int info = 0;
    SymmetricEigenSolver::solve(&jobz, &uplo, &n, a, &n, eigenvalues, &preferred, &lwork, &info);
    const int q = detail::preferredWorkspace(preferred);
    lwork = 3 * n + 1 >= q ? 3 * n + 1 : q;
    double* work = detail::takeHostDoubles(blocks, static_cast<std::uint64_t>(lwork));
    info = 0;
    SymmetricEigenSolver::solve(&jobz, &uplo, &n, a, &n, eigenvalues, work, &lwork, &info);
    if (info < 0) throwError(ids::BadDSYEVXInput());
    if (info > 0) {
        hostWarning(ids::BadDSYEVXOutput());
        return best.criterion;
    }

    // Principal direction: the first of the largest eigenvalues.
    unsigned m = 0;
    for (unsigned i = 1; i < K; ++i)
        if (eigenvalues[i] > eigenvalues[m]) m = i;
    std::vector<W> direction(K);
    for (unsigned k = 0; k < K; ++k) direction[k] = static_cast<W>(a[static_cast<std::size_t>(m) * K + k]);

    std::vector<detail::GroupScore<W>> order(L);
    for (unsigned g = 0; g < L; ++g) {
        const W* c = profiles.data() + static_cast<std::size_t>(g) * K;
        W s = W(0);
        for (unsigned k = 0; k < K; ++k) s = s + direction[k] * c[k];
        order[g] = {g, s};
    }
    std::vector<W>().swap(profiles);
    std::sort(order.begin(), order.end(), detail::scoreBefore<W>);

    if (verbose_ > 3) {
        tracef("Category scores:\n");
        for (const auto& e : order)
            tracef("    category %i   score %g\n", static_cast<int>(e.group), static_cast<double>(e.score));
    }

    // Cut scan: the groups up to position i go left.
    std::vector<W> left(K, W(0));
    CandidateSides<Y, W> sides(criterion_, &parentClassWeights_);
    unsigned nLeft = 0;
    for (unsigned i = 0; i + 1 < L; ++i) {
        const unsigned g = order[i].group;
        nLeft += observationsPerCategory_[g];
        const std::vector<W>& add = classWeights[g];
        for (unsigned k = 0; k < K; ++k) left[k] = left[k] + add[k];
        const unsigned nRight = N - nLeft;
        if (!enoughRows(nLeft, nRight, minLeaf_)) continue;
        const CandidateStatus status = sides.form(left);
        if (status != CandidateStatus::weighted) continue;
        best.update(sides.value(), i);
    }

    if (best.found) {
        for (unsigned i = 0; i <= best.where; ++i) partition.left_.push_back(order[i].group);
        for (unsigned i = best.where + 1; i < L; ++i) partition.right_.push_back(order[i].group);
    }
    return best.criterion;
}

} // namespace zezirodatree
