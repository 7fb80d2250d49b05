// The settings of one tree's growth, by name: made once from a request's
// inputs (fitTree) and handed to the tree and its nodes, which keep copies of
// those they read. Most are unsigned, and by position two of them could
// trade places unnoticed. The columns' own settings come first.
#pragma once

#include "splits/numeric/ColumnSettings.h"

namespace zezirodatree {

// Every setting starts at 0; a caller sets those it means.
struct GrowthSettings : ColumnSettings {
    // The fewest rows of a node that is split.
    unsigned minParent = 0;
    // The most splits of the tree.
    unsigned maxSplits = 0;
    // The predictors drawn for each node's split search (all of them, in
    // order, when it equals their number).
    unsigned nVarToSample = 0;
    // The most surrogate splits a node keeps (0: no surrogate search).
    unsigned maxSurrogates = 0;
    // A regression node whose risk is below this share of the root's
    // criterion is not split (the tree scales it to the root).
    double regressionTolerance = 0;
};

} // namespace zezirodatree
