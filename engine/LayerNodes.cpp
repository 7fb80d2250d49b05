// The instances of LayerNodes, compiled here once for every element-type combination
// (the header declares them extern for every other file).
#include "engine/LayerNodes.h"

namespace zezirodatree {

template class LayerNodes<float, float, float>;
template class LayerNodes<float, float, double>;
template class LayerNodes<float, double, float>;
template class LayerNodes<float, double, double>;
template class LayerNodes<double, float, float>;
template class LayerNodes<double, float, double>;
template class LayerNodes<double, double, float>;
template class LayerNodes<double, double, double>;

} // namespace zezirodatree
