// Every element-type combination of the categorical split search.
#include "splits/categorical/ClassificationNominalSplitFinder.h"
#include "splits/categorical/LevelGrouping.h"
#include "splits/categorical/RegressionNominalSplitFinder.h"

namespace zezirodatree {

#define ZT_CATEGORICAL_INSTANCES(X, Y, W) template class ClassificationNominalSplitFinder<X, Y, W>;

ZT_CATEGORICAL_INSTANCES(float, float, float)
ZT_CATEGORICAL_INSTANCES(float, float, double)
ZT_CATEGORICAL_INSTANCES(float, double, float)
ZT_CATEGORICAL_INSTANCES(float, double, double)
ZT_CATEGORICAL_INSTANCES(double, float, float)
ZT_CATEGORICAL_INSTANCES(double, float, double)
ZT_CATEGORICAL_INSTANCES(double, double, float)
ZT_CATEGORICAL_INSTANCES(double, double, double)

#undef ZT_CATEGORICAL_INSTANCES

#define ZT_GROUPING_INSTANCES(X, Y, W)                                                                                 \
    template class RegressionNominalSplitFinder<X, Y, W>;                                                              \
    template void groupLevelsClassification<X, Y, W>(const X*, const Y*, const W*, RowRange, const RowList&, unsigned, \
                                                     GroupTable<X>&, GroupTable<unsigned>&, GroupTable<W>&,            \
                                                     GroupTable<unsigned>&);                                           \
    template void groupLevelsRegression<X, Y, W>(const X*, const Y*, const W*, RowRange, const RowList&,               \
                                                 GroupTable<X>&, GroupTable<unsigned>&, GroupTable<W>&,                \
                                                 GroupTable<unsigned>&);

ZT_GROUPING_INSTANCES(float, float, float)
ZT_GROUPING_INSTANCES(float, float, double)
ZT_GROUPING_INSTANCES(float, double, float)
ZT_GROUPING_INSTANCES(float, double, double)
ZT_GROUPING_INSTANCES(double, float, float)
ZT_GROUPING_INSTANCES(double, float, double)
ZT_GROUPING_INSTANCES(double, double, float)
ZT_GROUPING_INSTANCES(double, double, double)

#undef ZT_GROUPING_INSTANCES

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
