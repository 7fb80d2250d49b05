// A criterion made by name for a test, owned, with its task.
#pragma once

#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/SplitCriteriaFactory.h"

#include <memory>
#include <string>

namespace zt_test {

// A criterion by name (with the cost matrix, when given), owned, and its
// task.
template <class Y, class W> struct OwnedCriteria {
    OwnedCriteria(const std::string& name, const zezirodatree::MatrixView<W>* cost)
        : pair(zezirodatree::SplitCriteriaFactory::make<Y, W>(name, cost, "", "")), classification(pair.first),
          regression(pair.second), task(zezirodatree::makeSplitTask(pair))
    {
    }
    zezirodatree::CriterionPair<Y, W> pair;
    std::unique_ptr<zezirodatree::ClassificationSplitCriterion<Y, W>> classification;
    std::unique_ptr<zezirodatree::RegressionSplitCriterion<Y, W>> regression;
    std::unique_ptr<zezirodatree::SplitTask<Y, W>> task;
};

} // namespace zt_test
