// Checks of the inputs of one growing request that would otherwise give a
// tree of NaN or infinite probabilities, risks or fits. Each reads only the
// rows the tree is grown on; the values of other rows stay unread.
#pragma once

#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/RowList.h"
#include "host/throwError.h"

#include "calvora/treeutils_ids.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zezirodatree {

// A tree needs a root with observations.
inline void checkRows(const RowList& rows)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    if (rows.empty()) throwError(ids::sorvane::NoObservations());
}

// Each weight finite and not negative (zero is fine), and their total, added
// in row order as the root's is, positive and finite: every probability is a
// share of it. Returns the total.
template <class W> W checkWeights(const W* w, const RowList& rows)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    W total = W(0);
    for (const unsigned r : rows) {
        const W v = w[r];
        if (!(v >= W(0)) || !std::isfinite(v))
            throwError(ids::sorvane::BadWeights(static_cast<std::int64_t>(r), static_cast<double>(v)));
        total = total + v;
    }
    if (!(total > W(0)) || !std::isfinite(total)) throwError(ids::sorvane::BadWeights(-1, static_cast<double>(total)));
    return total;
}

// Class numbers index vectors of K entries without a check further on; a
// NaN label is no class.
template <class Y> void checkClassLabels(const Y* y, const RowList& rows, unsigned K)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    for (const unsigned r : rows) {
        const double v = static_cast<double>(y[r]);
        if (!(v > -1.0) || !(v < static_cast<double>(K)))
            throwError(ids::sorvane::BadClassLabel(static_cast<std::int64_t>(r), v));
    }
}

// Regression works on the responses in the weights' precision, where each
// must be a finite number, and so must the root's criterion: no node's can
// then overflow, since a subset of the rows deviates less from its own mean.
template <class Y, class W>
void checkResponses(const Y* y, const W* w, const RowList& rows, const RegressionSplitCriterion<Y, W>& criterion)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    for (const unsigned r : rows)
        if (!std::isfinite(static_cast<W>(y[r])))
            throwError(ids::sorvane::BadResponse(static_cast<std::int64_t>(r), static_cast<double>(y[r])));
    const W risk = criterion.parent(y, w, rows);
    if (!std::isfinite(risk)) throwError(ids::sorvane::BadResponse(-1, static_cast<double>(risk)));
}

// Costs are finite and not negative.
template <class W> void checkCostEntries(const MatrixView<W>& cost)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    const std::size_t n = static_cast<std::size_t>(cost.nrows) * cost.ncols;
    for (std::size_t k = 0; k < n; ++k)
        if (!(cost.data[k] >= W(0)) || !std::isfinite(cost.data[k]))
            throwError(ids::sorvane::BadCostMatrix("must hold finite, non-negative costs"));
}

// The class multipliers of a cost correction divide each row sum by the sum
// of all costs: a matrix of zeros gives 0/0, and row sums beyond the weights'
// range give Inf/Inf. A class whose row is all zeros gets the multiplier 0,
// so a root whose weight lies wholly in such classes has no corrected weight,
// and its criterion divides 0 by 0 (the children of a split always have some
// corrected weight).
template <class Y, class W>
void checkCostCorrection(const MatrixView<W>& cost, const std::vector<W>& multipliers, const Y* y, const W* w,
                         const RowList& rows)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    bool allZero = true;
    const std::size_t n = static_cast<std::size_t>(cost.nrows) * cost.ncols;
    for (std::size_t k = 0; k < n && allZero; ++k) allZero = cost.data[k] == W(0);
    if (allZero) throwError(ids::sorvane::BadCostMatrix("must not be all zeros"));
    for (const W m : multipliers)
        if (!std::isfinite(m))
            throwError(ids::sorvane::BadCostMatrix("must have row sums within the range of the weights' precision"));
    bool anyCorrected = false;
    W correctedTotal = W(0);
    for (const unsigned r : rows) {
        const W m = multipliers[classOf(y[r])];
        if (w[r] > W(0) && m > W(0)) anyCorrected = true;
        correctedTotal = correctedTotal + w[r] * m;
    }
    if (!anyCorrected)
        throwError(ids::sorvane::BadCostMatrix("must not have rows of zeros for every class of the observations"));
    // Finite weights times their multipliers (up to K) may still overflow,
    // and every corrected probability is a share of this total.
    if (!std::isfinite(correctedTotal))
        throwError(ids::sorvane::BadCostMatrix("must keep the cost-weighted total of the observations within the "
                                               "range of the weights' precision"));
}

} // namespace zezirodatree
