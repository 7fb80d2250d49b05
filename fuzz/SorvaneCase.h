// One growing request of the sorvane fuzz target, decoded from the fuzzer's
// bytes: a structurally plausible set of the 17 inputs (small sizes, element
// classes single or double, values that include NaN, infinities and huge
// numbers), sometimes with a wrong class, size or count.
#pragma once

#include "ByteReader.h"
#include "HostArrays.h"
#include "HostFunctionScript.h"

#include "host/IntegerRule.h"

#include "calvora/host_api.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

// Turns a run of fuzzer bytes into one request and holds it as plain values, with no host array
// kept between calls. decode() fills the fields in a fixed sequence, because later steps read what
// earlier ones chose. inputs() then builds the positional argument list from those fields, and its
// arrays belong to the caller's storage. The predicates read the same fields to predict what the
// module should see: whether a second call is repeatable, or why a tree may hold NaN or infinity.
// They use seen() and toUnsigned32() so that rounding and wrapping enter the prediction, and
// describe() prints the whole request for a report.
struct SorvaneCase {
    // Work per input stays small: a few milliseconds under the sanitizers.
    static constexpr unsigned maxRows = 64, maxPredictors = 6;
    // These tighter limits apply to the customCell form. The plain text "custom" keeps the larger
    // ones, since decode() looks at criterionForm and not at custom().
    static constexpr unsigned maxRowsCustom = 24, maxPredictorsCustom = 3;

    // byName passes text, customCell a cell of two function names, badCell a cell whose second
    // entry is a number, and notText an empty double.
    enum CriterionForm { byName, customCell, badCell, notText };
    // The order of the enumerators matters: decodeStream() casts a drawn number to this type, so
    // reordering them changes which bytes give which form.
    enum StreamForm { noStream, liveStream, deletedStream, numberStream, objectWithoutId, objectWithShortId };

    unsigned nObs = 0, nPred = 0, nLabels = 1;
    qzClassID xClass = qzDOUBLE_CLASS, yClass = qzDOUBLE_CLASS, wClass = qzDOUBLE_CLASS;
    std::vector<double> x, y, w;
    // y and w hold nObs elements even when a count is one lower; inputs() passes the shorter
    // prefix. The predicates can therefore index both vectors by any valid row.
    std::size_t yCount = 0, wCount = 0; // elements given (N, or fewer)
    std::vector<double> rows;
    qzClassID rowsClass = qzDOUBLE_CLASS;
    std::vector<bool> categorical;
    qzClassID maskClass = qzLOGICAL_CLASS;
    CriterionForm criterionForm = byName;
    std::string criterion = "gini", parentFunction, kidsFunction;
    HostFunctionScript::Plan parentPlan, kidsPlan;
    // Positions are fixed: minLeaf, minParent, maxSplits, nVarToSample, maxSurrogates,
    // maxLevelsForExact, algCat. Index 3 is also read by samplesNoPredictors() and
    // samplesMoreThanThereAre().
    double options[7] = {1, 2, 10, 0, 0, 10, 0};
    qzClassID optionClass[7] = {qzDOUBLE_CLASS, qzDOUBLE_CLASS, qzDOUBLE_CLASS, qzDOUBLE_CLASS,
                                qzDOUBLE_CLASS, qzDOUBLE_CLASS, qzDOUBLE_CLASS};
    // A true entry overrides both the value and the class at that index: inputs() passes an empty
    // double instead.
    bool optionEmpty[7] = {false, false, false, false, false, false, false};
    std::size_t costRows = 0, costCols = 0;
    qzClassID costClass = qzDOUBLE_CLASS;
    std::vector<double> cost;
    double regressionTolerance = 1e-6;
    StreamForm streamForm = noStream;
    std::uint64_t streamSeed = 0;
    double verbose = 0;
    // The 17 inputs are six data and criterion arrays, seven options, then cost, tolerance, stream
    // and verbose.
    int nlhs = 20, nrhs = 17;
    std::uint64_t interruptAtPoll = 0; // 0: none

