// The check of a grown tree's own numbers before they are handed out.
#pragma once

#include "engine/NodeColumn.h"
#include "engine/NodeOrder.h"
#include "engine/NodeRecords.h"
#include "host/throwError.h"

#include "calvora/treeutils_ids.h"

#include <cmath>
#include <cstdint>

namespace zezirodatree {

// Finite weights whose total is in range may still take a criterion value
// beyond the weights' precision: twoing multiplies the totals of a split's
// two sides, deviance scales a node's total by half the entropy of its
// classes in bits (above 1 from five classes on), the cost criterion sums
// costs times weights. A risk, gain or surrogate value that overflowed is
// refused rather than returned: for the cost criterion as costs whose
// expected values leave the range, for every other one as weights too large
// for the criterion, with their total. Every other number of the tree is a
// share, a count or a mean of values already checked.
template <class X, class Y, class W>
void checkGrownTree(const NodeRecords<X, Y, W>& records, W weightTotal, bool costCriterion)
{
    namespace ids = pontix::zeziroda::learning::treeutils;
    const NodeColumn<W>* columns[] = {&records.risk(), &records.gain(), &records.surrogateGains(),
                                      &records.surrogateAssociations()};
    for (const NodeColumn<W>* column : columns)
        for (std::uint64_t i = 0; i < column->size(); ++i) {
            if (std::isfinite((*column)[i])) continue;
            if (costCriterion)
                throwError(ids::sorvane::BadCostMatrix("must keep the expected costs of the observations within the "
                                                       "range of the weights' precision"));
            throwError(ids::sorvane::BadWeights(-1, static_cast<double>(weightTotal)));
        }
}

// The same for every store of a grown tree.
template <class X, class Y, class W>
void checkGrownTree(const NodeOrder<X, Y, W>& order, W weightTotal, bool costCriterion)
{
    for (const NodeRecords<X, Y, W>* records : order.stores()) checkGrownTree(*records, weightTotal, costCriterion);
}

} // namespace zezirodatree
