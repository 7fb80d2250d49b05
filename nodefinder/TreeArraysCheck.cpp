/*
 * Checks the host arrays that describe a tree and raises a host error at the first fault. Facts
 * about whole arrays come first: the predictor and node counts, the categorical mask, the class of
 * the cut points and whether there are surrogates are stored in the object. The pass over the
 * nodes then relies on them to index the arrays. Raising an error does not return, so the code
 * after a check may take the checked property for granted.
 */
#include "nodefinder/TreeArraysCheck.h"

#include "calvora/treeutils_ids.h"
#include "host/HostTypes.h"
#include "host/throwError.h"
#include "nodefinder/KeldupInput.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace zezirodatree {

namespace {

namespace ids = pontix::zeziroda::learning::treeutils::keldup;

// Seventeen significant digits tell any two different doubles apart, so 0.1 prints as
// 0.10000000000000001. The longest result, such as -1.7976931348623157e+308, has 24 characters and
// fits the buffer.
std::string numberText(double v)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

std::string countText(std::size_t v) { return std::to_string(v); }

// Every class other than single is called double, so the argument must already be known to be one
// of the two.
std::string className(unsigned classId) { return classId == qzSINGLE_CLASS ? "single" : "double"; }

// The routing truncates a predictor number toward zero before using it as an
// index, so the truncated value is the one that must lie in [lo, hi]: 0.5
// names predictor 0, 3.9 predictor 3. NaN and the infinities fail.
bool truncatesInto(double v, double lo, double hi)
{
    // With lo = 0, -0.5 becomes -0, which compares equal to 0 and passes; with lo = 1, 0.5 becomes
    // 0 and fails. NaN makes both comparisons false.
    const double whole = std::trunc(v);
    return whole >= lo && whole <= hi;
}

// Unlike truncatesInto, this refuses a fraction: 3.5 fails even when 3 and 4 are both in range.
bool isWholeIn(double v, double lo, double hi) { return v >= lo && v <= hi && v == std::trunc(v); }

// 4294967295. The checks compare with >, so a count of exactly this size still passes.
const std::size_t maxUnsigned = std::numeric_limits<std::uint32_t>::max();
// Predictor numbers are held as int while routing.
const std::size_t maxPredictors = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());

// Inputs count from 0 here but from 1 in the message: inChildren, which is 3, is reported as input
// 4.
[[noreturn]] void raiseBadClass(std::size_t input, const std::string& whatItMustBe)
{
    throwError(ids::BadInputClass(static_cast<std::int64_t>(input + 1), keldupInputName(input), whatItMustBe));
}

// n is the node's number counted from 1, or 0 when the fault belongs to the array as a whole.
[[noreturn]] void raiseBadArray(std::size_t input, std::size_t n, const std::string& whatIsWrong)
{
    throwError(ids::BadTreeArrays(keldupInputName(input), static_cast<std::int64_t>(n), whatIsWrong));
}

std::string moreThan(std::size_t limit, const char* what)
{
    return "it has more than " + countText(limit) + " " + what;
}

// The class must match exactly. Later code reads these arrays through qzGetDoubles without asking
// again.
void requireDouble(std::size_t input, const qzArray* a)
{
    if (qzGetClassID(a) != qzDOUBLE_CLASS) raiseBadClass(input, "double");
}

// A lower bound only: longer arrays pass, whatever their shape.
void requireElements(std::size_t input, const qzArray* a, std::size_t n, const std::string& fault)
{
    if (qzGetNumberOfElements(a) < n) raiseBadArray(input, 0, fault);
}

// Returns the number of predictors.
std::size_t checkX(const qzArray* x)
{
    const unsigned xClass = qzGetClassID(x);
    if (xClass != qzDOUBLE_CLASS && xClass != qzSINGLE_CLASS) raiseBadClass(inX, "single or double");
    if (qzGetM(x) > maxUnsigned) raiseBadArray(inX, 0, moreThan(maxUnsigned, "rows"));
    const std::size_t nPredictors = qzGetN(x);
    if (nPredictors > maxPredictors) raiseBadArray(inX, 0, moreThan(maxPredictors, "columns"));
    // Zero columns are accepted. The only predictor number that then passes is 0, so such a tree
    // can hold nothing but leaves.
    return nPredictors;
}