    // Whether growth draws nothing from a random stream (nVarToSample, read
    // by the integer rule, is at least D), so that a second call grows the
    // same tree.
    bool samplesNoPredictors() const
    {
        // With D = 3, a value of 3 or more gives true and 2 gives false. An empty or non-double
        // option also gives false, so no repeatability is claimed for it.
        return optionClass[3] == qzDOUBLE_CLASS && !optionEmpty[3] && toUnsigned32(options[3]) >= nPred;
    }

    // Whether nVarToSample, read by the integer rule whatever its numeric
    // class, exceeds D.
    bool samplesMoreThanThereAre() const { return !optionEmpty[3] && toUnsigned32(options[3]) > nPred; }

    // The match is exact, so "mse\n" counts as classification here and gets class labels in
    // decodeY().
    bool regression() const { return criterionForm == byName && criterion == "mse"; }
    // Both ways of asking for a custom criterion count, the cell of names and the bare word.
    // level() uses this to keep categorical columns to few values.
    bool custom() const { return criterionForm == customCell || (criterionForm == byName && criterion == "custom"); }

    // The order of the steps is part of the format. The criterion sets the size limits, sizes and
    // mask shape X, the first X column can drive Y, and the cost matrix needs wClass and nLabels.
    // Moving a step, or adding a read, also changes what every later byte of an existing input
    // means.
    static SorvaneCase decode(ByteReader& r)
    {
        SorvaneCase c;
        c.xClass = dataClass(r);
        c.yClass = dataClass(r);
        c.wClass = dataClass(r);
        c.decodeCriterion(r);
        const bool small = c.criterionForm == customCell;
        // The + 1 makes the limit itself reachable: below(65) gives 0 to 64. Zero rows and zero
        // predictors are both possible, so the later steps must cope with empty vectors.
        c.nObs = r.below((small ? maxRowsCustom : maxRows) + 1);
        c.nPred = r.below((small ? maxPredictorsCustom : maxPredictors) + 1);
        // Gives 1 to 5 labels. It must not be 0, because label() takes a remainder by it and
        // decodeY() passes it to fmod.
        c.nLabels = 1 + r.below(5);
        c.decodeMask(r);
        c.decodeX(r);
        c.decodeY(r);
        c.decodeW(r);
        c.decodeRows(r);
        c.decodeOptions(r);
        c.decodeCost(r);
        if (r.chance(24)) c.regressionTolerance = ByteReader::special(r.byte());
        c.decodeStream(r);
        if (r.chance(16)) c.verbose = r.chance(64) ? -1.0 : static_cast<double>(r.inRange(1, 6));
        if (r.chance(12)) c.nlhs = static_cast<int>(r.below(22)); // the host itself refuses fewer than 0
        if (r.chance(4)) c.nrhs = r.chance(128) ? 16 : 18;
        if (r.chance(8)) c.interruptAtPoll = 1 + r.below(200);
        return c;
    }

