// Pieces of the principal-component search tests: level-group tables built
// from class weights, a stand-in eigen-solver that records its calls (and
// either forwards them to LAPACK or answers as told), and a criterion that
// records what it is asked.
#pragma once

#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/SymmetricEigenSolver.h"

#include "engine/criteria/Gini.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace zt_test {

// The tables of one column as the grouping leaves them.
template <class W> struct LevelGroups {
    zezirodatree::GroupTable<unsigned> counts;
    zezirodatree::GroupTable<W> weights;
    zezirodatree::GroupTable<unsigned> classOrder; // not read by pca
    std::vector<W> parent;                         // class weights of the column, uncorrected

    LevelGroups(const std::vector<std::vector<unsigned>>& groupCounts,
                const std::vector<std::vector<double>>& groupWeights)
    {
        const std::size_t K = groupWeights.empty() ? 0 : groupWeights[0].size();
        parent.assign(K, W(0));
        classOrder.resize(K);
        for (std::size_t g = 0; g < groupWeights.size(); ++g) {
            counts.emplace_back(groupCounts[g].begin(), groupCounts[g].end());
            std::vector<W> w;
            for (std::size_t k = 0; k < K; ++k) {
                w.push_back(static_cast<W>(groupWeights[g][k]));
                parent[k] = parent[k] + w.back();
            }
            weights.push_back(w);
        }
    }

    // One observation per class of non-zero weight.
    explicit LevelGroups(const std::vector<std::vector<double>>& groupWeights)
        : LevelGroups(unitCounts(groupWeights), groupWeights)
    {
    }

    unsigned size() const { return static_cast<unsigned>(weights.size()); }

    static std::vector<std::vector<unsigned>> unitCounts(const std::vector<std::vector<double>>& groupWeights)
    {
        std::vector<std::vector<unsigned>> c;
        for (const auto& w : groupWeights) {
            c.emplace_back();
            for (const double x : w) c.back().push_back(x != 0.0 ? 1u : 0u);
        }
        return c;
    }
};

template <class X, class Y, class W> struct PcaRun {
    using Finder = zezirodatree::ClassificationNominalSplitFinder<X, Y, W>;

    static W run(const LevelGroups<W>& groups, const zezirodatree::ClassificationSplitCriterion<Y, W>& criterion,
                 zezirodatree::CategoryPartition& partition, unsigned minLeaf = 1, unsigned verbose = 0)
    {
        Finder finder(groups.counts, groups.parent, &groups.weights, &groups.classOrder, &criterion, minLeaf, verbose);
        partition.clear();
        return finder.pca(partition);
    }
};

struct SolverCall {
    char jobz;
    char uplo;
    int n;
    int lda;
    int lwork;
};

// The eigen-solver the tests put in LAPACK's place. Either forwards to LAPACK
// or writes the eigenvalues, eigenvectors and info it was given; records the
// arguments of every call, and the matrix and results of the decomposition.
struct StandInSolver {
    static inline bool forward = true;
    static inline double queryAnswer = 0.0; // work[0] after a size query
    static inline int queryInfo = 0;
    static inline int info = 0;
    static inline std::vector<double> eigenvalues; // K
    static inline std::vector<double> vectors;     // K x K, column-major

    static inline std::vector<SolverCall> calls;
    static inline std::vector<double> input;  // the matrix handed to the decomposition
    static inline std::vector<double> output; // the matrix it returned
    static inline std::vector<double> values; // the eigenvalues it returned

    static void reset()
    {
        forward = true;
        queryAnswer = 0.0;
        queryInfo = 0;
        info = 0;
        eigenvalues.clear();
        vectors.clear();
        calls.clear();
        input.clear();
        output.clear();
        values.clear();
    }

    // Answers with `direction` as the eigenvector of the largest eigenvalue
    // (the last one, as LAPACK orders them); the other columns are unit axes.
    static void answerWithDirection(const std::vector<double>& direction)
    {
        const std::size_t K = direction.size();
        forward = false;
        eigenvalues.assign(K, 0.0);
        eigenvalues[K - 1] = 1.0;
        vectors.assign(K * K, 0.0);
        for (std::size_t j = 0; j < K; ++j) vectors[j * K + j] = 1.0;
        for (std::size_t k = 0; k < K; ++k) vectors[(K - 1) * K + k] = direction[k];
    }

    static void solve(const char* jobz, const char* uplo, const int* n, double* a, const int* lda, double* w,
                      double* work, const int* lwork, int* inf)
    {
        calls.push_back({*jobz, *uplo, *n, *lda, *lwork});
        const std::size_t nn = static_cast<std::size_t>(*n) * static_cast<std::size_t>(*n);
        if (*lwork == -1) {
            if (forward) {
                zezirodatree::SymmetricEigenSolver::lapack(jobz, uplo, n, a, lda, w, work, lwork, inf);
            } else {
                work[0] = queryAnswer;
                *inf = queryInfo;
            }
            return;
        }
        input.assign(a, a + nn);
        if (forward) {
            zezirodatree::SymmetricEigenSolver::lapack(jobz, uplo, n, a, lda, w, work, lwork, inf);
        } else {
            for (std::size_t i = 0; i < eigenvalues.size(); ++i) w[i] = eigenvalues[i];
            for (std::size_t i = 0; i < vectors.size(); ++i) a[i] = vectors[i];
            *inf = info;
        }
        output.assign(a, a + nn);
        values.assign(w, w + *n);
    }
};

// Puts the stand-in solver in LAPACK's place for one scope.
class SolverSwap {
public:
    SolverSwap()
    {
        StandInSolver::reset();
        previous_ = zezirodatree::SymmetricEigenSolver::replace(&StandInSolver::solve);
    }
    ~SolverSwap() { zezirodatree::SymmetricEigenSolver::replace(previous_); }
    SolverSwap(const SolverSwap&) = delete;
    SolverSwap& operator=(const SolverSwap&) = delete;

private:
    zezirodatree::SymmetricEigenSolver::Function previous_;
};

// Gini, recording every pair of class weights handed to kids; with a script,
// the successive kids calls return its values instead.
template <class Y, class W> struct RecordingCriterion : zezirodatree::ClassificationSplitCriterion<Y, W> {
    zezirodatree::Gini<Y, W> inner;
    std::vector<W> script;
    mutable std::vector<std::pair<std::vector<W>, std::vector<W>>> kidsCalls;

    W parent(const std::vector<W>& p) const override { return inner.parent(p); }
    W kids(const std::vector<W>& left, const std::vector<W>& right) const override
    {
        kidsCalls.emplace_back(left, right);
        if (kidsCalls.size() <= script.size()) return script[kidsCalls.size() - 1];
        return inner.kids(left, right);
    }
};

} // namespace zt_test
