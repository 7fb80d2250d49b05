// The 20 tree arrays that sorvane returns, made from the finished nodes in
// the order of the arrays (NodeOrder): one builder per array, each making a
// new host array. A numeric array of many nodes is filled in blocks side by
// side; host arrays are made, and cells set, on the calling thread only.
#pragma once

#include "engine/NodeColumn.h"
#include "engine/NodeOrder.h"
#include "engine/NodeRecords.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/CriterionDispatch.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/SplitTask.h"
#include "engine/makeHostRowVector.h"
#include "host/Assert.h"
#include "host/HostArray.h"
#include "host/HostTypes.h"
#include "host/forEachBlock.h"

#include "calvora/qz.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zezirodatree {

// Turns the per-store columns of node data into host arrays whose cells follow node numbers. A
// builder asks the order for a node's store and its index within that store, reads the value there
// and writes it at the node's number. Node-array builders differ mainly in the value they read, so
// most pass a column or a small function to the private helpers, which create the array, run the
// blocks and release the result to the caller. The surrogate builders share a helper that visits
// the nodes one after another and makes a cell for each. No builder changes the object, so they
// can be called in any order.
template <class X, class Y, class W> class TreeArrays {
public:
    using Records = NodeRecords<X, Y, W>;

    // The order, the task and the options must outlive the builders.
    TreeArrays(const NodeOrder<X, Y, W>& order, const SplitTask<Y, W>& task, unsigned nClasses, unsigned maxSurrogates)
        : order_(order), task_(task), nClasses_(nClasses), maxSurrogates_(maxSurrogates),
          nNodes_(static_cast<unsigned>(order.size()))
    {
    }

    // ---- Tree arrays of the nodes ----

    qzArray* children() const;
    qzArray* classCounts() const;
    qzArray* classProbabilities() const;
    qzArray* cutCategories() const;
    qzArray* cutPoint() const;
    qzArray* cutVar() const;
    qzArray* hasUnassignedMissing() const;
    qzArray* isBranch() const;
    qzArray* nodeFit() const;
    qzArray* nodeProbability() const;
    qzArray* nodeSize() const;
    qzArray* parent() const;
    qzArray* risk() const;
    qzArray* splitGain() const;

    // ---- Tree arrays of the surrogate splits ----

    qzArray* surrogateCutCategories() const;
    qzArray* surrogateCutFlip() const;
    qzArray* surrogateCutPoint() const;
    qzArray* surrogateCutVar() const;
    qzArray* surrogateGain() const;
    qzArray* surrogateVarAssociation() const;

private:
    // An array under construction; freed if a later creation fails.
    using Owned = HostArray;
    using Range = typename Records::Range;

    // A regression node's class count is its row count and its class
    // probability 1; the records keep neither.
    qzArray* classCountsOf(const ClassificationTask<Y, W>& task) const;
    qzArray* classCountsOf(const RegressionTask<Y, W>& task) const;
    qzArray* classProbabilitiesOf(const ClassificationTask<Y, W>& task) const;
    qzArray* classProbabilitiesOf(const RegressionTask<Y, W>& task) const;
    // K values per node, from the column of each node's store.
    template <class T> qzArray* perClassArray(const NodeColumn<T>& (Records::*column)() const) const;
    // The nNodes x 1 array of value(store, index) for every node, or of a
    // store's column as it is.
    template <class T, class F> qzArray* perNodeArray(F value) const;
    // T is deduced from the column here, so the host array takes the type the records store. The
    // overload above needs T spelled out, as a function's result type need not be the type wanted
    // in the array.
    template <class T> qzArray* perNodeArray(const NodeColumn<T>& (Records::*column)() const) const;
    // The 1 x nNodes array of value(node).
    template <class T, class F> qzArray* perNodeRow(F value) const;
    // fill(first, last) for the nodes numbered first .. last - 1, over
    // every node: in blocks side by side when there are many.
    template <class F> void forEachNode(F fill) const;
    // A cell per node: an empty cell without surrogates; `element` makes a
    // node's cell from its store and the range of its surrogate entries.
    template <class F> qzArray* perNodeSurrogates(F element) const;
    // A node's values of one surrogate column as a host row.
    template <class T> static qzArray* surrogateRow(const NodeColumn<T>& column, Range entries);

    const NodeOrder<X, Y, W>& order_;
    const SplitTask<Y, W>& task_;
    unsigned nClasses_;
    // Only a test against zero is made on this value; how many surrogates a node has comes from
    // its range of entries.
    unsigned maxSurrogates_;
    // Taken once from the order at construction, so it must be complete by then: every array is
    // sized by this count.
    unsigned nNodes_;
};