    // The 17 inputs (or 16 or 18), owned by `storage`.
    std::vector<const qzArray*> inputs(std::vector<calvora::ArrayPtr>& storage) const
    {
        // Moves ownership into storage and hands back a plain pointer. The returned list is valid
        // only while storage keeps its elements, so storage has to outlive the call that uses the
        // list.
        auto keep = [&storage](calvora::ArrayPtr a) {
            storage.push_back(std::move(a));
            return static_cast<const qzArray*>(storage.back().get());
        };
        // The pushes below are positional; their order is the module's argument order.
        std::vector<const qzArray*> in;
        in.push_back(keep(makeArray(xClass, nObs, nPred, x)));
        // A count of 0 gives a 0 x 0 array, any other count a column. Taking the prefix is what
        // makes a short Y: with nObs = 10 and yCount = 9, the tenth value stays behind in y.
        in.push_back(keep(makeArray(yClass, yCount, yCount > 0 ? 1 : 0,
                                    std::vector<double>(y.begin(), y.begin() + static_cast<long>(yCount)))));
        in.push_back(keep(makeArray(wClass, wCount, wCount > 0 ? 1 : 0,
                                    std::vector<double>(w.begin(), w.begin() + static_cast<long>(wCount)))));
        in.push_back(keep(makeArray(rowsClass, rows.size(), rows.empty() ? 0 : 1, rows)));
        std::vector<double> mask;
        for (bool b : categorical) mask.push_back(b ? 1 : 0);
        // The mask goes in as a 1 x n row, where n may differ from nPred because decodeMask()
        // sometimes makes it too short or too long.
        in.push_back(keep(makeArray(maskClass, 1, mask.size(), mask)));
        in.push_back(keep(criterionArray()));
        for (int k = 0; k < 7; ++k) {
            if (optionEmpty[k])
                in.push_back(keep(calvora::makeEmptyDouble()));
            else
                in.push_back(keep(makeArray(optionClass[k], 1, 1, {options[k]})));
        }
        in.push_back(keep(makeArray(costClass, costRows, costCols, cost)));
        in.push_back(keep(calvora::makeDoubleScalar(regressionTolerance)));
        in.push_back(keep(streamArray()));
        in.push_back(keep(calvora::makeDoubleScalar(verbose)));
        // Dropping the last pointer removes verbose from the call, while storage still owns its
        // array.
        if (nrhs < 17) in.pop_back();
        if (nrhs > 17) in.push_back(keep(calvora::makeDoubleScalar(0)));
        return in;
    }

    // The rows as the module reads them (by its integer rule: NaN is row 0,
    // 2^32 wraps to 0), when all of them are valid.
    bool validRows(std::vector<unsigned>& out) const
    {
        // When the result is false, out may hold the rows read before the bad one, so callers must
        // not use it. An empty row list gives true with out empty.
        out.clear();
        if (rowsClass != qzDOUBLE_CLASS) return false;
        for (double v : rows) {
            const unsigned row = toUnsigned32(v);
            // Rows count from 0, so with nObs = 10 row 9 passes and row 10 fails. The test runs on
            // the converted value: 4294967296.0 has become row 0 and passes whenever there are
            // observations.
            if (row >= nObs) return false;
            out.push_back(row);
        }
        return true;
    }

    // The value as the module sees it in an array of class `cls`.
    static double seen(qzClassID cls, double v)
    {
        // A double 0.1 in a single array is seen as about 0.10000000149. Testing the stored double
        // instead could miss a value that changes on the way into the array.
        return cls == qzSINGLE_CLASS ? static_cast<double>(static_cast<float>(v)) : v;
    }

    // A cause of a NaN or infinite tree that is already known (and being
    // mended); empty when the request has none.
    std::string knownNonFiniteCause() const
    {
        std::vector<unsigned> r;
        // Invalid rows give an empty answer, since the loops below index w and y by row and need
        // each row to be under nObs.
        if (!validRows(r)) return std::string();
        if (r.empty() && (nObs > 0 || regression())) return "no rows to grow on";
        double total = 0;
        for (unsigned i : r) {
            const double wi = seen(wClass, w[i]);
            // Written as a negated >= because every comparison with NaN is false, so this one test
            // catches NaN as well as negative weights.
            if (!(wi >= 0) || std::isinf(wi)) return "a NaN, infinite or negative weight in rows";
            total += wi;
            const double yi = seen(yClass, y[i]);
            if (regression() && !std::isfinite(yi)) return "a NaN or infinite response in rows";
            // An infinite label is not listed as a cause here, whereas an infinite response is one
            // for regression.
            if (!regression() && std::isnan(yi)) return "a NaN class label in rows";
        }
        if (total == 0) return "the weights of the rows sum to zero";
        if (!regression() && costRows > 0 && costCols > 0) {
            double all = 0;
            for (double v : cost) {
                const double s = seen(costClass, v);
                if (!(s >= 0) || std::isinf(s)) return "a NaN, infinite or negative cost";
                all += s;
            }
            // Costs are known to be non-negative by now, so a zero sum means that every entry is
            // zero. A single label with the default costs gives this: a 1 x 1 matrix holding 0.
            // Testing it before the rows gives the more precise cause.
            if (all == 0) return "a cost matrix of zeros";
            for (std::size_t i = 0; i < costRows; ++i) {
                double row = 0;
                // Storage is column-major, so a row is read with a stride of costRows: in a 3 x 3
                // matrix, row 1 is elements 1, 4 and 7.
                for (std::size_t j = 0; j < costCols; ++j) row += cost[j * costRows + i];
                if (row == 0) return "a zero row in the cost matrix";
            }
        }
        if (custom() &&
            (HostFunctionScript::givesNonFinite(parentPlan) || HostFunctionScript::givesNonFinite(kidsPlan)))
            return "a custom criterion's function returns NaN or an infinity";
        return std::string();
    }