void checkSubtreePruneLevels(const qzArray* levels)
{
    // Comes before the class test, so that an empty array of any class passes.
    if (qzGetNumberOfElements(levels) == 0) return;
    requireDouble(inSubtreePruneLevels, levels);
    if (qzGetNumberOfElements(levels) > maxUnsigned)
        raiseBadArray(inSubtreePruneLevels, 0, moreThan(maxUnsigned, "elements"));
}

// Returns the number of nodes.
std::size_t checkChildren(const qzArray* children)
{
    requireDouble(inChildren, children);
    // Two rows put the children of node n (from 0) at elements 2n and 2n + 1, which is how
    // checkNode reads them.
    if (qzGetM(children) != 2 || qzGetN(children) == 0)
        raiseBadArray(inChildren, 0, "it must have 2 rows and at least one column");
    const std::size_t nNodes = qzGetN(children);
    if (nNodes > maxUnsigned) raiseBadArray(inChildren, 0, moreThan(maxUnsigned, "columns"));
    return nNodes;
}

void checkNodePruneLevels(const qzArray* levels, std::size_t nNodes, const std::string& perNode)
{
    // Empty is accepted in any class; otherwise there must be a level for every node.
    if (qzIsEmpty(levels)) return;
    requireDouble(inNodePruneLevels, levels);
    requireElements(inNodePruneLevels, levels, nNodes, perNode);
}

const bool* checkIsCategorical(const qzArray* mask, std::size_t nPredictors)
{
    if (qzGetClassID(mask) != qzLOGICAL_CLASS) raiseBadClass(inIsCategorical, "logical");
    requireElements(inIsCategorical, mask, nPredictors,
                    "it has fewer elements than X has columns (" + countText(nPredictors) + ")");
    // Points into the host's array, which must outlive the check; nothing is copied.
    return qzGetLogicals(mask);
}

// Returns the class of cutPoint, which the level arrays must share.
unsigned checkCutPointClass(const qzArray* cutPoint)
{
    const unsigned cutClass = qzGetClassID(cutPoint);
    if (cutClass != qzDOUBLE_CLASS && cutClass != qzSINGLE_CLASS) raiseBadClass(inCutPoint, "single or double");
    return cutClass;
}

// Returns whether the tree has surrogate splits to check per node.
bool checkSurrogateInputs(const qzArray* const in[], std::size_t nNodes, const std::string& perNode)
{
    // An empty surrogateCutVar turns surrogates off for the whole tree, and the other three
    // surrogate inputs are then not looked at.
    if (qzGetNumberOfElements(in[inSurrogateCutVar]) == 0) return false;
    // One cell per node in all four, so that cellOf can index them by node without a bounds test.
    for (std::size_t input : {inSurrogateCutVar, inSurrogateCutFlip, inSurrogateCutPoint, inSurrogateCutCategories}) {
        if (qzGetClassID(in[input]) != qzCELL_CLASS) raiseBadClass(input, "a cell array");
        requireElements(input, in[input], nNodes, perNode);
    }
    return true;
}

// The levels of one list, widened to double (exact for single).
std::vector<double> levelValues(const qzArray* levels)
{
    const std::size_t n = qzGetNumberOfElements(levels);
    std::vector<double> v(n);
    // The other branch reads doubles without a test, so checkLevelArray must have accepted the
    // array first.
    if (qzGetClassID(levels) == qzSINGLE_CLASS) {
        const float* f = qzGetSingles(levels);
        for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<double>(f[i]);
    } else {
        const double* d = qzGetDoubles(levels);
        for (std::size_t i = 0; i < n; ++i) v[i] = d[i];
    }
    return v;
}

