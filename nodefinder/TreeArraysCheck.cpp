#include "nodefinder/TreeArraysCheck.h"

#include "calvora/treeutils_ids.h"
#include "host/HostTypes.h"
#include "host/throwError.h"
#include "nodefinder/KeldupInput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace zezirodatree {

namespace {

namespace ids = pontix::zeziroda::learning::treeutils::keldup;

const char* const inputNames[nKeldupInputs] = {
    "X",        "subtreePruneLevels", "nodePruneLevels", "children",         "isCategorical",
    "cutVar",   "cutPoint",           "cutCategories",   "surrogateCutFlip", "surrogateCutVar",
    "surrogateCutPoint", "surrogateCutCategories", "verbose"};

std::string numberText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string countText(std::size_t v) { return std::to_string(v); }

std::string className(unsigned classId) { return classId == qzSINGLE_CLASS ? "single" : "double"; }

// A node or predictor number read as a double is truncated to an index; it
// must be finite and in [lo, hi] before that.
bool truncatesInto(double v, double lo, double hi) { return v > lo - 1.0 && v < hi + 1.0; }

bool isWholeIn(double v, double lo, double hi) { return v >= lo && v <= hi && v == std::trunc(v); }

} // namespace

void TreeArraysCheck::run(const qzArray* const prhs[])
{
    TreeArraysCheck check(prhs);
    check.checkInputs();
    for (std::size_t n = 0; n < check.nNodes_; ++n) check.checkNode(n);
}

TreeArraysCheck::TreeArraysCheck(const qzArray* const prhs[]) : in_(prhs) {}

void TreeArraysCheck::badClass(std::size_t input, const std::string& whatItMustBe) const
{
    throwError(ids::BadInputClass(static_cast<std::int64_t>(input + 1), inputNames[input], whatItMustBe));
}

void TreeArraysCheck::badArray(std::size_t input, std::size_t n, const std::string& whatIsWrong) const
{
    throwError(ids::BadTreeArrays(inputNames[input], static_cast<std::int64_t>(n), whatIsWrong));
}

void TreeArraysCheck::checkInputs()
{
    const std::size_t maxUnsigned = std::numeric_limits<std::uint32_t>::max();
    // Predictor numbers are held as int while routing.
    const std::size_t maxPredictors = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

    const qzArray* x = in_[inX];
    const unsigned xClass = qzGetClassID(x);
    if (xClass != qzDOUBLE_CLASS && xClass != qzSINGLE_CLASS) badClass(inX, "single or double");
    if (qzGetM(x) > maxUnsigned) badArray(inX, 0, "it has more than " + countText(maxUnsigned) + " rows");
    nPredictors_ = qzGetN(x);
    if (nPredictors_ > maxPredictors)
        badArray(inX, 0, "it has more than " + countText(maxPredictors) + " columns");

    const qzArray* subtreeLevels = in_[inSubtreePruneLevels];
    if (qzGetNumberOfElements(subtreeLevels) > 0) {
        if (qzGetClassID(subtreeLevels) != qzDOUBLE_CLASS) badClass(inSubtreePruneLevels, "double");
        if (qzGetNumberOfElements(subtreeLevels) > maxUnsigned)
            badArray(inSubtreePruneLevels, 0, "it has more than " + countText(maxUnsigned) + " elements");
    }

    const qzArray* children = in_[inChildren];
    if (qzGetClassID(children) != qzDOUBLE_CLASS) badClass(inChildren, "double");
    if (qzGetM(children) != 2 || qzGetN(children) == 0)
        badArray(inChildren, 0, "it must have 2 rows and at least one column");
    nNodes_ = qzGetN(children);
    if (nNodes_ > maxUnsigned) badArray(inChildren, 0, "it has more than " + countText(maxUnsigned) + " columns");
    const std::string perNode = "it has fewer elements than the tree has nodes (" + countText(nNodes_) + ")";

    const qzArray* nodeLevels = in_[inNodePruneLevels];
    if (!qzIsEmpty(nodeLevels)) {
        if (qzGetClassID(nodeLevels) != qzDOUBLE_CLASS) badClass(inNodePruneLevels, "double");
        if (qzGetNumberOfElements(nodeLevels) < nNodes_) badArray(inNodePruneLevels, 0, perNode);
    }

    const qzArray* mask = in_[inIsCategorical];
    if (qzGetClassID(mask) != qzLOGICAL_CLASS) badClass(inIsCategorical, "logical");
    if (qzGetNumberOfElements(mask) < nPredictors_)
        badArray(inIsCategorical, 0,
                 "it has fewer elements than X has columns (" + countText(nPredictors_) + ")");
    categorical_ = qzGetLogicals(mask);

    const qzArray* cutVar = in_[inCutVar];
    if (qzGetClassID(cutVar) != qzDOUBLE_CLASS) badClass(inCutVar, "double");
    if (qzGetNumberOfElements(cutVar) < nNodes_) badArray(inCutVar, 0, perNode);

    cutClass_ = qzGetClassID(in_[inCutPoint]);
    if (cutClass_ != qzDOUBLE_CLASS && cutClass_ != qzSINGLE_CLASS) badClass(inCutPoint, "single or double");

    surrogatesOn_ = qzGetNumberOfElements(in_[inSurrogateCutVar]) > 0;
    if (surrogatesOn_) {
        for (std::size_t input : {inSurrogateCutVar, inSurrogateCutFlip, inSurrogateCutPoint,
                                  inSurrogateCutCategories}) {
            if (qzGetClassID(in_[input]) != qzCELL_CLASS) badClass(input, "a cell array");
            if (qzGetNumberOfElements(in_[input]) < nNodes_) badArray(input, 0, perNode);
        }
    }

    const qzArray* verbose = in_[inVerbose];
    if (!qzIsNumeric(verbose) || qzIsEmpty(verbose)) badClass(inVerbose, "a numeric scalar");
}