    // What may explain a non-finite tree that has no known cause, to tell
    // findings apart; empty when nothing stands out.
    std::string likelyOverflow() const
    {
        // Meant for requests where knownNonFiniteCause() is empty: NaN and negative values are not
        // looked for here, just magnitudes.
        std::vector<unsigned> r;
        if (!validRows(r)) return std::string();
        const double wMax = wClass == qzSINGLE_CLASS ? std::numeric_limits<float>::max()
                                                     : std::numeric_limits<double>::max();
        // Statistics are computed in the weights' type.
        const double yMax = yClass == qzSINGLE_CLASS || wClass == qzSINGLE_CLASS ? std::numeric_limits<float>::max()
                                                                                 : std::numeric_limits<double>::max();
        // Where long double is wider than double, the sum can pass the range of double and still
        // be compared. Where it is not, the sum becomes infinite and still exceeds wMax.
        long double total = 0, largest = 0;
        for (unsigned i : r) {
            total += seen(wClass, w[i]);
            largest = std::max<long double>(largest, seen(wClass, w[i]));
        }
        // The factor of 1e6 leaves room for products. For single weights the range ends near
        // 3.4e38, so one weight above about 3.4e32 is enough.
        if (total > wMax || largest > wMax / 1e6) return "finite weights so large that sums or products overflow";
        const double cMax = costClass == qzSINGLE_CLASS ? std::numeric_limits<float>::max()
                                                        : std::numeric_limits<double>::max();
        for (double v : cost)
            if (!regression() && std::fabs(seen(costClass, v)) > cMax / 1e6)
                return "finite costs so large that sums or products overflow";
        if (regression())
            for (unsigned i : r)
                if (std::fabs(seen(yClass, y[i])) > std::sqrt(yMax) / 64)
                    return "finite responses so large that their squares overflow";
        return std::string();
    }

    // Whether every row grown on weighs the same power of two above 1. Such a
    // factor scales every sum exactly, so the same rows with unit weights
    // must grow the same splits (unless the factor carries a sum beyond the
    // weights' range, which the module refuses).
    bool sharesPowerOfTwoWeight() const
    {
        std::vector<unsigned> r;
        // With a short W, the last observation has no weight in the call, so the comparison with
        // unit weights is not claimed.
        if (!validRows(r) || r.empty() || wCount < nObs) return false;
        const double common = seen(wClass, w[r[0]]);
        int exponent = 0;
        // frexp returns a fraction from 0.5 up to but not including 1, and exactly 0.5 for a power
        // of two: 8 is 0.5 x 2^4, while 6 is 0.75 x 2^3 and is refused. The > 1 test also rejects
        // NaN, and a weight of 1, which has nothing to scale.
        if (!(common > 1) || !std::isfinite(common) || std::frexp(common, &exponent) != 0.5) return false;
        for (unsigned i : r)
            if (seen(wClass, w[i]) != common) return false;
        return true;
    }

    // Copies the whole request and changes only the weight values; wClass and wCount stay, so the
    // module still computes in the same type. The result is meaningful as a comparison when
    // sharesPowerOfTwoWeight() holds.
    SorvaneCase withUnitWeights() const
    {
        SorvaneCase u = *this;
        std::fill(u.w.begin(), u.w.end(), 1.0);
        return u;
    }

