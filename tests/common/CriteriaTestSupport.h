// Shared pieces of the criteria tests: the four element-type pairs and small
// builders of row lists and cost matrices.
#pragma once

#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/MSE.h"
#include "engine/criteria/MatrixView.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"
#include "engine/criteria/responseCenter.h"
#include "engine/criteria/weightedMean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

namespace zt_test {

// A = element type of the response, B = element type of the weights.
template <class A_, class B_> struct ElementTypes {
    using A = A_;
    using B = B_;
};

using ResponseWeightTypes = ::testing::Types<ElementTypes<float, float>, ElementTypes<float, double>,
                                             ElementTypes<double, float>, ElementTypes<double, double>>;

// Names the instance in test output: "float_double" for <A = float, B = double>.
struct ResponseWeightNames {
    template <class T> static std::string GetName(int)
    {
        return std::string(name(typename T::A())) + "_" + name(typename T::B());
    }
    static const char* name(float) { return "float"; }
    static const char* name(double) { return "double"; }
};

inline zezirodatree::RowList rowList(std::initializer_list<unsigned> rows) { return zezirodatree::RowList(rows); }

// Rows 0 to n - 1 in order.
inline zezirodatree::RowList allRows(unsigned n)
{
    zezirodatree::RowList r(n);
    for (unsigned i = 0; i < n; ++i) r[i] = i;
    return r;
}

template <class T> std::vector<T> vectorOf(const std::vector<double>& values)
{
    std::vector<T> v;
    for (const double x : values) v.push_back(static_cast<T>(x));
    return v;
}

template <class T> std::vector<T> vectorOf(std::initializer_list<double> values)
{
    return vectorOf<T>(std::vector<double>(values));
}

// A square cost matrix given row by row, stored column-major as the host
// stores it; the view borrows `data`.
template <class B> struct CostMatrix {
    std::vector<B> data;
    unsigned n = 0;

    CostMatrix(std::initializer_list<std::initializer_list<double>> rows)
    {
        n = static_cast<unsigned>(rows.size());
        data.assign(static_cast<std::size_t>(n) * n, B(0));
        unsigned i = 0;
        for (const auto& row : rows) {
            unsigned j = 0;
            for (const double c : row) data[static_cast<std::size_t>(n) * j++ + i] = static_cast<B>(c);
            ++i;
        }
    }

    // The oracle tests' n x n matrix: zero on the diagonal, and
    // 1 + (a i + b j) mod 3 off it, unequal enough that a criterion which
    // ignored the costs would pick other splits.
    CostMatrix(unsigned classes, unsigned a, unsigned b) : n(classes)
    {
        data.assign(static_cast<std::size_t>(n) * n, B(0));
        for (unsigned i = 0; i < n; ++i)
            for (unsigned j = 0; j < n; ++j)
                data[static_cast<std::size_t>(n) * j + i] = i == j ? B(0) : static_cast<B>(1 + (a * i + b * j) % 3);
    }

    zezirodatree::MatrixView<B> view() const { return zezirodatree::MatrixView<B>{data.data(), n, n}; }
};

// Equal as numbers, NaN matching NaN.
template <class T>::testing::AssertionResult sameValue(T actual, T expected)
{
    if ((std::isnan(actual) && std::isnan(expected)) || actual == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << ::testing::PrintToString(actual) << ", expected "
                                         << ::testing::PrintToString(expected);
}

// The centre of a regression column's sums for a node of these rows, as the
// node's statistics take it.
template <class A, class B> B nodeCenter(const A* y, const B* w, zezirodatree::RowRange rows)
{
    B sumW = B(0), sumWY = B(0);
    for (const unsigned r : rows) {
        sumW += w[r];
        sumWY += static_cast<B>(y[r]) * w[r];
    }
    const B mean = zezirodatree::weightedMean(y, w, rows, sumW, sumWY);
    const B risk = zezirodatree::MSE<A, B>().parent(y, w, zezirodatree::RowList(rows.begin(), rows.end()));
    return zezirodatree::responseCenter(mean, risk, sumW);
}

// The smaller kid's share of the node (the surrogate search's minP) for a
// split of the node into `kids`, as the node forms it.
template <class Y, class W>
W smallerKidShare(const zezirodatree::SplitTask<Y, W>& task, unsigned nClasses, const Y* y, const W* w,
                  const zezirodatree::KidRows& kids, W nodeProbability)
{
    W pL = W(0);
    W pR = W(0);
    zezirodatree::withTask(task, [&](const auto& t) {
        const auto p = t.sideProbabilities(nClasses, y, w, kids.first, kids.second);
        pL = p.first;
        pR = p.second;
    });
    return (pL <= pR ? pL : pR) / nodeProbability;
}

} // namespace zt_test