// Empty when the list can be searched by bisection: no NaN, each level
// below the next (so -0 and +0, which are one level, are not both there).
std::string orderFault(const std::vector<double>& v)
{
    for (std::size_t i = 0; i < v.size(); ++i) {
        // Tested before the order, so that the comparison below never sees NaN on either side.
        if (std::isnan(v[i])) return "hold NaN, which is no level";
        // Negating "less than" also catches equal neighbours: 1, 2, 2 fails with "2 comes before
        // 2".
        if (i > 0 && !(v[i - 1] < v[i]))
            return "are not in ascending order: " + numberText(v[i - 1]) + " comes before " + numberText(v[i]);
    }
    return std::string();
}

} // namespace

void TreeArraysCheck::run(const qzArray* const prhs[])
{
    TreeArraysCheck check(prhs);
    // Must come before the loop, since it sets the node count and everything checkNode reads.
    check.checkInputs();
    for (std::size_t n = 0; n < check.nNodes_; ++n) check.checkNode(n);
}

// Keeps only the pointer to the argument array, so the object must not outlive it.
TreeArraysCheck::TreeArraysCheck(const qzArray* const prhs[]) : in_(prhs) {}

void TreeArraysCheck::badClass(std::size_t input, const std::string& whatItMustBe) const
{
    raiseBadClass(input, whatItMustBe);
}

void TreeArraysCheck::badArray(std::size_t input, std::size_t n, const std::string& whatIsWrong) const
{
    raiseBadArray(input, n, whatIsWrong);
}

// In input order, except that the children come before the arrays with one
// element per node, so that their lengths can be checked.
void TreeArraysCheck::checkInputs()
{
    // The predictor count is needed further down for the length of isCategorical.
    nPredictors_ = checkX(in_[inX]);
    checkSubtreePruneLevels(in_[inSubtreePruneLevels]);
    nNodes_ = checkChildren(in_[inChildren]);
    const std::string perNode = "it has fewer elements than the tree has nodes (" + countText(nNodes_) + ")";
    checkNodePruneLevels(in_[inNodePruneLevels], nNodes_, perNode);
    categorical_ = checkIsCategorical(in_[inIsCategorical], nPredictors_);
    requireDouble(inCutVar, in_[inCutVar]);
    requireElements(inCutVar, in_[inCutVar], nNodes_, perNode);
    // Only the class is settled here. The length of cutPoint and the form of cutCategories wait
    // until a node needs them, so a tree without numeric splits passes with a short cutPoint.
    cutClass_ = checkCutPointClass(in_[inCutPoint]);
    surrogatesOn_ = checkSurrogateInputs(in_, nNodes_, perNode);
    if (!qzIsNumeric(in_[inVerbose]) || qzIsEmpty(in_[inVerbose])) badClass(inVerbose, "a numeric scalar");
}

void TreeArraysCheck::checkNode(std::size_t n)
{
    // Messages and the children array number nodes from 1, while n counts from 0.
    const std::size_t node = n + 1;
    const double d = static_cast<double>(nPredictors_);
    const double c = qzGetDoubles(in_[inCutVar])[n];
    if (!truncatesInto(c, 0.0, d))
        badArray(inCutVar, node,
                 "the split predictor " + numberText(c) + " has a whole part that is neither 0 (a leaf) nor in 1 to " +
                     countText(nPredictors_));
    // The range check above makes this conversion well defined: c is finite and its whole part is
    // at most the predictor count.
    const std::size_t p = static_cast<std::size_t>(std::trunc(c));
    // A leaf ends here; its children, cut and surrogate entries are not examined.
    if (p == 0) return;

    const double* children = qzGetDoubles(in_[inChildren]);
    const double m = static_cast<double>(nNodes_);
    for (int side = 0; side < 2; ++side) {
        const double child = children[2 * n + side];
        // A child must have a higher number than its parent, so a walk down the tree moves forward
        // and cannot circle. In a tree of 5 nodes, node 1 may have children 2 to 5, and node 5
        // cannot split because 6 to 5 is an empty range.
        if (!isWholeIn(child, static_cast<double>(node) + 1.0, m))
            badArray(inChildren, node,
                     std::string(side == 0 ? "the left" : "the right") + " child " + numberText(child) +
                         " is not a whole number in " + countText(node + 1) + " to " + countText(nNodes_));
    }

    // Predictor p is element p - 1 of the mask. A categorical split needs its level lists, a
    // numeric one only its cut point.
    if (categorical_[p - 1]) {
        checkPrimaryCategories(n);
    } else if (!cutPointChecked_) {
        // The length is the same question for every node, so it is asked once, and an error names
        // the first node with a numeric split.
        if (qzGetNumberOfElements(in_[inCutPoint]) < nNodes_)
            badArray(inCutPoint, node, "it has fewer elements than the tree has nodes (" + countText(nNodes_) + ")");
        cutPointChecked_ = true;
    }

    if (surrogatesOn_) checkSurrogates(n);
}

