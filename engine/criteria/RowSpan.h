// A writable view of consecutive row indices: a whole row list, or one node's
// part of a longer list that several nodes share.
#pragma once

#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"

#include <cstddef>

namespace zezirodatree {

class RowSpan {
public:
    RowSpan() = default;
    RowSpan(unsigned* first, std::size_t size) : first_(first), size_(size) {}
    RowSpan(RowList& rows) : first_(rows.data()), size_(rows.size()) {}

    operator RowRange() const { return RowRange(first_, size_); }

    unsigned* begin() const { return first_; }
    unsigned* end() const { return first_ + size_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

private:
    unsigned* first_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace zezirodatree
