// Orders level-group numbers by one column of a per-group table, with a
// second table as tie-break; the key comparison gives the direction.
#pragma once

#include "engine/criteria/RowList.h"

#include <vector>

namespace zezirodatree {

// Group i stands before group j when compareKeys puts its primary key first;
// on tied primary keys the secondary keys decide the same way, and on tied
// secondary keys the smaller group number comes first. compareKeys (-1, 0
// or +1) places a NaN key after every number and ties it only with another
// NaN, so that the order is total and sorting with it is defined. The
// tables are own copies: a sort may copy the comparator to other threads
// while the caller's tables change.
template <class T, int (*compareKeys)(T, T)> class IndexedVectorElementOrder {
public:
    using Table = ScalableVector<std::vector<T>>;

    IndexedVectorElementOrder(const Table& primary, const Table& secondary, unsigned column)
        : primary_(primary), secondary_(secondary), column_(column)
    {
    }

    bool operator()(unsigned i, unsigned j) const
    {
        int c = compareKeys(primary_[i][column_], primary_[j][column_]);
        if (c == 0) c = compareKeys(secondary_[i][column_], secondary_[j][column_]);
        return c != 0 ? c < 0 : i < j;
    }

private:
    Table primary_;
    Table secondary_;
    unsigned column_;
};

} // namespace zezirodatree
