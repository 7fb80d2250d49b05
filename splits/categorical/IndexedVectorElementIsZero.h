// Tests one column of a per-group table for zero.
#pragma once

#include "engine/criteria/RowList.h"

#include <vector>

namespace zezirodatree {

// True for group i when its entry in the column is 0: in the class lists of
// the categorical division, a group without an observation of the class.
template <class T> class IndexedVectorElementIsZero {
public:
    using Table = ScalableVector<std::vector<T>>;

    IndexedVectorElementIsZero(const Table& table, unsigned column) : table_(table), column_(column) {}

    bool operator()(unsigned i) const { return table_[i][column_] == T(0); }

private:
    Table table_;
    unsigned column_;
};

} // namespace zezirodatree
