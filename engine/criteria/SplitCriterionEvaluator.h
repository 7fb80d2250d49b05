// Incremental scoring of the divisions of one set of observations into a left
// side, which grows batch by batch, and the rest.
#pragma once

namespace zezirodatree {

struct SplitCriterionEvaluator {
    virtual ~SplitCriterionEvaluator() {}

    // Moves the rows [first, last) to the left side.
    virtual void addObservations(const unsigned* first, const unsigned* last) = 0;

    // Empties the left side.
    virtual void reset() = 0;

    // 0: the left side has no weight; 1: the right side has none; 2: both
    // have weight, and the criterion of the division is written to *out, a
    // variable of the concrete evaluator's weight type. Nothing is written
    // for 0 and 1.
    virtual int evaluate(void* out) = 0;
};

} // namespace zezirodatree
