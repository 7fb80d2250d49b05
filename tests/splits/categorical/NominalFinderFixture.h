// Shared pieces of the nominal split finder tests: level-group tables built
// from a short list of rows with a small reference grouping of their own, a
// criterion whose values the test chooses, and a scorer of one division that
// the oracles use.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "splits/categorical/ClassificationNominalSplitFinder.h"

#include "common/CriteriaTestSupport.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace zt_test {

// One present row of a categorical predictor at a node.
struct NominalRow {
    double level;
    unsigned cls;
    double weight;
};

// The worked example of three classes. Grouped: 0 = {1} (class weights
// 1, 2, 0), 1 = {5} (1, 0, 1), 2 = {3} (3, 0, 0), 3 = {2, 4} (0, 0, 4);
// orders: class 0 2 1 0, class 1 0, class 2 3 1.
inline const std::vector<NominalRow> kThreeClasses = {{1, 0, 1}, {1, 1, 2}, {2, 2, 1}, {2, 2, 1},
                                                      {3, 0, 3}, {4, 2, 2}, {5, 0, 1}, {5, 2, 1}};

// The level-group tables of one column, as the column hands them to the
// finder, plus the uncorrected class weights of its present rows.
template <class W> struct LevelGroupTables {
    unsigned nClasses = 0;
    zezirodatree::GroupTable<unsigned> counts; // group x class
    zezirodatree::GroupTable<W> weights;       // group x class, uncorrected
    zezirodatree::GroupTable<unsigned> orders; // per class, the groups that hold it
    std::vector<std::vector<double>> levels;   // level values of each group
    std::vector<W> parent;                     // class weights of all rows

    unsigned nGroups() const { return static_cast<unsigned>(counts.size()); }
    unsigned groupSize(unsigned g) const
    {
        unsigned n = 0;
        for (unsigned c : counts[g]) n += c;
        return n;
    }
    unsigned nObservations() const
    {
        unsigned n = 0;
        for (unsigned g = 0; g < nGroups(); ++g) n += groupSize(g);
        return n;
    }
};

// Groups the rows as a classification column does: a level whose rows are all
// of one class joins that class's single group; every other level is a group
// of its own. Mixed groups come first, by ascending level; then one group per
// class that has single-class levels, by class. Each class's order holds the
// groups with rows of that class, by descending share of the class, then by
// descending weight of the class; groups tied on both keep their number order
// (the column leaves that order open).
template <class W> LevelGroupTables<W> groupRows(std::vector<NominalRow> rows, unsigned nClasses)
{
    LevelGroupTables<W> t;
    t.nClasses = nClasses;
    // The column's present rows come sorted by value; equal values keep their order.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const NominalRow& a, const NominalRow& b) { return a.level < b.level; });
    t.parent.assign(nClasses, W(0));
    for (const NominalRow& r : rows) t.parent[r.cls] = t.parent[r.cls] + static_cast<W>(r.weight);

    std::vector<std::vector<double>> singleLevels(nClasses);
    std::vector<unsigned> singleCounts(nClasses, 0u);
    std::vector<W> singleWeights(nClasses, W(0));
    for (std::size_t i = 0; i < rows.size();) {
        std::size_t end = i;
        std::vector<unsigned> c(nClasses, 0u);
        std::vector<W> s(nClasses, W(0));
        for (; end < rows.size() && rows[end].level == rows[i].level; ++end) {
            ++c[rows[end].cls];
            s[rows[end].cls] = s[rows[end].cls] + static_cast<W>(rows[end].weight);
        }
        unsigned present = 0;
        unsigned only = 0;
        for (unsigned k = 0; k < nClasses; ++k)
            if (c[k] > 0) {
                ++present;
                only = k;
            }
        if (present == 1) {
            singleLevels[only].push_back(rows[i].level);
            singleCounts[only] += c[only];
            singleWeights[only] = singleWeights[only] + s[only];
        } else {
            t.levels.push_back({rows[i].level});
            t.counts.push_back(c);
            t.weights.push_back(s);
        }
        i = end;
    }
    for (unsigned k = 0; k < nClasses; ++k) {
        if (singleCounts[k] == 0) continue;
        t.levels.push_back(singleLevels[k]);
        std::vector<unsigned> c(nClasses, 0u);
        std::vector<W> s(nClasses, W(0));
        c[k] = singleCounts[k];
        s[k] = singleWeights[k];
        t.counts.push_back(c);
        t.weights.push_back(s);
    }

    const unsigned nGroups = t.nGroups();
    std::vector<std::vector<W>> share(nGroups, std::vector<W>(nClasses, W(0)));
    for (unsigned g = 0; g < nGroups; ++g) {
        W total = W(0);
        for (unsigned k = 0; k < nClasses; ++k) total = total + t.weights[g][k];
        for (unsigned k = 0; k < nClasses; ++k) share[g][k] = t.weights[g][k] / total;
    }
    t.orders.assign(nClasses, {});
    for (unsigned k = 0; k < nClasses; ++k) {
        std::vector<unsigned>& order = t.orders[k];
        for (unsigned g = 0; g < nGroups; ++g)
            if (t.counts[g][k] > 0) order.push_back(g);
        // A NaN share (a group of zero weight) compares with nothing: the
        // weight decides.
        std::stable_sort(order.begin(), order.end(), [&](unsigned a, unsigned b) {
            if (share[a][k] > share[b][k]) return true;
            if (share[b][k] > share[a][k]) return false;
            return t.weights[a][k] > t.weights[b][k];
        });
    }
    return t;
}

