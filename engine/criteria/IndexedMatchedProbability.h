// Probability mass of the rows added, counting only the rows of a reference
// set fixed at construction (or every row when there is none).
#pragma once

namespace zezirodatree {

struct IndexedMatchedProbability {
    virtual ~IndexedMatchedProbability() {}

    // Adds the rows [first, last) that belong to the reference set.
    virtual void addObservations(const unsigned* first, const unsigned* last) = 0;

    // Forgets the rows added; the reference set stays.
    virtual void reset() = 0;

    // Writes the current probability to *out, a variable of the concrete
    // object's weight type.
    virtual void probability(void* out) const = 0;
};

} // namespace zezirodatree
