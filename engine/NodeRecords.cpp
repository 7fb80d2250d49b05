// The instances of NodeRecords, compiled here once for every element-type combination
// (the header declares them extern for every other file).
#include "engine/NodeRecords.h"

namespace zezirodatree {

template class NodeRecords<float, float, float>;
template class NodeRecords<float, float, double>;
template class NodeRecords<float, double, float>;
template class NodeRecords<float, double, double>;
template class NodeRecords<double, float, float>;
template class NodeRecords<double, float, double>;
template class NodeRecords<double, double, float>;
template class NodeRecords<double, double, double>;

} // namespace zezirodatree