void TreeArraysCheck::checkPrimaryCategories(std::size_t n)
{
    const qzArray* cats = in_[inCutCategories];
    // The form of the whole cell array is checked at the first categorical split only; the lists
    // are checked for each such node.
    if (!cutCategoriesChecked_) {
        if (qzGetClassID(cats) != qzCELL_CLASS) badClass(inCutCategories, "a cell array");
        // The right lists are read from the second column, which starts
        // right after one row per node: another row count misplaces them.
        if (qzGetM(cats) != nNodes_ || qzGetNumberOfElements(cats) < 2 * nNodes_)
            badArray(inCutCategories, n + 1,
                     "it must be a " + countText(nNodes_) + " x 2 cell array (one row per node)");
        cutCategoriesChecked_ = true;
    }
    // Cells lie column by column: with 5 nodes, n = 2 has its left levels in cell 2 and its right
    // levels in cell 7.
    const qzArray* left = qzGetCell(cats, n);
    const qzArray* right = qzGetCell(cats, nNodes_ + n);
    // Class and null are checked for both lists before checkLevelLists reads their values.
    checkLevelArray(inCutCategories, n, left, "the left levels");
    checkLevelArray(inCutCategories, n, right, "the right levels");
    checkLevelLists(inCutCategories, n, left, right, "");
}

// The routing finds a level by bisection, so each list must be ascending; a
// categorical split sends levels both ways, and no level both ways at once.
void TreeArraysCheck::checkLevelLists(std::size_t input, std::size_t n, const qzArray* left, const qzArray* right,
                                      const std::string& ofWhat) const
{
    const std::vector<double> l = levelValues(left);
    const std::vector<double> r = levelValues(right);
    for (int side = 0; side < 2; ++side) {
        const std::string which = std::string(side == 0 ? "the left" : "the right") + " levels" + ofWhat;
        const std::vector<double>& v = side == 0 ? l : r;
        if (v.empty()) badArray(input, n + 1, which + " are empty: a categorical split sends levels both ways");
        const std::string fault = orderFault(v);
        if (!fault.empty()) badArray(input, n + 1, which + " " + fault);
    }
    // Walks both lists once, always advancing past the smaller level. Left 1, 4 and right 2, 4
    // pass over 1, then 2, and meet at 4, which is reported. This needs the ascending, NaN-free
    // lists established above: NaN would end up in the last branch as if it were a shared level.
    std::size_t i = 0, j = 0;
    while (i < l.size() && j < r.size()) {
        if (l[i] < r[j]) {
            ++i;
        } else if (r[j] < l[i]) {
            ++j;
        } else {
            badArray(input, n + 1,
                     "the level " + numberText(l[i]) + " is in both the left and the right levels" + ofWhat);
        }
    }
}

void TreeArraysCheck::checkLevelArray(std::size_t input, std::size_t n, const qzArray* levels,
                                      const std::string& which) const
{
    // The null test comes first because a cell may hold no array. cutClass_ has been set by
    // checkInputs.
    if (levels == nullptr || qzGetClassID(levels) != cutClass_)
        badArray(input, n + 1, which + " must be an array of class " + className(cutClass_) + " like cutPoint");
    // The routing counts levels in 32 bits.
    if (qzGetNumberOfElements(levels) > maxUnsigned)
        badArray(input, n + 1, which + " have more than " + countText(maxUnsigned) + " elements");
}