    std::string describe() const
    {
        std::ostringstream s;
        // Seventeen significant digits are enough to recover any finite double exactly from the
        // printed text.
        s.precision(17);
        s << "sorvane case: N=" << nObs << " D=" << nPred << " X " << className(xClass) << ", Y " << className(yClass)
          << " (" << yCount << "), W " << className(wClass) << " (" << wCount << ")\n";
        s << "  criterion form " << criterionForm << " '" << criterion << "' parent '" << parentFunction << "' kids '"
          << kidsFunction << "' plans: parent " << parentPlan.soundCalls << "/" << parentPlan.then << "/"
          << parentPlan.value << " kids " << kidsPlan.soundCalls << "/" << kidsPlan.then << "/" << kidsPlan.value
          << "\n  categorical (" << className(maskClass) << "):";
        for (bool b : categorical) s << ' ' << b;
        s << "\n  X (column-major):";
        for (double v : x) s << ' ' << v;
        s << "\n  Y:";
        // Prints every stored element, including one that a short yCount keeps out of the call;
        // the count in the first line tells how many were passed. W is printed the same way.
        for (double v : y) s << ' ' << v;
        s << "\n  W:";
        for (double v : w) s << ' ' << v;
        s << "\n  rows (" << className(rowsClass) << "):";
        for (double v : rows) s << ' ' << v;
        s << "\n  options (minLeaf minParent maxSplits nVarToSample maxSurrogates maxLevelsForExact algCat):";
        // An empty option prints as [] followed by its stored number, which the module does not
        // receive.
        for (int k = 0; k < 7; ++k)
            s << ' ' << (optionEmpty[k] ? std::string("[]") : std::string(className(optionClass[k])) + ":")
              << options[k];
        s << "\n  cost " << costRows << "x" << costCols << " " << className(costClass) << ":";
        for (double v : cost) s << ' ' << v;
        s << "\n  tolerance " << regressionTolerance << ", stream form " << streamForm << " seed " << streamSeed
          << ", verbose " << verbose << ", nlhs " << nlhs << ", nrhs " << nrhs << ", interrupt at poll "
          << interruptAtPoll << "\n";
        return s.str();
    }

private:
    void decodeCriterion(ByteReader& r)
    {
        static const char* const names[] = {"gini", "gdi",    "deviance", "twoing", "error", "mse",
                                            "mse",  "custom", "Gini",     "gini ",  "",      "mse\n"};
        const unsigned k = r.below(16);
        // The first seven names are spelled as meant, and "mse" stands twice so that regression is
        // drawn more often. The misspelt and empty names further on are left to the text branch
        // below.
        if (k < 7) {
            criterion = names[k];
        } else if (k < 11) {
            criterionForm = customCell;
            // The name is not passed to the module in this form, since criterionArray() builds the
            // cell from the two function names; it shows up in describe().
            criterion = "custom";
            parentFunction = HostFunctionScript::parentName;
            // Draw 8 leaves out the second function's name and draw 10 spoils the first, while 7
            // and 9 give both names. The plans are decoded in each case, so all four draws read
            // them from the bytes.
            kidsFunction = k == 8 ? "" : HostFunctionScript::kidsName;
            if (k == 10) parentFunction = r.chance(128) ? "ztFuzzNoSuchFunction" : "";
            parentPlan = HostFunctionScript::decode(r);
            kidsPlan = HostFunctionScript::decode(r);
        } else if (k < 14) {
            criterion = r.text(names, sizeof names / sizeof names[0]);
        } else if (k == 14) {
            criterionForm = badCell;
        } else {
            criterionForm = notText;
        }
    }

    calvora::ArrayPtr criterionArray() const
    {
        switch (criterionForm) {
        case byName: return calvora::makeString(criterion);
        case customCell: {
            std::vector<calvora::ArrayPtr> names;
            names.push_back(calvora::makeString(parentFunction));
            names.push_back(calvora::makeString(kidsFunction));
            return calvora::makeCell(1, 2, std::move(names));
        }
        case badCell: {
            std::vector<calvora::ArrayPtr> names;
            names.push_back(calvora::makeString(HostFunctionScript::parentName));
            names.push_back(calvora::makeDoubleScalar(1));
            return calvora::makeCell(1, 2, std::move(names));
        }
        case notText: break;
        }
        return calvora::makeEmptyDouble();
    }

