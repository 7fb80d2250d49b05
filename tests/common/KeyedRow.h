// A present row's value with its position in the node's list, and their
// order: by value, equal values by position, which is the stable order.
#pragma once

namespace zezirodatree {

template <class T> struct KeyedRow {
    T value;
    unsigned pos;
};

template <class T> struct KeyedRowLess {
    bool operator()(const KeyedRow<T>& a, const KeyedRow<T>& b) const
    {
        return a.value < b.value || (!(b.value < a.value) && a.pos < b.pos);
    }
};

} // namespace zezirodatree
