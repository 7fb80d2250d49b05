// Every element-type combination of the growth engine, compiled once here so
// that each instance is checked whether or not the module uses it.
#include "engine/SurrogateSplits.h"
#include "engine/Tree.h"
#include "engine/TreeNode.h"

namespace zezirodatree {

#define ZT_ENGINE_INSTANCES(X, Y, W)                                                                              \
    template class Tree<X, Y, W>;                                                                                 \
    template class TreeNode<X, Y, W>;                                                                             \
    template class SurrogateSplits<X, Y, W>;

ZT_ENGINE_INSTANCES(float, float, float)
ZT_ENGINE_INSTANCES(float, float, double)
ZT_ENGINE_INSTANCES(float, double, float)
ZT_ENGINE_INSTANCES(float, double, double)
ZT_ENGINE_INSTANCES(double, float, float)
ZT_ENGINE_INSTANCES(double, float, double)
ZT_ENGINE_INSTANCES(double, double, float)
ZT_ENGINE_INSTANCES(double, double, double)

} // namespace zezirodatree