    void decodeMask(ByteReader& r)
    {
        // Modes 0 to 11 give a mask of the right length and class. Mode 12 makes every column
        // categorical, 13 is one entry short, 14 has the wrong class and 15 is two entries long.
        const unsigned mode = r.below(16);
        std::size_t n = nPred;
        if (mode == 13 && n > 0) --n;
        if (mode == 15) n += 2;
        for (std::size_t j = 0; j < n; ++j) categorical.push_back(mode == 12 || r.chance(64));
        if (mode == 14) maskClass = qzDOUBLE_CLASS;
    }

    // The bounds test is needed because a mode 13 mask has no entry for the last predictor; that
    // column is then filled as a numeric one.
    bool isCategorical(std::size_t j) const { return j < categorical.size() && categorical[j]; }

    // Levels of a categorical column: few (the exact search tries every
    // division of them), with some values no level list expects; fewer
    // still for a custom criterion, each of whose evaluations is a host call.
    double level(ByteReader& r) const
    {
        const unsigned b = r.byte();
        // Custom criteria see levels 0 to 3 or NaN, against 0 to 7 and the odd values otherwise.
        if (custom()) return b < 240 ? static_cast<double>(b % 4) : std::numeric_limits<double>::quiet_NaN();
        if (b < 216) return static_cast<double>(b % 8);
        static const double odd[] = {
            std::numeric_limits<double>::quiet_NaN(), -1.0, 0.5, 1e30, std::numeric_limits<double>::infinity(), -0.0,
            -std::numeric_limits<double>::infinity()};
        // Bytes 216 to 255 land here: 217 % 7 is 0 and gives NaN, 216 % 7 is 6 and gives negative
        // infinity.
        return odd[b % 7];
    }

    void decodeX(ByteReader& r)
    {
        x.assign(static_cast<std::size_t>(nObs) * nPred, 0.0);
        for (std::size_t j = 0; j < nPred; ++j) {
            const unsigned mode = r.below(8);
            const double base = r.number();
            for (std::size_t i = 0; i < nObs; ++i) {
                // Column-major, as the host stores it: with 10 rows, row 3 of column 1 is element
                // 13. decodeY() relies on this when it reads the first column as x[i].
                double& v = x[j * nObs + i];
                if (isCategorical(j))
                    v = mode == 0 ? base : level(r);
                else if (mode == 0)
                    v = base; // constant column
                else if (mode == 1)
                    v = std::numeric_limits<double>::quiet_NaN();
                else if (mode == 2)
                    v = static_cast<double>(i) / 4.0 + (r.chance(16) ? std::numeric_limits<double>::quiet_NaN() : 0);
                else
                    v = r.number();
            }
        }
    }

    void decodeY(ByteReader& r)
    {
        const unsigned mode = r.below(4);
        y.assign(nObs, 0.0);
        for (std::size_t i = 0; i < nObs; ++i) {
            // The nPred test matters because x is empty without predictors, and x[i] would then
            // read past its end.
            if (mode == 0 && nPred > 0) {
                // Follows the first predictor, so that trees grow deep.
                const double v = std::isfinite(x[i]) ? x[i] : 0.0;
                // For classes, the floor's magnitude is taken modulo nLabels: with 3 labels, 5.75
                // gives 2 and -2.5 gives 0.
                y[i] = regression() ? 1.5 * v : std::fmod(std::fabs(std::floor(v)), static_cast<double>(nLabels));
                if (r.chance(8)) y[i] = regression() ? r.number() : label(r);
            } else if (regression()) {
                y[i] = r.number();
            } else {
                y[i] = label(r);
            }
        }
        yCount = nObs;
        if (nObs > 0 && r.chance(6)) yCount = nObs - 1;
    }

