// Base of the classification split criteria: class weights to one number,
// lower being better.
#pragma once

#include <vector>

namespace zezirodatree {

// A = element type of the response, B = element type of the weights, of the
// class-weight vectors and of every criterion value. Criteria are shared
// read-only by the split-search threads: no operation may change the object.
template <class A, class B> struct ClassificationSplitCriterion {
    virtual ~ClassificationSplitCriterion() {}

    // The class weights as the criterion sees them. out may be in itself.
    virtual void correctProbabilities(const std::vector<B>& in, std::vector<B>& out) const { out = in; }
    // Whether correctProbabilities changes any weight: the per-division
    // loops skip the copy when it does not.
    virtual bool correctsProbabilities() const { return false; }

    // Criterion of one set of observations from its (corrected) class weights.
    virtual B parent(const std::vector<B>& p) const = 0;

    // Criterion of a split from the class weights of its two sides.
    virtual B kids(const std::vector<B>& left, const std::vector<B>& right) const
    {
        const B l = parent(left);
        const B r = parent(right);
        return l + r;
    }

    // Whether parent measures a set's impurity by itself.
    virtual bool hasNodeImpurity() const { return true; }

    // Whether the split search may call this criterion from several threads.
    virtual bool allowsParallelSearch() const { return true; }
};

} // namespace zezirodatree
