// Orders level-group numbers by one column of a per-group table, smallest
// first, with a second table as tie-break.
#pragma once

#include "splits/categorical/IndexedVectorElementOrder.h"
#include "splits/categorical/compareKeys.h"

namespace zezirodatree {

// Group i stands before group j when its primary key is smaller; on equal
// primary keys the smaller secondary key comes first, and on equal secondary
// keys the smaller group number. A NaN key stands after every number and
// ties with another NaN.
template <class T> class IndexedVectorElementLess : public IndexedVectorElementOrder<T, compareKeysAscending<T>> {
public:
    using IndexedVectorElementOrder<T, compareKeysAscending<T>>::IndexedVectorElementOrder;
};

} // namespace zezirodatree