    // A class label: mostly one of the few classes, sometimes a value the
    // integer rule or the class count stumbles over (but none that would
    // make billions of classes and only measure the allocator).
    double label(ByteReader& r)
    {
        const unsigned b = r.byte();
        // With 3 labels, byte 200 gives class 2. Bytes from 224 up choose from the table, where
        // 224 % 13 is 3 and gives 0.5.
        if (b < 224) return static_cast<double>(b % nLabels);
        static const double odd[] = {std::numeric_limits<double>::quiet_NaN(),
                                     -1.0,
                                     -0.5,
                                     0.5,
                                     2.9,
                                     15.0,
                                     std::numeric_limits<double>::infinity(),
                                     -std::numeric_limits<double>::infinity(),
                                     1e300,
                                     4294967295.0,
                                     4294967296.0,
                                     -0.0,
                                     -1e300};
        return odd[b % 13];
    }

    void decodeW(ByteReader& r)
    {
        const unsigned mode = r.below(8);
        w.assign(nObs, 1.0);
        // One large power of two on every row: sums near the end of the range.
        if (mode == 4 && r.chance(8)) {
            // The exponent runs from 0 to 1020 in steps of 4, so a byte of 3 gives 4096. Each
            // weight is finite as a double, yet sixteen of 2^1020 already reach 2^1024, beyond the
            // range. This is the pattern sharesPowerOfTwoWeight() looks for.
            w.assign(nObs, std::ldexp(1.0, static_cast<int>(4 * r.byte())));
            wCount = nObs;
            return;
        }
        for (std::size_t i = 0; i < nObs; ++i) {
            if (mode == 4)
                w[i] = r.mostlyWhole(4);
            else if (mode == 5)
                w[i] = static_cast<double>(r.byte() % 8 + 1) / 4.0;
            else if (mode == 6)
                w[i] = 0.0;
            else if (mode == 7)
                w[i] = r.number();
            else if (r.chance(4))
                w[i] = ByteReader::special(r.byte());
        }
        wCount = nObs;
        if (nObs > 0 && r.chance(6)) wCount = nObs - 1;
    }

    void decodeRows(ByteReader& r)
    {
        const unsigned mode = r.below(16);
        if (mode < 10 || mode == 13 || mode == 14) {
            for (unsigned i = 0; i < nObs; ++i) rows.push_back(i);
        } else if (mode == 10) {
            for (unsigned i = 0; i < nObs; ++i)
                if (r.chance(160)) rows.push_back(i);
        } else if (mode == 11) {
            // Draws with replacement, so a row may appear more than once and others not at all.
            // With nObs = 0 the loop body never runs, so below() is not asked for a number under
            // 0.
            for (unsigned i = 0; i < nObs; ++i) rows.push_back(r.below(nObs));
        } else if (mode == 15) {
            // Reversed order: 3 observations give 2, 1, 0. Testing before the decrement is what
            // lets an unsigned index stop at 0.
            for (unsigned i = nObs; i-- > 0;) rows.push_back(i);
        }
        // mode 12: no rows at all
        if (mode == 13) {
            static const double odd[] = {-1.0,  2.9,          -0.5,         std::numeric_limits<double>::quiet_NaN(),
                                         1e300, 4294967296.0, -4294967296.0};
            const unsigned k = r.below(8);
            // The eighth choice is nObs itself, the first row number past the end.
            const double v = k < 7 ? odd[k] : static_cast<double>(nObs);
            if (rows.empty())
                rows.push_back(v);
            else
                rows[r.below(static_cast<unsigned>(rows.size()))] = v;
        }
        // The row numbers stay those of a full list and just the class is wrong, which is enough
        // for validRows() to answer false.
        if (mode == 14) rowsClass = r.chance(128) ? qzSINGLE_CLASS : qzLOGICAL_CLASS;
    }

