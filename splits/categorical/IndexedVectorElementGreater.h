// Orders level-group numbers by one column of a per-group table, largest
// first, with a second table as tie-break.
#pragma once

#include "splits/categorical/IndexedVectorElementOrder.h"
#include "splits/categorical/compareKeys.h"

namespace zezirodatree {

// Group i stands before group j when its primary key is larger; on equal
// primary keys the larger secondary key comes first, and on equal secondary
// keys the smaller group number. A NaN key (the shares of a group without
// weight) stands after every number and ties with another NaN.
template <class T> class IndexedVectorElementGreater : public IndexedVectorElementOrder<T, compareKeysDescending<T>> {
public:
    using IndexedVectorElementOrder<T, compareKeysDescending<T>>::IndexedVectorElementOrder;
};

} // namespace zezirodatree
