// Every element-type combination of the numeric split search.
#include "splits/numeric/ColumnAssociationSplitter.h"
#include "splits/numeric/ColumnSearcher.h"
#include "splits/numeric/IndexedColumn.h"
#include "splits/numeric/PresortedRows.h"

namespace zezirodatree {

#define ZT_SPLIT_INSTANCES(X, Y, W)                                                                                    \
    template class IndexedColumn<X, Y, W>;                                                                             \
    template struct ColumnSearcher<X, Y, W>;                                                                           \
    template struct ColumnAssociationSplitter<X, Y, W>;

ZT_SPLIT_INSTANCES(float, float, float)
ZT_SPLIT_INSTANCES(float, float, double)
ZT_SPLIT_INSTANCES(float, double, float)
ZT_SPLIT_INSTANCES(float, double, double)
ZT_SPLIT_INSTANCES(double, float, float)
ZT_SPLIT_INSTANCES(double, float, double)
ZT_SPLIT_INSTANCES(double, double, float)
ZT_SPLIT_INSTANCES(double, double, double)

template class PresortedRows<float>;
template class PresortedRows<double>;

} // namespace zezirodatree