    void decodeOptions(ByteReader& r)
    {
        const double d = nPred;
        options[0] = 1 + r.below(4);                          // minLeaf
        options[1] = r.below(12);                             // minParent
        options[2] = r.chance(96) ? r.below(8) : r.below(64); // maxSplits
        // The default of D means no sampling, so samplesNoPredictors() can hold. The other draw
        // runs from 0 to D + 1, and its top value is the one samplesMoreThanThereAre() detects.
        options[3] = r.chance(48) ? r.below(nPred + 2) : d;   // nVarToSample
        options[4] = r.chance(128) ? r.below(nPred + 2) : 0;  // maxSurrogates
        options[5] = r.chance(48) ? r.below(16) : 10;         // maxLevelsForExact
        options[6] = r.chance(128) ? r.below(5) : 0;          // algCat
        for (int k = 0; k < 7; ++k) {
            // Runs after the plausible values are set, so any of the seven can be replaced,
            // whatever its usual range.
            if (r.chance(10)) options[k] = ByteReader::special(r.byte());
            if (r.chance(3)) {
                static const qzClassID odd[] = {qzSINGLE_CLASS, qzLOGICAL_CLASS, qzINT32_CLASS, qzCHAR_CLASS,
                                                qzCELL_CLASS};
                if (r.chance(64))
                    optionEmpty[k] = true;
                else
                    optionClass[k] = odd[r.below(5)];
            }
        }
    }

    void decodeCost(ByteReader& r)
    {
        const unsigned mode = r.below(8);
        if (mode < 5) return; // no cost matrix (a 0 x 0 double)
        std::size_t k = nLabels;
        // Gives one label fewer, the same number or one more. With a single label this can be 0,
        // which leaves the matrix empty.
        if (mode == 6) k = nLabels - 1 + r.below(3);
        costRows = costCols = k;
        if (mode == 7) costCols = k + 1;
        // Normally the costs share the weights' class; now and then they take the other
        // floating-point class to mix the two.
        costClass = r.chance(16) ? (wClass == qzDOUBLE_CLASS ? qzSINGLE_CLASS : qzDOUBLE_CLASS) : wClass;
        if (costClass != qzDOUBLE_CLASS && costClass != qzSINGLE_CLASS) costClass = qzDOUBLE_CLASS;
        cost.assign(costRows * costCols, 0.0);
        for (std::size_t j = 0; j < costCols; ++j)
            for (std::size_t i = 0; i < costRows; ++i) {
                double& v = cost[j * costRows + i];
                v = i == j ? 0.0 : 1.0;
                // Mode 5 keeps most of the usual costs, 0 on the diagonal and 1 elsewhere. Modes 6
                // and 7 redraw every entry, so even the diagonal may be non-zero.
                if (mode >= 6 || r.chance(32)) v = r.chance(64) ? ByteReader::special(r.byte()) : r.mostlyWhole(4);
            }
    }

    void decodeStream(ByteReader& r)
    {
        const unsigned k = r.below(8);
        streamForm = k < 3 ? noStream : k < 5 ? liveStream : static_cast<StreamForm>(k - 3);
        streamSeed = r.byte();
    }

    calvora::ArrayPtr streamArray() const
    {
        switch (streamForm) {
        case noStream: return calvora::makeEmptyDouble();
        case liveStream: return calvora::createStream(streamSeed);
        case deletedStream: {
            calvora::ArrayPtr s = calvora::createStream(streamSeed);
            // Deletes the stream but keeps the array that refers to it, so the module receives a
            // handle whose stream is gone.
            calvora::deleteStream(s.get());
            return s;
        }
        case numberStream: return calvora::makeDoubleScalar(static_cast<double>(streamSeed));
        case objectWithoutId: {
            std::vector<std::pair<std::string, calvora::ArrayPtr>> p;
            p.emplace_back("Seed", calvora::makeDoubleScalar(1));
            return calvora::makeObject(std::move(p));
        }
        case objectWithShortId: {
            std::vector<std::pair<std::string, calvora::ArrayPtr>> p;
            p.emplace_back("StreamID", calvora::makeSingleRow({1.0f}));
            return calvora::makeObject(std::move(p));
        }
        }
        return calvora::makeEmptyDouble();
    }
};

} // namespace fuzz
} // namespace zezirodatree
