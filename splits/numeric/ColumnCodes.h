// A predictor coded by the rank of its values or levels (PresortedRows), as
// one node's column reads it: the code of every row (row r's at codes[r *
// stride]), the value of every code, and, when the column's present rows are
// all of the node's rows in node order, their responses and weights in that
// order.
#pragma once

#include <cstddef>

namespace zezirodatree {

template <class X, class Y, class W> struct ColumnCodes {
    const unsigned char* codes = nullptr;
    std::size_t stride = 1;
    const X* levels = nullptr;
    unsigned nLevels = 0;
    const Y* nodeY = nullptr;
    const W* nodeW = nullptr;

    bool coded() const { return codes != nullptr; }
};

} // namespace zezirodatree
