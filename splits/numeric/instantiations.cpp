// The presorted rows, for both predictor types.
#include "splits/numeric/PresortedRows.h"

namespace zezirodatree {

template class PresortedRows<float>;
template class PresortedRows<double>;

} // namespace zezirodatree
