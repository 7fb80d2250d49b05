// Orders level-group numbers by one column of a per-group table, largest
// first, with a second table as tie-break.
#pragma once

#include "engine/criteria/RowList.h"
#include "splits/categorical/compareKeys.h"

#include <vector>

namespace zezirodatree {

// Group i stands before group j when its primary key is larger; on equal
// primary keys the larger secondary key comes first, and on equal secondary
// keys the smaller group number. A NaN key (the shares of a group without
// weight) stands after every number and ties with another NaN, so that the
// order is total and sorting with it is defined. The tables are own copies:
// a sort may copy the comparator to other threads while the caller's tables
// change.
template <class T> class IndexedVectorElementGreater {
public:
    using Table = ScalableVector<std::vector<T>>;

    IndexedVectorElementGreater(const Table& primary, const Table& secondary, unsigned column)
        : primary_(primary), secondary_(secondary), column_(column)
    {
    }

    bool operator()(unsigned i, unsigned j) const
    {
        int c = compareKeysDescending(primary_[i][column_], primary_[j][column_]);
        if (c == 0) c = compareKeysDescending(secondary_[i][column_], secondary_[j][column_]);
        return c != 0 ? c < 0 : i < j;
    }

private:
    Table primary_;
    Table secondary_;
    unsigned column_;
};

} // namespace zezirodatree
