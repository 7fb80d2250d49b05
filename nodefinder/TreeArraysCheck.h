// Checks of keldup's inputs before any observation is routed.
#pragma once

#include "calvora/qz.h"

#include <cstddef>
#include <string>

namespace zezirodatree {

// keldup gets its tree arrays back from host-side code, which may have
// changed them. Everything the routing will read is checked here, so that a
// damaged tree gives a clear error (keldup::BadInputClass for an input of the
// wrong class, keldup::BadTreeArrays naming the input and the node) instead
// of a crash. Only what the routing reads is checked: the cells of
// cutCategories only for nodes split on a categorical predictor, cutPoint
// only when a node is split on a numeric one, the surrogate arrays only when
// surrogateCutVar has elements, and per node only the entries of its own
// surrogates. So every tree sorvane returns passes. The level lists of a
// categorical split must both hold levels, each ascending and without NaN,
// and no level may be in both; cut points and levels may otherwise be any
// value (infinities included).
class TreeArraysCheck {
public:
    // prhs: keldup's 13 inputs. Raises the first fault found; returns
    // normally when routing is safe.
    static void run(const qzArray* const prhs[]);

private:
    explicit TreeArraysCheck(const qzArray* const prhs[]);

    void checkInputs();
    void checkNode(std::size_t n);
    void checkPrimaryCategories(std::size_t n);
    void checkSurrogates(std::size_t n);
    void checkLevelArray(std::size_t input, std::size_t n, const qzArray* levels, const std::string& which) const;
    void checkLevelLists(std::size_t input, std::size_t n, const qzArray* left, const qzArray* right,
                         const std::string& ofWhat) const;
    const qzArray* cellOf(std::size_t input, std::size_t n, std::size_t k, const std::string& which) const;

    [[noreturn]] void badClass(std::size_t input, const std::string& whatItMustBe) const;
    [[noreturn]] void badArray(std::size_t input, std::size_t n, const std::string& whatIsWrong) const;

    const qzArray* const* in_;
    std::size_t nPredictors_ = 0;
    std::size_t nNodes_ = 0;
    unsigned cutClass_ = 0;
    const bool* categorical_ = nullptr;
    bool surrogatesOn_ = false;
    bool cutPointChecked_ = false;
    bool cutCategoriesChecked_ = false;
};

} // namespace zezirodatree
