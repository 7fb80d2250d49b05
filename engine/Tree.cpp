// The instances of Tree, compiled here once for every element-type combination
// (the header declares them extern for every other file).
#include "engine/Tree.h"

namespace zezirodatree {

template class Tree<float, float, float>;
template class Tree<float, float, double>;
template class Tree<float, double, float>;
template class Tree<float, double, double>;
template class Tree<double, float, float>;
template class Tree<double, float, double>;
template class Tree<double, double, float>;
template class Tree<double, double, double>;

} // namespace zezirodatree