// Element n of a surrogate input: of the class that input holds (`which`
// says it in words) and, except for surrogateCutVar itself, with as many
// elements as the node has surrogates (k).
const qzArray* TreeArraysCheck::cellOf(std::size_t input, std::size_t n, std::size_t k, const std::string& which) const
{
    const qzArray* entry = qzGetCell(in_[input], n);
    // The levels are cells, the cut points share the class of cutPoint, and the predictor numbers
    // and flips are double.
    const unsigned wanted = input == inSurrogateCutCategories ? qzCELL_CLASS
                            : input == inSurrogateCutPoint    ? cutClass_
                                                              : qzDOUBLE_CLASS;
    if (entry == nullptr || qzGetClassID(entry) != wanted) badArray(input, n + 1, "the node's entry must be " + which);
    // surrogateCutVar is exempt because its own length defines k; its caller passes 0 there.
    if (input != inSurrogateCutVar && qzGetNumberOfElements(entry) != k)
        badArray(input, n + 1,
                 "the node's entry must have " + countText(k) +
                     " elements, one per surrogate in surrogateCutVar, but has " +
                     countText(qzGetNumberOfElements(entry)));
    return entry;
}

void TreeArraysCheck::checkSurrogates(std::size_t n)
{
    const std::size_t node = n + 1;
    const qzArray* vars = cellOf(inSurrogateCutVar, n, 0, "a double array");
    const std::size_t k = qzGetNumberOfElements(vars);
    // A node without surrogates is done; its entries in the other three inputs are not looked at.
    if (k == 0) return;

    const double* v = qzGetDoubles(vars);
    const double d = static_cast<double>(nPredictors_);
    for (std::size_t i = 0; i < k; ++i) {
        // The range starts at 1, unlike that of cutVar, because a surrogate has no leaf value: 0.5
        // is refused here.
        if (!truncatesInto(v[i], 1.0, d))
            badArray(inSurrogateCutVar, node,
                     "surrogate " + countText(i + 1) + " has the predictor " + numberText(v[i]) +
                         ", whose whole part is not in 1 to " + countText(nPredictors_));
    }

    // Called for their checks alone; the entries returned for flips and cut points are not used.
    cellOf(inSurrogateCutFlip, n, k, "a double array");
    cellOf(inSurrogateCutPoint, n, k, "an array of class " + className(cutClass_) + " like cutPoint");
    const qzArray* levelSets = cellOf(inSurrogateCutCategories, n, k, "a cell array");
    for (std::size_t i = 0; i < k; ++i) {
        // The loop above has checked every number: 2.7 gives predictor 2, element 1 of the mask.
        const std::size_t p = static_cast<std::size_t>(std::trunc(v[i]));
        // For a numeric surrogate, the cell with level lists may hold anything, even nothing.
        if (!categorical_[p - 1]) continue;
        const qzArray* pair = qzGetCell(levelSets, i);
        // Must precede the reads of cells 0 and 1 below, which hold the left and the right levels.
        if (pair == nullptr || qzGetClassID(pair) != qzCELL_CLASS || qzGetNumberOfElements(pair) != 2)
            badArray(inSurrogateCutCategories, node,
                     "surrogate " + countText(i + 1) + " is categorical, so its entry must be a 1 x 2 cell");
        const std::string ofSurrogate = " of surrogate " + countText(i + 1);
        checkLevelArray(inSurrogateCutCategories, n, qzGetCell(pair, 0), "the left levels" + ofSurrogate);
        checkLevelArray(inSurrogateCutCategories, n, qzGetCell(pair, 1), "the right levels" + ofSurrogate);
        checkLevelLists(inSurrogateCutCategories, n, qzGetCell(pair, 0), qzGetCell(pair, 1), ofSurrogate);
    }
}

} // namespace zezirodatree
