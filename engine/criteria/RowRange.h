// A read-only view of consecutive row indices: a whole row list, or one
// node's part of a longer list that several nodes share.
#pragma once

#include "engine/criteria/RowList.h"

#include <cstddef>

namespace zezirodatree {

class RowRange {
public:
    RowRange() = default;
    RowRange(const unsigned* first, std::size_t size) : first_(first), size_(size) {}
    // Implicit: every function that only reads a row list takes either.
    RowRange(const RowList& rows) : first_(rows.data()), size_(rows.size()) {}

    const unsigned* begin() const { return first_; }
    const unsigned* end() const { return first_ + size_; }
    const unsigned* data() const { return first_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    unsigned operator[](std::size_t i) const { return first_[i]; }
    unsigned front() const { return first_[0]; }
    unsigned back() const { return first_[size_ - 1]; }

private:
    const unsigned* first_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace zezirodatree
