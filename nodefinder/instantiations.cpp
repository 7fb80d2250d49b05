// The node finder's template instances, compiled once.
#include "nodefinder/NominalSplit.h"
#include "nodefinder/NumericSplit.h"
#include "nodefinder/Split.h"
#include "nodefinder/traverseTree.h"

namespace zezirodatree {

// Explicit instantiation compiles every non-template member for both precisions, so one that fails
// for either type breaks the build here even if nothing calls it.
template class Split<float>;
template class Split<double>;
template class NumericSplit<float>;
template class NumericSplit<double>;
template class NominalSplit<float>;
template class NominalSplit<double>;

// All four pairings are listed because TreeTraversal types the observations and the cut points
// separately.
ZT_TRAVERSE_TREE_INSTANCE(, float, float)
ZT_TRAVERSE_TREE_INSTANCE(, float, double)
ZT_TRAVERSE_TREE_INSTANCE(, double, float)
ZT_TRAVERSE_TREE_INSTANCE(, double, double)

} // namespace zezirodatree
