// Non-owning view of a column-major matrix.
#pragma once

#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class T> struct MatrixView {
    const T* data;
    unsigned nrows;
    unsigned ncols;

    // Offsets in 64 bits: nrows x ncols may exceed 2^32 elements.
    const T* column(unsigned j) const { return data + static_cast<std::size_t>(nrows) * j; }
    T operator()(unsigned i, unsigned j) const { return data[static_cast<std::size_t>(nrows) * j + i]; }

    std::vector<T> row(unsigned i) const
    {
        std::vector<T> r(ncols);
        for (unsigned j = 0; j < ncols; ++j) r[j] = (*this)(i, j);
        return r;
    }

    // Element i: the elements of row i added to 0 in column order, in T.
    std::vector<T> rowSums() const
    {
        std::vector<T> s(nrows, T(0));
        for (unsigned i = 0; i < nrows; ++i) {
            T sum = T(0);
            for (unsigned j = 0; j < ncols; ++j) sum = sum + (*this)(i, j);
            s[i] = sum;
        }
        return s;
    }
};

} // namespace zezirodatree
