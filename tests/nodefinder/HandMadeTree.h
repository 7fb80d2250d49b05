// Hand-made tree arrays in the layout sorvane writes, and keldup's 13 inputs
// built from them, for the node finder's tests.
#pragma once

#include "calvora/host_api.h"
#include "nodefinder/KeldupInput.h"

#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

namespace handmade {

using calvora::ArrayPtr;

inline double nan() { return std::numeric_limits<double>::quiet_NaN(); }
inline double inf() { return std::numeric_limits<double>::infinity(); }

// keldup's input positions, as keldup itself reads them.
using zezirodatree::inChildren, zezirodatree::inCutCategories, zezirodatree::inCutPoint, zezirodatree::inCutVar,
    zezirodatree::inIsCategorical, zezirodatree::inNodePruneLevels, zezirodatree::inSubtreePruneLevels,
    zezirodatree::inSurrogateCutCategories, zezirodatree::inSurrogateCutFlip, zezirodatree::inSurrogateCutPoint,
    zezirodatree::inSurrogateCutVar, zezirodatree::inVerbose, zezirodatree::inX, zezirodatree::nKeldupInputs;

// A surrogate split: numeric when both level lists are empty.
struct SurrogateSpec {
    double predictor;
    double flip;
    double cut;
    std::vector<double> left;
    std::vector<double> right;
};

// One node; a leaf unless cutVar is set. Numeric split when both level
// lists are empty.
struct NodeSpec {
    double cutVar = 0;
    double leftChild = 0;
    double rightChild = 0;
    double cutPoint = nan();
    std::vector<double> leftLevels;
    std::vector<double> rightLevels;
    std::vector<SurrogateSpec> surrogates;
    double pruneLevel = 0;
};

// A numeric split of node (1-based children).
inline NodeSpec numericNode(double predictor, double cut, double left, double right,
                            std::vector<SurrogateSpec> surrogates = {}, double pruneLevel = 0)
{
    NodeSpec n;
    n.cutVar = predictor;
    n.cutPoint = cut;
    n.leftChild = left;
    n.rightChild = right;
    n.surrogates = std::move(surrogates);
    n.pruneLevel = pruneLevel;
    return n;
}

inline NodeSpec nominalNode(double predictor, std::vector<double> leftLevels, std::vector<double> rightLevels,
                            double left, double right, std::vector<SurrogateSpec> surrogates = {},
                            double pruneLevel = 0)
{
    NodeSpec n;
    n.cutVar = predictor;
    n.leftLevels = std::move(leftLevels);
    n.rightLevels = std::move(rightLevels);
    n.leftChild = left;
    n.rightChild = right;
    n.surrogates = std::move(surrogates);
    n.pruneLevel = pruneLevel;
    return n;
}

inline NodeSpec leaf(double pruneLevel = 0)
{
    NodeSpec n;
    n.pruneLevel = pruneLevel;
    return n;
}

// 1 x n of class T, 0 x 0 when empty.
template <class T> ArrayPtr typedRow(const std::vector<double>& values)
{
    if (std::is_same<T, float>::value) return calvora::makeSingleRow(std::vector<float>(values.begin(), values.end()));
    return calvora::makeDoubleRow(values);
}

template <class T> ArrayPtr typedColumn(const std::vector<double>& values)
{
    if (std::is_same<T, float>::value)
        return calvora::makeSingleColumn(std::vector<float>(values.begin(), values.end()));
    return calvora::makeDoubleColumn(values);
}

// N x D matrix of class X from observations given row by row.
template <class X> ArrayPtr observations(const std::vector<std::vector<double>>& rows, std::size_t nPredictors)
{
    std::vector<double> data(rows.size() * nPredictors);
    for (std::size_t r = 0; r < rows.size(); ++r)
        for (std::size_t p = 0; p < nPredictors; ++p) data[p * rows.size() + r] = rows[r][p];
    if (std::is_same<X, float>::value)
        return calvora::makeSingleMatrix(rows.size(), nPredictors, std::vector<float>(data.begin(), data.end()));
    return calvora::makeDoubleMatrix(rows.size(), nPredictors, data);
}

// keldup's 13 inputs; any of them can be replaced to damage the tree.
struct KeldupInputs {
    std::vector<ArrayPtr> arrays;

