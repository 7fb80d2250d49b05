// The settings of the tree that one predictor's split search reads
// (IndexedColumn), by name: they are all unsigned, and by position two of
// them could trade places unnoticed. The growth's settings hold them too
// (GrowthSettings).
#pragma once

namespace zezirodatree {

// Every setting starts at 0; a caller sets those it means.
struct ColumnSettings {
    // The fewest rows on either side of a split.
    unsigned minLeaf = 0;
    // The most level groups that the automatic choice of a categorical
    // classification search still searches exhaustively.
    unsigned maxLevelsForExact = 0;
    // The method of a categorical classification search (NominalSplitSearch's
    // AlgCat; 0: chosen by the number of classes and groups).
    unsigned algCat = 0;
    // The trace level (0: none).
    unsigned verbose = 0;
};

} // namespace zezirodatree
