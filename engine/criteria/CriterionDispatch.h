// The one place that tells classification from regression: the task of a
// request is made here from its criteria, and everything whose kind depends
// on the task is reached through it (withTask), never by testing which
// criterion is set.
#pragma once

#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/SplitTask.h"
#include "host/Assert.h"

#include <memory>

namespace zezirodatree {

template <class Y, class W> bool hasCriterion(const CriterionPair<Y, W>& criteria)
{
    return criteria.first != nullptr || criteria.second != nullptr;
}

// A classification request has its classification criterion set; any other
// request is a regression and has its regression criterion set. The task
// borrows the criterion.
template <class Y, class W> std::unique_ptr<SplitTask<Y, W>> makeSplitTask(const CriterionPair<Y, W>& criteria)
{
    if (criteria.first != nullptr) return std::make_unique<ClassificationTask<Y, W>>(criteria.first);
    ZT_ASSERT(criteria.second != nullptr);
    return std::make_unique<RegressionTask<Y, W>>(criteria.second);
}

} // namespace zezirodatree
