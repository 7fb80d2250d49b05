// What a column does according to the kind of its predictor, numeric or
// categorical: the candidates of its split and their search, the rows each
// side of a split takes, and the parts of the surrogate search that differ.
// A column's kind is chosen when the column is made for a node; the column
// calls it for these steps and does the rest itself. Each kind holds the
// state that only it uses (a coded column's sums per value, the evaluator
// kept from search to search) and reads the column through its public
// members and steps alone.
#pragma once

#include "engine/criteria/BestCandidate.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class IndexedColumn;
template <class X, class Y, class W> class NumericColumnKind;
template <class X, class Y, class W> class NominalColumnKind;
template <class X, class Y, class W> class CodedColumnKind;
template <class X, class Y, class W> class CodedNumericKind;
template <class X, class Y, class W> class CodedNominalKind;

template <class X, class Y, class W> class ColumnKind {
public:
    using Column = IndexedColumn<X, Y, W>;

    // The node's split restricted to the rows present in this column: the
    // kids themselves or `own`, their probabilities and sizes.
    struct PresentSides {
        KidRows own;
        const KidRows* kids = nullptr;
        W pL = W(0);
        W pR = W(0);
        std::size_t nLeft = 0;
        std::size_t nRight = 0;
    };

    ColumnKind() = default;
    ColumnKind(const ColumnKind&) = delete;
    ColumnKind& operator=(const ColumnKind&) = delete;
    virtual ~ColumnKind() = default;

    // Forgets what the last node left (the column now serves another),
    // keeping the capacity of its tables.
    virtual void startNode() {}

    // The candidates of the split, built once (the column has at least
    // 2 x minLeaf present rows).
    virtual void divide(Column& c) = 0;
    virtual bool hasCandidates(const Column& c) const = 0;

    // The search's first step, before its checks: the present rows' share
    // of the node, when it waited for the search, and their class totals
    // (regression: their weight) into totals; their sum.
    virtual W prepareSearch(Column& c, std::vector<W>& totals);
    // The search's walk over the candidates (the column has at least
    // 2 x minLeaf present rows): each is listed in the trace's head (above
    // trace level 2) and, when the present rows carry weight, scored, the
    // smallest criterion into best (the largest finite W when none yields
    // one) and its candidate recorded. How many candidates there are. With
    // `divided` the walk is over the candidates divide() made (the steps
    // divide, findBestSplit); else it finds them as it scores them.
    virtual std::size_t walkCandidates(Column& c, const std::vector<W>& totals, bool weighted, bool divided,
                                       W& best) = 0;
    // Whether the search reads copies of the present rows' values.
    virtual bool readsCopies() const = 0;
    // Whether the last search found a single value among the present rows
    // (known of a coded predictor only).
    virtual bool constant() const { return false; }
    // The cut of the best split or of the surrogate: the midpoint between
    // the value at the division and the next value it can be separated from;
    // NaN when there is none.
    virtual X cutPoint(const Column& c, bool surrogate) const;

    virtual KidRows splitRows(const Column& c, bool surrogate) const = 0;

    virtual void presentSides(Column& c, const KidRows& kids, const KidMarks* marks, PresentSides& out) = 0;
    // The association of the column's best surrogate split, which it
    // records; it follows presentSides for the same kids.
    virtual W surrogateAssociation(Column& c, const KidRows& kids, const PresentSides& sides, W minP,
                                   const KidMarks* marks) = 0;
    // The rows the surrogate split routes (`routed`, in `own` or in place)
    // and how many go left; false when it routes none.
    virtual bool surrogateRouting(const Column& c, RowList& own, RowRange& routed, std::size_t& nLeft) const = 0;

protected:
    // The numeric kinds' step for one division, whose rows up to it are on
    // the evaluator's left side, offered to best as the candidate at `at`;
    // false once no later division can count (the right side has no weight
    // left).
    template <class Evaluator, class Where>
    static bool scoreDivision(Column& c, Evaluator& ev, BestCandidate<W, Where>& best, const Where& at);
    // The numeric kinds' head lines: the divisions found, as listed.
    static void traceDivisions(Column& c, std::size_t count, const std::string& list);

    // The numeric kinds' step for division i (value x) of a surrogate's
    // scan: a and b, the probabilities of the present rows up to it that
    // are in the split's left and right kids (pL and pR those of all its
    // present rows), give the association of each direction; one above best
    // and above 0 is kept and keep(direction) records the division.
    template <class Keep>
    static void scoreSurrogateDivision(Column& c, std::size_t i, double x, W a, W b, W pL, W pR, W minP, W& best,
                                       Keep&& keep);

    // A surrogate's routing from the rows it sends each way: `own` holds the
    // left ones, then the right ones.
    static bool routeAsLists(const KidRows& sides, RowList& own, RowRange& routed, std::size_t& nLeft)
    {
        own.reserve(sides.first.size() + sides.second.size());
        own.insert(own.end(), sides.first.begin(), sides.first.end());
        own.insert(own.end(), sides.second.begin(), sides.second.end());
        routed = own;
        nLeft = sides.first.size();
        return true;
    }

    // What one side's sums hold: the class weights, or the weight.
    static unsigned sumsPerSide(const ClassificationTask<Y, W>&, const Column& c);
    static unsigned sumsPerSide(const RegressionTask<Y, W>&, const Column&) { return 1; }
    // The probability of one side's sums: its class weights corrected and
    // added in class order, or its weight.
    W probabilityOf(const ClassificationTask<Y, W>& t, const Column& c, const W* sums);
    W probabilityOf(const RegressionTask<Y, W>&, const Column&, const W* sums) { return sums[0]; }

private:
    // probabilityOf's corrected class weights.
    std::vector<W> corrected_;
};

} // namespace zezirodatree
