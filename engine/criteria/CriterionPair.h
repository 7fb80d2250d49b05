// The criteria of one request: exactly one of the two is set.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/RegressionSplitCriterion.h"

#include <utility>

namespace zezirodatree {

template <class A, class B>
using CriterionPair = std::pair<ClassificationSplitCriterion<A, B>*, RegressionSplitCriterion<A, B>*>;

} // namespace zezirodatree
