// Which child of a split a value goes to: the one rule that the growth of a
// tree (a node's rows, and its missing rows by surrogates) and the node
// finder follow.
#pragma once

#include "host/HostServices.h"

#include <algorithm>
#include <cstddef>

namespace zezirodatree {

enum class SplitSide : unsigned char { left, right, none };

// A numeric cut: a value below the cut goes left, any other right; with
// flip -1 a value above the cut goes left instead. A value equal to the cut
// goes right either way (no row a tree is grown on lies on a cut of that
// tree: cuts fall strictly between two of the node's values), and so does
// every value at a NaN cut or with flip 0. NaN goes to neither child.
template <class T> SplitSide numericSide(T x, T cut, double flip)
{
    if (hostIsNaN(static_cast<double>(x))) return SplitSide::none;
    return static_cast<double>(cut) * flip > static_cast<double>(x) * flip ? SplitSide::left : SplitSide::right;
}

// Two ascending lists of levels: a level of the left list goes left, one of
// the right list right (one in both lists left); NaN and a level in neither
// list go to neither child. Equality is that of values, so -0 and +0 are one
// level.
template <class T> SplitSide levelSide(T x, const T* left, std::size_t nLeft, const T* right, std::size_t nRight)
{
    if (hostIsNaN(static_cast<double>(x))) return SplitSide::none;
    if (std::binary_search(left, left + nLeft, x)) return SplitSide::left;
    if (std::binary_search(right, right + nRight, x)) return SplitSide::right;
    return SplitSide::none;
}

} // namespace zezirodatree
