// What a column does according to the kind of its predictor, numeric or
// categorical: the candidates of its split and their search, the rows each
// side of a split takes, and the parts of the surrogate search that differ.
// A column's kind is chosen once, when the column is made; the column calls
// it for these steps and does the rest itself.
#pragma once

#include "engine/criteria/KidMarks.h"
#include "engine/criteria/KidRows.h"
#include "engine/criteria/RowList.h"
#include "engine/criteria/RowRange.h"

#include <cstddef>
#include <string>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class IndexedColumn;
template <class X, class Y, class W> class NumericColumnKind;
template <class X, class Y, class W> class NominalColumnKind;
template <class X, class Y, class W> class CodedNumericKind;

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

    virtual ~ColumnKind() = default;

    // The candidates of the split, built once (the column has at least
    // 2 x minLeaf present rows).
    virtual void divide(Column& c) const = 0;
    virtual bool hasCandidates(const Column& c) const = 0;
    // The candidates, listed in the trace's head (above trace level 2).
    virtual void traceCandidates(Column& c) const = 0;
    // The smallest criterion over the candidates, the largest finite W when
    // none yields one; records the chosen candidate.
    virtual W bestCriterion(Column& c, const std::vector<W>& classTotals) const = 0;
    // divide and findBestSplit in one go: the node's search of the column.
    virtual void search(Column& c) const = 0;
    // Whether the search reads copies of the present rows' values.
    virtual bool readsCopies() const = 0;

    // The class totals of the present rows (regression: their weight) and
    // their sum.
    virtual W presentTotals(Column& c, std::vector<W>& totals) const;
    // The cut of the best split or of the surrogate: the midpoint between
    // the value at the division and the next value it can be separated from;
    // NaN when there is none.
    virtual X cutPoint(const Column& c, bool surrogate) const;

    virtual KidRows splitRows(const Column& c, bool surrogate) const = 0;

    virtual void presentSides(Column& c, const KidRows& kids, const KidMarks* marks, PresentSides& out) const = 0;
    // The association of the column's best surrogate split, which it records.
    virtual W surrogateAssociation(Column& c, const KidRows& kids, const PresentSides& sides, W minP,
                                   const KidMarks* marks) const = 0;
    // The rows the surrogate split routes (`routed`, in `own` or in place)
    // and how many go left; false when it routes none.
    virtual bool surrogateRouting(const Column& c, RowList& own, RowRange& routed, std::size_t& nLeft) const = 0;

protected:
    // The numeric kinds' step for one division, whose rows up to it are on
    // the evaluator's left side: a criterion better than best is kept and
    // keep() records the division; false once no later division can count
    // (the right side has no weight left).
    template <class Evaluator, class Keep> static bool scoreDivision(Column& c, Evaluator& ev, W& best, Keep&& keep);
    // The numeric kinds' head lines: the divisions found, as listed.
    static void traceDivisions(Column& c, std::size_t count, const std::string& list);
};

} // namespace zezirodatree
