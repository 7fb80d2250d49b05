// The instances of SurrogateSplits, compiled here once for every element-type combination
// (the header declares them extern for every other file).
#include "engine/SurrogateSplits.h"

namespace zezirodatree {

template class SurrogateSplits<float, float, float>;
template class SurrogateSplits<float, float, double>;
template class SurrogateSplits<float, double, float>;
template class SurrogateSplits<float, double, double>;
template class SurrogateSplits<double, float, float>;
template class SurrogateSplits<double, float, double>;
template class SurrogateSplits<double, double, float>;
template class SurrogateSplits<double, double, double>;

} // namespace zezirodatree
