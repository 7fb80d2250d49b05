// Makes the criterion of a growing request from its name and cost matrix.
#pragma once

#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/ClassifError.h"
#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/Cost.h"
#include "engine/criteria/CriterionPair.h"
#include "engine/criteria/CustomClassificationSplitCriterion.h"
#include "engine/criteria/Deviance.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/MSE.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/Twoing.h"
#include "host/throwError.h"

#include "calvora/treeutils_ids.h"

#include <memory>
#include <string>

namespace zezirodatree {

struct SplitCriteriaFactory {
    SplitCriteriaFactory() = delete;

    // Names are matched exactly and case-sensitively. The caller owns the
    // criterion returned. cost is null when the request has no cost matrix;
    // the two function names serve only "custom".
    template <class A, class B>
    static CriterionPair<A, B> make(const std::string& name, const MatrixView<B>* cost, std::string parentFunction,
                                    std::string kidsFunction)
    {
        using Classification = ClassificationSplitCriterion<A, B>;
        using Regression = RegressionSplitCriterion<A, B>;

        // The cost matrix is itself the criterion of "error": never wrapped.
        if (name == "error") {
            if (cost != nullptr) return CriterionPair<A, B>(new Cost<A, B>(*cost), nullptr);
            return CriterionPair<A, B>(new ClassifError<A, B>(), nullptr);
        }
        if (name == "mse") return CriterionPair<A, B>(nullptr, static_cast<Regression*>(new MSE<A, B>()));

        std::unique_ptr<Classification> made;
        if (name == "gini" || name == "gdi")
            made = std::make_unique<Gini<A, B>>();
        else if (name == "deviance")
            made = std::make_unique<Deviance<A, B>>();
        else if (name == "twoing")
            made = std::make_unique<Twoing<A, B>>();
        else if (name == "custom")
            made = std::make_unique<CustomClassificationSplitCriterion<A, B>>(parentFunction, kidsFunction);
        else
            throwError(::pontix::zeziroda::learning::treeutils::SplitCriteriaFactory::make::BadCriterion());

        // The wrapper's storage is obtained before made lets go of the inner
        // criterion, and the wrapper owns it from its first member on.
        if (cost != nullptr) made.reset(new AverageCostCorrection<A, B>(made.release(), *cost));
        return CriterionPair<A, B>(made.release(), nullptr);
    }
};

} // namespace zezirodatree