    std::vector<const qzArray*> pointers() const
    {
        std::vector<const qzArray*> p;
        for (const ArrayPtr& a : arrays) p.push_back(a.get());
        return p;
    }
    const qzArray* operator[](std::size_t i) const { return arrays[i].get(); }
    void set(std::size_t i, ArrayPtr a) { arrays[i] = std::move(a); }
};

struct TreeSpec {
    std::vector<NodeSpec> nodes;
    std::vector<bool> isCategorical;
    bool surrogates = false;
    bool pruning = false;
};

// The tree arrays as sorvane writes them, with cut points and level values of
// class T, plus X, the levels and the trace level.
template <class T>
KeldupInputs makeInputs(const TreeSpec& tree, ArrayPtr x, const std::vector<double>& subtreeLevels, double verbose = 0)
{
    const std::size_t m = tree.nodes.size();
    KeldupInputs in;
    in.arrays.resize(nKeldupInputs);
    in.set(inX, std::move(x));
    in.set(inSubtreePruneLevels, calvora::makeDoubleRow(subtreeLevels));

    std::vector<double> children, cutVar, cutPoint, levels;
    std::vector<ArrayPtr> cats(2 * m);
    for (std::size_t n = 0; n < m; ++n) {
        const NodeSpec& node = tree.nodes[n];
        children.push_back(node.leftChild);
        children.push_back(node.rightChild);
        cutVar.push_back(node.cutVar);
        cutPoint.push_back(node.cutPoint);
        levels.push_back(node.pruneLevel);
        cats[n] = typedRow<T>(node.leftLevels);
        cats[m + n] = typedRow<T>(node.rightLevels);
    }
    in.set(inNodePruneLevels, tree.pruning ? calvora::makeDoubleColumn(levels) : calvora::makeEmptyDouble());
    in.set(inChildren, calvora::makeDoubleMatrix(2, m, children));
    in.set(inIsCategorical, calvora::makeLogicalRow(tree.isCategorical));
    in.set(inCutVar, calvora::makeDoubleColumn(cutVar));
    in.set(inCutPoint, typedColumn<T>(cutPoint));
    in.set(inCutCategories, calvora::makeCell(m, 2, std::move(cats)));

    if (!tree.surrogates) {
        for (std::size_t i : {inSurrogateCutFlip, inSurrogateCutVar, inSurrogateCutPoint, inSurrogateCutCategories})
            in.set(i, calvora::makeCell(0, 0, {}));
    } else {
        std::vector<ArrayPtr> flips, vars, points, sets;
        for (const NodeSpec& node : tree.nodes) {
            std::vector<double> flip, var, point;
            std::vector<ArrayPtr> entries;
            for (const SurrogateSpec& s : node.surrogates) {
                flip.push_back(s.flip);
                var.push_back(s.predictor);
                point.push_back(s.cut);
                if (s.left.empty() && s.right.empty()) {
                    entries.push_back(calvora::makeString(""));
                } else {
                    std::vector<ArrayPtr> pair;
                    pair.push_back(typedRow<T>(s.left));
                    pair.push_back(typedRow<T>(s.right));
                    entries.push_back(calvora::makeCell(1, 2, std::move(pair)));
                }
            }
            const std::size_t k = node.surrogates.size();
            flips.push_back(calvora::makeDoubleRow(flip));
            vars.push_back(calvora::makeDoubleRow(var));
            points.push_back(typedRow<T>(point));
            sets.push_back(calvora::makeCell(k > 0 ? 1 : 0, k, std::move(entries)));
        }
        in.set(inSurrogateCutFlip, calvora::makeCell(m, 1, std::move(flips)));
        in.set(inSurrogateCutVar, calvora::makeCell(m, 1, std::move(vars)));
        in.set(inSurrogateCutPoint, calvora::makeCell(m, 1, std::move(points)));
        in.set(inSurrogateCutCategories, calvora::makeCell(m, 1, std::move(sets)));
    }
    in.set(inVerbose, calvora::makeDoubleScalar(verbose));
    return in;
}

// A tree of five nodes over three predictors (2 categorical) with surrogates
// of both kinds:
//   node 1: x1 < 2.5 left (node 2) else right (node 3);
//           surrogates x3 with flip -1 at 10 (above 10 goes left), then
//           x2 levels {1} left, {2, 3} right
//   node 2: leaf
//   node 3: x2 levels {1, 3} left (node 4), {2} right (node 5);
//           surrogate x1 at 4 (below goes left)
//   nodes 4, 5: leaves
// Prune levels 2, 0, 1, 0, 0: subtree level 1 cuts node 3, level 2 the root.
inline TreeSpec sampleTree()
{
    TreeSpec t;
    t.nodes = {numericNode(1, 2.5, 2, 3, {{3, -1, 10, {}, {}}, {2, 0, nan(), {1}, {2, 3}}}, 2), leaf(),
               nominalNode(2, {1, 3}, {2}, 4, 5, {{1, 1, 4, {}, {}}}, 1), leaf(), leaf()};
    t.isCategorical = {false, true, false};
    t.surrogates = true;
    t.pruning = true;
    return t;
}

} // namespace handmade
