// The instances of TreeNode, compiled here once for every element-type combination
// (the header declares them extern for every other file).
#include "engine/TreeNode.h"

namespace zezirodatree {

template class TreeNode<float, float, float>;
template class TreeNode<float, float, double>;
template class TreeNode<float, double, float>;
template class TreeNode<float, double, double>;
template class TreeNode<double, float, float>;
template class TreeNode<double, float, double>;
template class TreeNode<double, double, float>;
template class TreeNode<double, double, double>;

} // namespace zezirodatree
