// Real trees for the keldup target, grown once by sorvane at start-up: with
// and without surrogates, with missing values, numeric and categorical
// splits, for predictors in double and in single precision.
#pragma once

#include "engine/SorvaneOutput.h"
#include "tests/common/SplitMix64.h"

#include "FuzzHost.h"
#include "FuzzReport.h"

#include "calvora/host_api.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

// Simulates small weighted data sets from fixed seeds, has the sorvane module grow one tree per
// specification and keeps the results for the life of the process. The first call of all() runs
// growAll(), which passes each Spec to grow(); later calls return the same vector, so references
// into it stay valid and a user must copy an array before changing it. A failed growth goes to
// finding(), which does not return.
class GrownTrees {
public:
    // keldup's inputs 3, 5 to 11, as sorvane returned them.
    struct Tree {
        std::string name;
        unsigned nObs = 0, nPred = 0;
        std::vector<bool> categorical;
        calvora::ArrayPtr x;                   // the training predictors, of the class the tree was grown on
        std::vector<calvora::ArrayPtr> arrays; // sorvane's 20 outputs
        std::size_t nNodes = 0;
    };

    static const std::vector<Tree>& all()
    {
        // If growAll() throws, as finding() does once a finding is kept, the static stays
        // uninitialised and the next call grows the trees again.
        static const std::vector<Tree> trees = growAll();
        return trees;
    }

private:
    struct Spec {
        const char* name;
        unsigned nClasses; // 0: regression
        unsigned nObs, nPred;
        // With 5 predictors and 2 here, columns 3 and 4 (counted from 0) are categorical. More
        // than nPred would wrap the unsigned subtraction in grow().
        unsigned categoricalColumns; // the last ones
        double missingShare;
        double maxSurrogates;
        bool single;
        std::uint64_t seed;
    };

    static std::vector<Tree> growAll()
    {
        // Each seed gives its tree the splits its columns are there for: the
        // regression tree splits on its categorical column too.
        // clang-format off
        static const Spec specs[] = {
            {"numeric, surrogates",             3, 60, 4, 0, 0.10, 3, false, 1},
            {"numeric, surrogates, single",     3, 60, 4, 0, 0.10, 3, true,  2},
            {"categorical, surrogates",         3, 60, 5, 2, 0.08, 4, false, 3},
            {"categorical, surrogates, single", 2, 50, 4, 2, 0.08, 3, true,  4},
            {"regression, no surrogates",       0, 40, 3, 1, 0.05, 0, false, 7},
            {"categorical only, missing rows",  4, 50, 3, 3, 0.25, 2, false, 6},
        };
        // clang-format on
        std::vector<Tree> trees;
        for (const Spec& s : specs) trees.push_back(grow(s));
        return trees;
    }

    static Tree grow(const Spec& s)
    {
        // The data follow from the seed and the order of the draws, so an added or moved next()
        // call changes the tree.
        zt_test::SplitMix64 random(s.seed);
        auto next = [&random](unsigned bound) { return static_cast<unsigned>(random.below(bound)); };
        Tree t;
        t.name = s.name;
        t.nObs = s.nObs;
        t.nPred = s.nPred;
        const unsigned firstCategorical = s.nPred - s.categoricalColumns;
        for (unsigned p = 0; p < s.nPred; ++p) t.categorical.push_back(p >= firstCategorical);
        std::vector<double> x(static_cast<std::size_t>(s.nObs) * s.nPred), y(s.nObs), w(s.nObs), rows(s.nObs);
        for (unsigned i = 0; i < s.nObs; ++i) {
            // One value per row, 0 to 15.75 in steps of 0.25, feeds the predictors and the
            // response alike, which ties the columns together so that one can serve as surrogate
            // for another.
            const double driver = next(64) / 4.0;
            for (unsigned p = 0; p < s.nPred; ++p) {
                double v;
                // Without noise, driver 7.5 in column 3 gives 7 / 3 = 2, then 2 + 3 = 5 and level
                // 6. The noise adds 0 to 2 and wraps past level 6 to level 1.
                if (p >= firstCategorical)
                    v = 1 + (static_cast<unsigned>(driver) / 3 + p + (next(6) == 0 ? next(3) : 0)) % 6; // levels 1..6
                else if (p == 0)
                    v = driver;
                else
                    v = driver + (static_cast<double>(next(9)) - 4) / 4.0 * p; // surrogates of predictor 1
                if (next(1000) < s.missingShare * 1000) v = std::numeric_limits<double>::quiet_NaN();
                x[static_cast<std::size_t>(p) * s.nObs + i] = v;
            }
            // With 3 classes, driver 13 gives 13 / 4 = 3, plus 0 or 1, so class 0 or 1.
            y[i] = s.nClasses == 0 ? driver * 0.5 + next(4)
                                   : static_cast<double>((static_cast<unsigned>(driver) / 4 + next(2)) % s.nClasses);
            w[i] = 1 + next(4) / 4.0;
            rows[i] = i;
        }
        t.x = s.single ? calvora::makeSingleMatrix(s.nObs, s.nPred, std::vector<float>(x.begin(), x.end()))
                       : calvora::makeDoubleMatrix(s.nObs, s.nPred, x);
        const calvora::ArrayPtr yA = calvora::makeDoubleColumn(y), wA = calvora::makeDoubleColumn(w),
                                rowsA = calvora::makeDoubleColumn(rows), mask = calvora::makeLogicalRow(t.categorical),
                                criterion = calvora::makeString(s.nClasses == 0 ? "mse" : "gini");
        const double options[7] = {1, 4, 1e6, static_cast<double>(s.nPred), s.maxSurrogates, 10, 0};
        std::vector<calvora::ArrayPtr> keep;
        // Inputs go by position: these six, the seven options, then four more, 17 in all. The list
        // only borrows them; `keep` must live until the call is done, and its growth moves the
        // owning pointers, not the arrays.
        std::vector<const qzArray*> in = {t.x.get(), yA.get(), wA.get(), rowsA.get(), mask.get(), criterion.get()};
        for (double o : options) {
            keep.push_back(calvora::makeDoubleScalar(o));
            in.push_back(keep.back().get());
        }
        keep.push_back(calvora::makeEmptyDouble());
        in.push_back(keep.back().get());
        keep.push_back(calvora::makeDoubleScalar(1e-6));
        in.push_back(keep.back().get());
        keep.push_back(calvora::makeEmptyDouble());
        in.push_back(keep.back().get());
        keep.push_back(calvora::makeDoubleScalar(0));
        in.push_back(keep.back().get());
        try {
            t.arrays = FuzzHost::sorvane().call(20, in);
        } catch (const calvora::HostError& e) {
            finding("growing the base tree '" + t.name + "' failed: " + describe(e));
        }
        // The children array has one column per node.
        t.nNodes = qzGetN(t.arrays[sorvane::outChildren].get());
        return t;
    }
};

} // namespace fuzz
} // namespace zezirodatree
