// The two sides of one candidate split of a classification node, formed and
// scored the one way every search does it: the left side's class weights
// corrected by the criterion, the right side the node's corrected weights
// minus the left, class by class; the candidate counts only when both sides
// carry weight, and its value is the criterion of the two.
#pragma once

#include "engine/criteria/CandidateStatus.h"
#include "engine/criteria/ClassificationSplitCriterion.h"

#include <cstddef>
#include <vector>

namespace zezirodatree {

template <class Y, class W> class CandidateSides {
public:
    // parentCorrected: the node's class weights after the criterion's
    // correction, borrowed; without a criterion the weights are taken as
    // they are (and no candidate can be scored).
    CandidateSides(const ClassificationSplitCriterion<Y, W>* criterion, const std::vector<W>* parentCorrected)
        : criterion_(criterion), parent_(parentCorrected), left_(parentCorrected->size(), W(0)),
          right_(parentCorrected->size(), W(0))
    {
    }

    // Forms both sides from the raw class weights of the left side. Totals
    // are summed in class order.
    CandidateStatus form(const std::vector<W>& leftRaw)
    {
        if (criterion_ != nullptr)
            criterion_->correctProbabilities(leftRaw, left_);
        else
            left_ = leftRaw;
        const std::size_t n = left_.size();
        leftTotal_ = W(0);
        rightTotal_ = W(0);
        const std::vector<W>& parent = *parent_;
        for (std::size_t k = 0; k < n; ++k) {
            right_[k] = parent[k] - left_[k];
            leftTotal_ = leftTotal_ + left_[k];
            rightTotal_ = rightTotal_ + right_[k];
        }
        if (n == 0) return CandidateStatus::leftEmpty;
        return sidesStatus(leftTotal_, rightTotal_);
    }

    // The criterion of the sides last formed.
    W value() const { return criterion_->kids(left_, right_); }

    const std::vector<W>& left() const { return left_; }
    const std::vector<W>& right() const { return right_; }
    W leftTotal() const { return leftTotal_; }
    W rightTotal() const { return rightTotal_; }

private:
    const ClassificationSplitCriterion<Y, W>* criterion_;
    const std::vector<W>* parent_;
    std::vector<W> left_;
    std::vector<W> right_;
    W leftTotal_ = W(0);
    W rightTotal_ = W(0);
};

} // namespace zezirodatree