// Tables given group by group (counts and weights, group x class) and class
// order by class order, for cases that need orders of their own.
template <class W>
LevelGroupTables<W> explicitTables(const std::vector<std::vector<unsigned>>& counts,
                                   const std::vector<std::vector<double>>& weights,
                                   const std::vector<std::vector<unsigned>>& orders)
{
    LevelGroupTables<W> t;
    t.nClasses = counts.empty() ? 0u : static_cast<unsigned>(counts[0].size());
    t.parent.assign(t.nClasses, W(0));
    for (std::size_t g = 0; g < counts.size(); ++g) {
        t.counts.push_back(counts[g]);
        t.weights.push_back(vectorOf<W>(weights[g]));
        t.levels.push_back({static_cast<double>(g)});
        for (unsigned k = 0; k < t.nClasses; ++k) t.parent[k] = t.parent[k] + t.weights[g][k];
    }
    for (const auto& o : orders) t.orders.push_back(o);
    return t;
}

template <class Y, class W> using CriterionPtr = std::unique_ptr<zezirodatree::ClassificationSplitCriterion<Y, W>>;

// A criterion of the growing request by name, with an optional cost matrix.
template <class Y, class W>
CriterionPtr<Y, W> makeCriterion(const std::string& name, const CostMatrix<W>* cost = nullptr)
{
    const zezirodatree::MatrixView<W> view = cost ? cost->view() : zezirodatree::MatrixView<W>{nullptr, 0, 0};
    auto pair = zezirodatree::SplitCriteriaFactory::make<Y, W>(name, cost ? &view : nullptr, "", "");
    return CriterionPtr<Y, W>(pair.first);
}

// A criterion whose split values the test chooses: computed from the
// (corrected) class weights of the two sides, or given in call order (0 once
// they run out). It remembers every pair it was asked about.
template <class Y, class W> struct ScriptedCriterion : zezirodatree::ClassificationSplitCriterion<Y, W> {
    using Rule = std::function<double(const std::vector<W>& left, const std::vector<W>& right)>;
    explicit ScriptedCriterion(Rule r) : rule(std::move(r)) {}
    explicit ScriptedCriterion(std::vector<double> inCallOrder) : values(std::move(inCallOrder)) {}

    W parent(const std::vector<W>&) const override { return W(0); }
    W kids(const std::vector<W>& left, const std::vector<W>& right) const override
    {
        calls.push_back({left, right});
        if (rule) return static_cast<W>(rule(left, right));
        const std::size_t i = calls.size() - 1;
        return static_cast<W>(i < values.size() ? values[i] : 0.0);
    }

    Rule rule;
    std::vector<double> values;
    mutable std::vector<std::pair<std::vector<W>, std::vector<W>>> calls;
};

template <class W> W sumOf(const std::vector<W>& v)
{
    W s = W(0);
    for (const W x : v) s = s + x;
    return s;
}

template <class W> struct Scored {
    bool valid = false;
    W crit = std::numeric_limits<W>::max();
};

// One division judged as every finder judges it: left class weights summed
// over `left` in the order given, corrected; right = corrected parent minus
// left; valid with at least minLeaf observations and a positive weight sum on
// each side.
template <class Y, class W>
Scored<W> scoreDivision(const LevelGroupTables<W>& t, const zezirodatree::ClassificationSplitCriterion<Y, W>& crit,
                        unsigned minLeaf, const std::vector<unsigned>& left)
{
    const unsigned K = t.nClasses;
    std::vector<W> parent(K, W(0));
    crit.correctProbabilities(t.parent, parent);
    std::vector<W> l(K, W(0));
    unsigned nLeft = 0;
    for (const unsigned g : left) {
        nLeft += t.groupSize(g);
        for (unsigned k = 0; k < K; ++k) l[k] = l[k] + t.weights[g][k];
    }
    std::vector<W> corrected(K, W(0));
    crit.correctProbabilities(l, corrected);
    std::vector<W> r(K, W(0));
    for (unsigned k = 0; k < K; ++k) r[k] = parent[k] - corrected[k];
    Scored<W> s;
    const unsigned nRight = t.nObservations() - nLeft;
    if (nLeft < minLeaf || nRight < minLeaf) return s;
    if (!(sumOf(corrected) > W(0)) || !(sumOf(r) > W(0))) return s;
    s.valid = true;
    s.crit = crit.kids(corrected, r);
    return s;
}

// The groups 0 .. L-1 that are not in `left`, ascending.
inline std::vector<unsigned> complementOf(const std::vector<unsigned>& left, unsigned nGroups)
{
    std::vector<unsigned> right;
    for (unsigned g = 0; g < nGroups; ++g)
        if (std::find(left.begin(), left.end(), g) == left.end()) right.push_back(g);
    return right;
}

} // namespace zt_test