// A 2 x nNodes array, one column per node. Node 0 is never a left child, so a left number of 0
// marks a node without children and gives the pair 0, 0. Otherwise the right child is the node
// straight after the left one, and both numbers are shifted to count from 1: a left child 3 gives
// 4 and 5.
template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::children() const
{
    Owned a(qzCreateNumericMatrix(2, nNodes_, qzDOUBLE_CLASS, qzREAL));
    double* out = qzGetDoubles(a.get());
    forEachNode([&](unsigned first, unsigned last) {
        for (unsigned n = first; n < last; ++n) {
            const unsigned l = order_.left(n);
            // The index is widened before it is doubled, as 2 * n could wrap in unsigned for a
            // very large tree.
            out[2 * static_cast<std::size_t>(n)] = l == 0 ? 0.0 : static_cast<double>(l) + 1.0;
            out[2 * static_cast<std::size_t>(n) + 1] = l == 0 ? 0.0 : static_cast<double>(l) + 2.0;
        }
    });
    return a.release();
}

// The criterion is known only at run time. withTask hands over the task as its concrete type, and
// overload resolution then picks the classification or regression version of classCountsOf; a new
// kind of task needs an overload of its own.
template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::classCounts() const
{
    qzArray* out = nullptr;
    withTask(task_, [&](const auto& t) { out = classCountsOf(t); });
    return out;
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::classProbabilities() const
{
    qzArray* out = nullptr;
    withTask(task_, [&](const auto& t) { out = classProbabilitiesOf(t); });
    return out;
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::classCountsOf(const ClassificationTask<Y, W>&) const
{
    return perClassArray(&Records::classCounts);
}

// Shaped 1 x nNodes, the same layout as the classification array would have with a single class,
// so both kinds of tree give one column per node.
template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::classCountsOf(const RegressionTask<Y, W>&) const
{
    return perNodeRow<Y>([this](unsigned n) { return static_cast<Y>(order_.store(n).nObs()[order_.index(n)]); });
}

template <class X, class Y, class W>
qzArray* TreeArrays<X, Y, W>::classProbabilitiesOf(const ClassificationTask<Y, W>&) const
{
    return perClassArray(&Records::classProb);
}

template <class X, class Y, class W>
qzArray* TreeArrays<X, Y, W>::classProbabilitiesOf(const RegressionTask<Y, W>&) const
{
    // The probability is the same for each node, so neither the store nor the node number is
    // consulted.
    return perNodeRow<W>([](unsigned) { return W(1); });
}

// An nNodes x 2 cell: left categories in the first column, right ones in the second. This loop
// stays serial because each step makes host arrays and reuses the two vectors.
template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::cutCategories() const
{
    Owned cell(qzCreateCellMatrix(nNodes_, 2));
    const std::vector<X> none;
    std::vector<X> left;
    std::vector<X> right;
    for (unsigned n = 0; n < nNodes_; ++n) {
        const Records& r = order_.store(n);
        // A node's categorical data has its own numbering within the store, separate from the
        // node's index. A negative result means there is none, and both cells then get a row made
        // from the empty vector; left and right may still hold an earlier node's categories, so
        // they must not be used in that case.
        const std::int64_t i = r.categoricalOf(order_.index(n));
        if (i >= 0) r.categories(static_cast<std::size_t>(i), left, right);
        qzSetCell(cell.get(), n, makeHostRowVector(i >= 0 ? left : none));
        // Cells are numbered down the columns, so the second column starts at nNodes. With 5
        // nodes, node 2 fills cells 2 and 7.
        qzSetCell(cell.get(), static_cast<std::size_t>(nNodes_) + n, makeHostRowVector(i >= 0 ? right : none));
    }
    return cell.release();
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::cutPoint() const
{
    return perNodeArray(&Records::cutPoint);
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::cutVar() const
{
    // Shifts the stored predictor number to count from 1. The conversion comes first, so the
    // addition is done in double and cannot wrap in the column's own type.
    return perNodeArray<double>([](const Records& r, unsigned i) { return static_cast<double>(r.cutVar()[i]) + 1.0; });
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::hasUnassignedMissing() const
{
    Owned a(qzCreateLogicalMatrix(nNodes_, 1));
    qzLogical* out = qzGetLogicals(a.get());
    forEachNode([&](unsigned first, unsigned last) {
        // The comparison reduces whatever nonzero flag the column holds to a plain logical true.
        for (unsigned n = first; n < last; ++n) out[n] = order_.store(n).hasUnassignedMissing()[order_.index(n)] != 0;
    });
    return a.release();
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::isBranch() const
{
    Owned a(qzCreateLogicalMatrix(nNodes_, 1));
    qzLogical* out = qzGetLogicals(a.get());
    forEachNode([&](unsigned first, unsigned last) {
        // Uses the same mark as children(): a left child number of 0 means the node has no
        // children, so the two arrays agree.
        for (unsigned n = first; n < last; ++n) out[n] = order_.left(n) != 0;
    });
    return a.release();
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::nodeFit() const
{
    return perNodeArray(&Records::nodeFit);
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::nodeProbability() const
{
    return perNodeArray(&Records::nodeProb);
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::nodeSize() const
{
    return perNodeArray<double>([](const Records& r, unsigned i) { return static_cast<double>(r.nObs()[i]); });
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::parent() const
{
    Owned a(qzCreateNumericMatrix(nNodes_, 1, qzDOUBLE_CLASS, qzREAL));
    double* out = qzGetDoubles(a.get());
    forEachNode([&](unsigned first, unsigned last) {
        // Parent numbers are shifted by one like the child numbers, so both refer to nodes in the
        // same way: a parent 3 is given as 4.
        for (unsigned n = first; n < last; ++n) out[n] = static_cast<double>(order_.parent(n)) + 1.0;
    });
    return a.release();
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::risk() const { return perNodeArray(&Records::risk); }

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::splitGain() const
{
    return perNodeArray(&Records::gain);
}

// Each node's cell is a row with one entry per surrogate, and an entry with categories is itself a
// 1 x 2 cell of left and right. The two vectors are shared by all calls of the function, which is
// sound only because perNodeSurrogates calls it for one node at a time.
template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::surrogateCutCategories() const
{
    std::vector<X> left;
    std::vector<X> right;
    return perNodeSurrogates([&](const Records& r, Range entries) {
        // The range is half open: entries 5 to 8 give s = 3, and j = 0, 1, 2 read entries 5, 6 and
        // 7. An empty range makes a 0 x 0 cell rather than a 1 x 0 one.
        const std::size_t s = static_cast<std::size_t>(entries.second - entries.first);
        Owned nodeCell(qzCreateCellMatrix(s > 0 ? 1 : 0, s));
        for (std::size_t j = 0; j < s; ++j) {
            r.surrogateLevels(entries.first + j, left, right);
            // A surrogate lacking categories on either side gets an empty char array, so position
            // j still matches the same surrogate in the other surrogate arrays.
            if (left.empty() || right.empty()) {
                qzSetCell(nodeCell.get(), j, qzCreateCharArray(0, nullptr));
            } else {
                Owned pair(qzCreateCellMatrix(1, 2));
                qzSetCell(pair.get(), 0, makeHostRowVector(left));
                qzSetCell(pair.get(), 1, makeHostRowVector(right));
                // Releasing the pair hands it to the node's cell, which is from then on
                // responsible for it; until this point the pair is freed if making a row fails.
                qzSetCell(nodeCell.get(), j, pair.release());
            }
        }
        return nodeCell.release();
    });
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::surrogateCutFlip() const
{
    return perNodeSurrogates(
        [](const Records& r, Range entries) { return surrogateRow(r.surrogateDirections(), entries); });
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::surrogateCutPoint() const
{
    return perNodeSurrogates(
        [](const Records& r, Range entries) { return surrogateRow(r.surrogateCutPoints(), entries); });
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::surrogateCutVar() const
{
    return perNodeSurrogates([](const Records& r, Range entries) {
        std::vector<unsigned> numbers;
        r.surrogatePredictors().copyRange(entries.first, entries.second, numbers);
        // The numbers are a copy of the range, so the shift to count from 1 leaves the records
        // unchanged: 0 and 4 become 1 and 5.
        for (unsigned& p : numbers) p += 1;
        return makeHostRowVector(numbers);
    });
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::surrogateGain() const
{
    return perNodeSurrogates([](const Records& r, Range entries) { return surrogateRow(r.surrogateGains(), entries); });
}

template <class X, class Y, class W> qzArray* TreeArrays<X, Y, W>::surrogateVarAssociation() const
{
    return perNodeSurrogates(
        [](const Records& r, Range entries) { return surrogateRow(r.surrogateAssociations(), entries); });
}

template <class X, class Y, class W>
template <class T>
qzArray* TreeArrays<X, Y, W>::perClassArray(const NodeColumn<T>& (Records::*column)() const) const
{
    // The class ID is derived from T, which must stay so: the data pointer is cast to T below, and
    // a different element type would make the writes run at the wrong size.
    Owned a(qzCreateNumericMatrix(nClasses_, nNodes_, static_cast<qzClassID>(hostClassIdFor<T>()), qzREAL));
    T* out = static_cast<T*>(qzGetData(a.get()));
    const std::uint64_t K = nClasses_;
    forEachNode([&](unsigned first, unsigned last) {
        for (unsigned n = first; n < last; ++n) {
            const NodeColumn<T>& c = (order_.store(n).*column)();
            // A store keeps K values in a row for each of its nodes, and the output does the same
            // by node number. With K = 3, a node numbered 7 at index 2 of its store is read from
            // 6, 7 and 8 and written to 21, 22 and 23. K is 64 bits wide so that these products do
            // not wrap.
            const std::uint64_t at = K * order_.index(n);
            ZT_ASSERT(at + K <= c.size());
            for (std::uint64_t k = 0; k < K; ++k) out[K * n + k] = c[at + k];
        }
    });
    return a.release();
}

template <class X, class Y, class W>
template <class T, class F>
qzArray* TreeArrays<X, Y, W>::perNodeArray(F value) const
{
    Owned a(qzCreateNumericMatrix(nNodes_, 1, static_cast<qzClassID>(hostClassIdFor<T>()), qzREAL));
    T* out = static_cast<T*>(qzGetData(a.get()));
    forEachNode([&](unsigned first, unsigned last) {
        // The function may run on several threads at once, so it should only read the records.
        // Each call's result goes to a cell of its own, so the blocks need no locking.
        for (unsigned n = first; n < last; ++n) out[n] = value(order_.store(n), order_.index(n));
    });
    return a.release();
}

template <class X, class Y, class W>
template <class T>
qzArray* TreeArrays<X, Y, W>::perNodeArray(const NodeColumn<T>& (Records::*column)() const) const
{
    return perNodeArray<T>([column](const Records& r, unsigned i) { return (r.*column)()[i]; });
}

// Unlike perNodeArray, this passes the node number itself, leaving the function to look up the
// store if it needs one.
template <class X, class Y, class W> template <class T, class F> qzArray* TreeArrays<X, Y, W>::perNodeRow(F value) const
{
    Owned a(qzCreateNumericMatrix(1, nNodes_, static_cast<qzClassID>(hostClassIdFor<T>()), qzREAL));
    T* out = static_cast<T*>(qzGetData(a.get()));
    forEachNode([&](unsigned first, unsigned last) {
        for (unsigned n = first; n < last; ++n) out[n] = value(n);
    });
    return a.release();
}

// The function gets half-open ranges and must write only to the cells of its own nodes. Anything
// that creates a host array or sets a cell belongs outside it, before or after the pass.
template <class X, class Y, class W> template <class F> void TreeArrays<X, Y, W>::forEachNode(F fill) const
{
    // In the blocks of a pass over one list of rows: a block's nodes fit a
    // core's cache.
    forEachBlock(nNodes_, [&](std::size_t, std::size_t from, std::size_t to) {
        fill(static_cast<unsigned>(from), static_cast<unsigned>(to));
    });
}

template <class X, class Y, class W> template <class F> qzArray* TreeArrays<X, Y, W>::perNodeSurrogates(F element) const
{
    // With surrogates turned off the result is a 0 x 0 cell. That differs from a tree where they
    // are on but no node has one, which still gets nNodes cells.
    if (maxSurrogates_ == 0) return qzCreateCellMatrix(0, 0);
    Owned cell(qzCreateCellMatrix(nNodes_, 1));
    for (unsigned n = 0; n < nNodes_; ++n) {
        const Records& r = order_.store(n);
        const std::int64_t i = r.surrogatesOf(order_.index(n));
        // A negative number means the node has no surrogate data. The element function is still
        // called, with an empty range, so each builder settles the form of its own empty entry.
        const Range entries = i >= 0 ? r.surrogateEntries(static_cast<std::size_t>(i)) : Range(0, 0);
        qzSetCell(cell.get(), n, element(r, entries));
    }
    return cell.release();
}

template <class X, class Y, class W>
template <class T>
qzArray* TreeArrays<X, Y, W>::surrogateRow(const NodeColumn<T>& column, Range entries)
{
    std::vector<T> values;
    // Copies entries from first up to but not including second; equal bounds leave the vector
    // empty and the row is made from that.
    column.copyRange(entries.first, entries.second, values);
    return makeHostRowVector(values);
}

} // namespace zezirodatree
