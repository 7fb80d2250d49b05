// Orders level-group numbers by one column of a per-group table, smallest
// first, with a second table as tie-break.
#pragma once

#include "engine/criteria/RowList.h"
#include "splits/categorical/compareKeys.h"

#include <vector>

namespace zezirodatree {

// Group i stands before group j when its primary key is smaller; on equal
// primary keys the smaller secondary key comes first, and on equal secondary
// keys the smaller group number. A NaN key stands after every number and
// ties with another NaN, so that the order is total and sorting with it is
// defined. The tables are own copies, as for IndexedVectorElementGreater.
template <class T> class IndexedVectorElementLess {
public:
    using Table = ScalableVector<std::vector<T>>;

    IndexedVectorElementLess(const Table& primary, const Table& secondary, unsigned column)
        : primary_(primary), secondary_(secondary), column_(column)
    {
    }

    bool operator()(unsigned i, unsigned j) const
    {
        int c = compareKeysAscending(primary_[i][column_], primary_[j][column_]);
        if (c == 0) c = compareKeysAscending(secondary_[i][column_], secondary_[j][column_]);
        return c != 0 ? c < 0 : i < j;
    }

private:
    Table primary_;
    Table secondary_;
    unsigned column_;
};

} // namespace zezirodatree