void TreeArraysCheck::checkNode(std::size_t n)
{
    const std::size_t node = n + 1;
    const double d = static_cast<double>(nPredictors_);
    const double c = qzGetDoubles(in_[inCutVar])[n];
    if (!truncatesInto(c, 0.0, d))
        badArray(inCutVar, node,
                 "the split predictor " + numberText(c) + " is neither 0 (a leaf) nor in 1 to " + countText(nPredictors_));
    const std::size_t p = static_cast<std::size_t>(std::trunc(c));
    if (p == 0) return;

    const double* children = qzGetDoubles(in_[inChildren]);
    const double m = static_cast<double>(nNodes_);
    for (int side = 0; side < 2; ++side) {
        const double child = children[2 * n + side];
        if (!isWholeIn(child, static_cast<double>(node) + 1.0, m))
            badArray(inChildren, node,
                     std::string(side == 0 ? "the left" : "the right") + " child " + numberText(child) +
                         " is not a whole number in " + countText(node + 1) + " to " + countText(nNodes_));
    }

    if (categorical_[p - 1]) {
        checkPrimaryCategories(n);
    } else if (!cutPointChecked_) {
        if (qzGetNumberOfElements(in_[inCutPoint]) < nNodes_)
            badArray(inCutPoint, node,
                     "it has fewer elements than the tree has nodes (" + countText(nNodes_) + ")");
        cutPointChecked_ = true;
    }

    if (surrogatesOn_) checkSurrogates(n);
}

void TreeArraysCheck::checkPrimaryCategories(std::size_t n)
{
    const qzArray* cats = in_[inCutCategories];
    if (!cutCategoriesChecked_) {
        if (qzGetClassID(cats) != qzCELL_CLASS) badClass(inCutCategories, "a cell array");
        if (qzGetNumberOfElements(cats) < 2 * nNodes_)
            badArray(inCutCategories, n + 1,
                     "it must be a " + countText(nNodes_) + " x 2 cell array (one row per node)");
        cutCategoriesChecked_ = true;
    }
    checkLevelArray(inCutCategories, n, qzGetCell(cats, n), "the left levels");
    checkLevelArray(inCutCategories, n, qzGetCell(cats, nNodes_ + n), "the right levels");
}

void TreeArraysCheck::checkLevelArray(std::size_t input, std::size_t n, const qzArray* levels,
                                      const std::string& which) const
{
    if (levels == nullptr || qzGetClassID(levels) != cutClass_)
        badArray(input, n + 1, which + " must be an array of class " + className(cutClass_) + " like cutPoint");
}

// Element n of a surrogate input: of the class that input holds (`which`
// says it in words) and, except for surrogateCutVar itself, with as many
// elements as the node has surrogates (k).
const qzArray* TreeArraysCheck::cellOf(std::size_t input, std::size_t n, std::size_t k, const std::string& which) const
{
    const qzArray* entry = qzGetCell(in_[input], n);
    const unsigned wanted = input == inSurrogateCutCategories ? qzCELL_CLASS
                            : input == inSurrogateCutPoint     ? cutClass_
                                                               : qzDOUBLE_CLASS;
    if (entry == nullptr || qzGetClassID(entry) != wanted)
        badArray(input, n + 1, "the node's entry must be " + which);
    if (input != inSurrogateCutVar && qzGetNumberOfElements(entry) != k)
        badArray(input, n + 1,
                 "the node's entry must have " + countText(k) + " elements, one per surrogate in surrogateCutVar, but has " +
                     countText(qzGetNumberOfElements(entry)));
    return entry;
}

void TreeArraysCheck::checkSurrogates(std::size_t n)
{
    const std::size_t node = n + 1;
    const qzArray* vars = cellOf(inSurrogateCutVar, n, 0, "a double array");
    const std::size_t k = qzGetNumberOfElements(vars);
    if (k == 0) return;

    const double* v = qzGetDoubles(vars);
    const double d = static_cast<double>(nPredictors_);
    for (std::size_t i = 0; i < k; ++i) {
        if (!truncatesInto(v[i], 1.0, d))
            badArray(inSurrogateCutVar, node,
                     "surrogate " + countText(i + 1) + " has the predictor " + numberText(v[i]) +
                         ", which is not in 1 to " + countText(nPredictors_));
    }

    cellOf(inSurrogateCutFlip, n, k, "a double array");
    cellOf(inSurrogateCutPoint, n, k, "an array of class " + className(cutClass_) + " like cutPoint");
    const qzArray* levelSets = cellOf(inSurrogateCutCategories, n, k, "a cell array");
    for (std::size_t i = 0; i < k; ++i) {
        const std::size_t p = static_cast<std::size_t>(std::trunc(v[i]));
        if (!categorical_[p - 1]) continue;
        const qzArray* pair = qzGetCell(levelSets, i);
        if (pair == nullptr || qzGetClassID(pair) != qzCELL_CLASS || qzGetNumberOfElements(pair) != 2)
            badArray(inSurrogateCutCategories, node,
                     "surrogate " + countText(i + 1) + " is categorical, so its entry must be a 1 x 2 cell");
        const std::string ofSurrogate = " levels of surrogate " + countText(i + 1);
        checkLevelArray(inSurrogateCutCategories, n, qzGetCell(pair, 0), "the left" + ofSurrogate);
        checkLevelArray(inSurrogateCutCategories, n, qzGetCell(pair, 1), "the right" + ofSurrogate);
    }
}

} // namespace zezirodatree
