// Every element-type combination of the categorical split search.
#include "splits/categorical/ClassificationNominalSplitFinder.h"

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

} // namespace zezirodatree
