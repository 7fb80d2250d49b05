// The instances of the categorical split search on one type (those on
// three, one combination a file, are made from instances.cpp.in).
#include "splits/categorical/LevelGrouping.h"

namespace zezirodatree {

template class IndexedVectorElementGreater<float>;
template class IndexedVectorElementGreater<double>;
template class IndexedVectorElementLess<float>;
template class IndexedVectorElementLess<double>;
template class IndexedVectorElementIsZero<unsigned>;
template class IndexedEqualValue<float>;
template class IndexedEqualValue<double>;
template std::vector<float> normalizeToUnitSum<float>(const std::vector<float>&);
template std::vector<double> normalizeToUnitSum<double>(const std::vector<double>&);
template RowList distinctLevelRows<float>(const float*, RowRange);
template RowList distinctLevelRows<double>(const double*, RowRange);

} // namespace zezirodatree
