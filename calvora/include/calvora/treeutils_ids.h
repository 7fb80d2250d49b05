// Error identifiers of the tree utilities (host error-identifier library).
// Each class names one error; its message text lives in the host's catalog.
// The identifier text is the class's full name with ':' for '::'.
#pragma once

#include "calvora/errors.h"

#include <cstdint>
#include <string>

#define CALVORA_TREEUTILS_PREFIX "pontix:zeziroda:learning:treeutils:"

#define CALVORA_MSGID_0(NAME, PATH)                                                                                    \
    class NAME : public resource_core::BaseMsgID {                                                                     \
    public:                                                                                                            \
        NAME() : BaseMsgID(CALVORA_TREEUTILS_PREFIX PATH, {}) {}                                                       \
    };

#define CALVORA_MSGID_1(NAME, PATH, T1)                                                                                \
    class NAME : public resource_core::BaseMsgID {                                                                     \
    public:                                                                                                            \
        explicit NAME(T1 a1) : BaseMsgID(CALVORA_TREEUTILS_PREFIX PATH, {resource_core::MsgArg(a1)}) {}                \
    };

#define CALVORA_MSGID_2(NAME, PATH, T1, T2)                                                                            \
    class NAME : public resource_core::BaseMsgID {                                                                     \
    public:                                                                                                            \
        NAME(T1 a1, T2 a2)                                                                                             \
            : BaseMsgID(CALVORA_TREEUTILS_PREFIX PATH, {resource_core::MsgArg(a1), resource_core::MsgArg(a2)})         \
        {                                                                                                              \
        }                                                                                                              \
    };

#define CALVORA_MSGID_3(NAME, PATH, T1, T2, T3)                                                                        \
    class NAME : public resource_core::BaseMsgID {                                                                     \
    public:                                                                                                            \
        NAME(T1 a1, T2 a2, T3 a3)                                                                                      \
            : BaseMsgID(CALVORA_TREEUTILS_PREFIX PATH,                                                                 \
                        {resource_core::MsgArg(a1), resource_core::MsgArg(a2), resource_core::MsgArg(a3)})             \
        {                                                                                                              \
        }                                                                                                              \
    };

namespace pontix { namespace zeziroda { namespace learning { namespace treeutils {

namespace sorvane {
CALVORA_MSGID_1(BadNumberOfInputArgs, "sorvane:BadNumberOfInputArgs", std::int64_t)
CALVORA_MSGID_1(BadNumberOfOutputArgs, "sorvane:BadNumberOfOutputArgs", std::int64_t)
// Input number (1-based), input name, what it must be.
CALVORA_MSGID_3(BadInputClass, "sorvane:BadInputClass", std::int64_t, std::string, std::string)
// Input number, input name, the least number of elements.
CALVORA_MSGID_3(BadInputSize, "sorvane:BadInputSize", std::int64_t, std::string, std::int64_t)
// The offending row index, the number of observations.
CALVORA_MSGID_2(BadRowIndex, "sorvane:BadRowIndex", std::int64_t, std::int64_t)
CALVORA_MSGID_0(BadCriterionCell, "sorvane:BadCriterionCell")
CALVORA_MSGID_0(BadMinLeaf, "sorvane:BadMinLeaf")
// What is wrong with the cost matrix.
CALVORA_MSGID_1(BadCostMatrix, "sorvane:BadCostMatrix", std::string)
// Row (0-based), its response value.
CALVORA_MSGID_2(BadClassLabel, "sorvane:BadClassLabel", std::int64_t, double)
CALVORA_MSGID_0(NoObservations, "sorvane:NoObservations")
// Row (0-based) and its weight; or -1 and the total weight of the rows (a
// total that is positive and finite: the weights make a criterion value of
// the tree overflow).
CALVORA_MSGID_2(BadWeights, "sorvane:BadWeights", std::int64_t, double)
// Row (0-based) and its response value; or -1 and the criterion of the rows.
CALVORA_MSGID_2(BadResponse, "sorvane:BadResponse", std::int64_t, double)
// What is too large, the largest supported value.
CALVORA_MSGID_2(TooLarge, "sorvane:TooLarge", std::string, std::int64_t)
} // namespace sorvane

namespace Tree { namespace init {
CALVORA_MSGID_0(BadCrit, "Tree:init:BadCrit")
}} // namespace Tree::init

namespace SplitCriteriaFactory { namespace make {
CALVORA_MSGID_0(BadCriterion, "SplitCriteriaFactory:make:BadCriterion")
}} // namespace SplitCriteriaFactory::make

namespace CustomClassificationSplitCriterion {
namespace parent {
// Function name, expected host type name.
CALVORA_MSGID_2(TypeMismatch, "CustomClassificationSplitCriterion:parent:TypeMismatch", std::string, std::string)
CALVORA_MSGID_1(BadUserFunctionCall, "CustomClassificationSplitCriterion:parent:BadUserFunctionCall", std::string)
// Function name, what the function must do instead.
CALVORA_MSGID_2(BadUserFunctionResult, "CustomClassificationSplitCriterion:parent:BadUserFunctionResult", std::string,
                std::string)
} // namespace parent
namespace kids {
CALVORA_MSGID_2(TypeMismatch, "CustomClassificationSplitCriterion:kids:TypeMismatch", std::string, std::string)
CALVORA_MSGID_1(BadUserFunctionCall, "CustomClassificationSplitCriterion:kids:BadUserFunctionCall", std::string)
CALVORA_MSGID_2(BadUserFunctionResult, "CustomClassificationSplitCriterion:kids:BadUserFunctionResult", std::string,
                std::string)
} // namespace kids
} // namespace CustomClassificationSplitCriterion

namespace IndexedColumn { namespace findNominalSplitWithBestGain {
CALVORA_MSGID_0(BadAlgCat, "IndexedColumn:findNominalSplitWithBestGain:BadAlgCat")
}} // namespace IndexedColumn::findNominalSplitWithBestGain

namespace ClassificationNominalSplitFinder {
namespace exact {
CALVORA_MSGID_1(TooManyLevels, "ClassificationNominalSplitFinder:exact:TooManyLevels", std::int64_t)
} // namespace exact
namespace pca {
CALVORA_MSGID_1(MemoryLessThanXBytes, "ClassificationNominalSplitFinder:pca:MemoryLessThanXBytes", std::int64_t)
CALVORA_MSGID_0(BadDSYEVXInput, "ClassificationNominalSplitFinder:pca:BadDSYEVXInput")
CALVORA_MSGID_0(BadDSYEVXOutput, "ClassificationNominalSplitFinder:pca:BadDSYEVXOutput")
} // namespace pca
} // namespace ClassificationNominalSplitFinder

namespace keldup {
CALVORA_MSGID_1(BadNumberOfInputArgs, "keldup:BadNumberOfInputArgs", std::int64_t)
CALVORA_MSGID_1(BadNumberOfOutputArgs, "keldup:BadNumberOfOutputArgs", std::int64_t)
// Input number (1-based), input name, what it must be.
CALVORA_MSGID_3(BadInputClass, "keldup:BadInputClass", std::int64_t, std::string, std::string)
// Input name, node number (1-based; 0 when no node is concerned), what is wrong.
CALVORA_MSGID_3(BadTreeArrays, "keldup:BadTreeArrays", std::string, std::int64_t, std::string)
} // namespace keldup

}}}} // namespace pontix::zeziroda::learning::treeutils
