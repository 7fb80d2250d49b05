// ClassificationNominalSplitFinder::exact (to be written).
#pragma once

#include "splits/categorical/ClassificationNominalSplitFinder.h"

namespace zezirodatree {

template <class X, class Y, class W> W ClassificationNominalSplitFinder<X, Y, W>::exact(CategoryPartition& /*partition*/)
{
    return std::numeric_limits<W>::max();
}

} // namespace zezirodatree
