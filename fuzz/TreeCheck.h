// What a tree returned by sorvane must satisfy, whatever the input that grew
// it: a sound node structure, finite statistics, and tree arrays that keldup
// accepts and that route the training rows to the nodes growth put them in.
#pragma once

#include "engine/SorvaneOutput.h"

#include "FuzzHost.h"
#include "FuzzReport.h"

#include "calvora/host_api.h"

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

// Judges one grown tree through its output arrays and reports each broken rule through finding().
// structure() compares the node arrays with one another, firstNonFinite() hands the first bad
// number back as text for the caller to judge, and roundTrip() feeds the arrays to keldup and
// compares row counts. Call structure() before roundTrip(), which uses child, parent and size
// entries as indexes and counts without vetting them again. Both count on finding() not returning,
// since the lines after a check use the values it tested. The object keeps only a reference to the
// outputs, so their vector must outlive it.
class TreeCheck {
public:
    // out: the arrays of a successful call (nlhs of them, at most 20).
    TreeCheck(const std::vector<calvora::ArrayPtr>& out, unsigned nPred) : out_(out), nPred_(nPred) {}

    // Looks at a single output. structure() still fetches each array it needs through array(),
    // which reports whichever one is unset.
    bool hasStructure() const { return available(sorvane::outSplitGain); }
    bool hasAll() const { return available(sorvane::outSurrogateVarAssociation); }

    // Children, parents, split predictors and node sizes agree.
    void structure() const
    {
        const std::vector<double> children = calvora::readDoubles(array(sorvane::outChildren));
        const std::vector<double> cutVar = calvora::readDoubles(array(sorvane::outCutVar));
        const std::vector<bool> isBranch = calvora::readLogicals(array(sorvane::outIsBranch));
        const std::vector<double> size = calvora::readDoubles(array(sorvane::outNodeSize));
        const std::vector<double> parent = calvora::readDoubles(array(sorvane::outParent));
        const std::size_t m = cutVar.size();
        const std::vector<std::size_t> dims = calvora::dimensionsOf(array(sorvane::outChildren));
        // The m == 0 test comes first because parent[0] is read below, and dims.size() is tested
        // before dims[0] and dims[1] are touched.
        if (m == 0 || dims.size() != 2 || dims[0] != 2 || dims[1] != m)
            finding("sorvane returned children of " + shape(array(sorvane::outChildren)) + " for " + std::to_string(m) +
                    " nodes");
        // From here on one index n below m is valid in every node array.
        if (isBranch.size() != m || size.size() != m || parent.size() != m)
            finding("sorvane returned node arrays of different lengths");
        if (parent[0] != 0) finding("sorvane's root has the parent " + std::to_string(parent[0]));
        for (std::size_t n = 0; n < m; ++n) {
            const std::string node = "sorvane's node " + std::to_string(n + 1);
            const double c = cutVar[n];
            // Predictors are numbered from 1 and 0 marks a leaf, so with 5 predictors the values 0
            // to 5 pass, while 2.5 and 6 do not. The range tests in this class are written as a
            // negated condition so that NaN, for which every comparison is false, fails too.
            if (!(c >= 0 && c <= nPred_ && c == std::floor(c)))
                finding(node + " splits on predictor " + number(c) + " of " + std::to_string(nPred_));
            if (isBranch[n] != (c != 0)) finding(node + ": isBranch disagrees with cutVar");
            if (!(size[n] >= 0)) finding(node + " has the size " + number(size[n]));
            // The matrix is stored by columns, two entries per node: node 3 (n = 2) has its
            // children at elements 4 and 5.
            const double l = children[2 * n], r = children[2 * n + 1];
            if (c == 0) {
                if (l != 0 || r != 0) finding(node + " is a leaf with children " + number(l) + ", " + number(r));
                continue;
            }
            for (double k : {l, r}) {
                // A child must have a higher number than its parent, which rules out cycles on the
                // way down and means that the last node can only be a leaf. Passing this test also
                // makes k - 1 a valid index for the parent and size lookups that follow.
                if (!(k > static_cast<double>(n + 1) && k <= static_cast<double>(m) && k == std::floor(k)))
                    finding(node + " has the child " + number(k) + " of " + std::to_string(m) + " nodes");
                if (parent[static_cast<std::size_t>(k) - 1] != static_cast<double>(n + 1))
                    finding(node + ": its child " + number(k) + " names the parent " +
                            number(parent[static_cast<std::size_t>(k) - 1]));
            }
            // The parent test above already stops two different nodes from sharing a child, as a
            // child names one parent only. It cannot see one node listing the same child twice,
            // hence this test.
            if (l == r) finding(node + " has the same child twice");
            // A smaller sum is allowed, because rows may stop at a branch node: a node of 10 rows
            // with children of 6 and 3 passes, and roundTrip() then expects 1 row to stop there.
            if (size[static_cast<std::size_t>(l) - 1] + size[static_cast<std::size_t>(r) - 1] > size[n])
                finding(node + ": its children hold more rows than it does");
        }
    }

    // The first NaN or infinity among the probabilities, risks, fits and
    // gains, the surrogates' included; empty when there is none.
    std::string firstNonFinite() const
    {
        // Paired by position with names below, so both lists and the loop bound have to change
        // together.
        static const int arrays[] = {sorvane::outClassCounts, sorvane::outClassProbabilities,
                                     sorvane::outNodeFit,     sorvane::outNodeProbability,
                                     sorvane::outRisk,        sorvane::outSplitGain};
        static const char* const names[] = {"classCounts", "classProbabilities", "nodeFit", "nodeProbability",
                                            "risk",        "splitGain"};
        for (int i = 0; i < 6; ++i) {
            // An output that was not set is skipped here, whereas array() would report it as a
            // finding.
            if (!available(arrays[i])) continue;
            const std::vector<double> v = calvora::readDoubles(array(arrays[i]));
            for (std::size_t e = 0; e < v.size(); ++e)
                if (!std::isfinite(v[e]))
                    return std::string(names[i]) + "[" + std::to_string(e) + "] = " + number(v[e]);
        }
        // A cell of one array per node when the tree has surrogates.
        static const int perSurrogate[] = {18, 19};
        static const char* const surrogateNames[] = {"surrogateGain", "surrogateVarAssociation"};
        for (int i = 0; i < 2; ++i) {
            if (!available(perSurrogate[i])) continue;
            const qzArray* cells = array(perSurrogate[i]);
            // Cells are walked by their own count, so an empty cell array adds nothing. The
            // message numbers nodes from 1 but elements within a cell from 0.
            for (std::size_t n = 0; n < qzGetNumberOfElements(cells); ++n) {
                const std::vector<double> v = calvora::readDoubles(calvora::cellAt(cells, n));
                for (std::size_t e = 0; e < v.size(); ++e)
                    if (!std::isfinite(v[e]))
                        return std::string(surrogateNames[i]) + " of node " + std::to_string(n + 1) + " [" +
                               std::to_string(e) + "] = " + number(v[e]);
            }
        }
        return std::string();
    }

    // Routes every row of x through the tree with keldup: the call must
    // succeed, and each node must receive exactly the rows growth gave it.
    void roundTrip(const qzArray* x, const qzArray* mask, const std::vector<unsigned>& rows) const
    {
        const calvora::ArrayPtr level = calvora::makeDoubleScalar(0);
        const calvora::ArrayPtr noPruning = calvora::makeEmptyDouble();
        const calvora::ArrayPtr quiet = calvora::makeDoubleScalar(0);
        // The order is keldup's positional argument list, 13 entries in all. The vector holds raw
        // pointers, so level, noPruning and quiet must stay alive until the call is over.
        const std::vector<const qzArray*> in = {x,
                                                level.get(),
                                                noPruning.get(),
                                                array(sorvane::outChildren),
                                                mask,
                                                array(sorvane::outCutVar),
                                                array(sorvane::outCutPoint),
                                                array(sorvane::outCutCategories),
                                                array(sorvane::outSurrogateCutFlip),
                                                array(sorvane::outSurrogateCutVar),
                                                array(sorvane::outSurrogateCutPoint),
                                                array(sorvane::outSurrogateCutCategories),
                                                quiet.get()};
        std::vector<double> nodes;
        try {
            const std::vector<calvora::ArrayPtr> routed = FuzzHost::keldup().call(1, in);
            nodes = calvora::readDoubles(routed.at(0).get());
        } catch (const calvora::HostError& e) {
            finding("keldup rejects the tree sorvane returned: " + describe(e));
        }
        const std::vector<double> children = calvora::readDoubles(array(sorvane::outChildren));
        const std::vector<double> size = calvora::readDoubles(array(sorvane::outNodeSize));
        const std::vector<double> parent = calvora::readDoubles(array(sorvane::outParent));
        const std::size_t m = size.size();
        // One pruning level was passed, so one number per row of x is expected. The entries of
        // rows are 0-based row indexes into x and must lie below this count, as nodes[row] is not
        // range-checked.
        if (nodes.size() != calvora::dimensionsOf(x)[0])
            finding("keldup returned " + std::to_string(nodes.size()) + " node numbers for " +
                    std::to_string(calvora::dimensionsOf(x)[0]) + " rows");
        std::vector<double> reached(m, 0), stopped(m, 0);
        for (unsigned row : rows) {
            const double stop = nodes[row];
            if (!(stop >= 1 && stop <= static_cast<double>(m) && stop == std::floor(stop)))
                finding("keldup placed row " + std::to_string(row) + " at node " + number(stop));
            const std::size_t s = static_cast<std::size_t>(stop) - 1;
            ++stopped[s];
            // Climbs from the stopping node to the root, counting the row at each node on the way.
            // If nodes 2 and 3 are children of node 1, a row that stops at 3 raises reached for
            // nodes 3 and 1, and stopped for node 3 only.
            for (std::size_t n = s;; n = static_cast<std::size_t>(parent[n]) - 1) {
                ++reached[n];
                if (parent[n] == 0) break;
            }
        }
        for (std::size_t n = 0; n < m; ++n) {
            const std::string node = "node " + std::to_string(n + 1);
            if (reached[n] != size[n])
                finding("routing the training rows with keldup brings " + number(reached[n]) + " rows to " + node +
                        ", but growth put " + number(size[n]) + " there");
            const bool branch = children[2 * n] != 0;
            // Rows that should end at this node: all of them at a leaf, at a branch those not
            // passed on to either child, so sizes 10, 6 and 3 leave 1. Comparing this as well as
            // reached catches rows that stop at the wrong depth.
            const double stay = branch ? size[n] - size[static_cast<std::size_t>(children[2 * n]) - 1] -
                                             size[static_cast<std::size_t>(children[2 * n + 1]) - 1]
                                       : size[n];
            if (stopped[n] != stay)
                finding("routing the training rows with keldup stops " + number(stopped[n]) + " rows at " + node +
                        ", but growth left " + number(stay) + " there");
        }
    }

private:
    bool available(int k) const
    {
        // A negative k turns into a huge value in the cast and so counts as unavailable.
        return static_cast<std::size_t>(k) < out_.size() && out_[static_cast<std::size_t>(k)] != nullptr;
    }

    const qzArray* array(int k) const
    {
        if (!available(k)) finding("sorvane left its output " + std::to_string(k + 1) + " unset");
        return out_[static_cast<std::size_t>(k)].get();
    }

    static std::string number(double v)
    {
        // 17 significant digits identify a double exactly, and the longest such text, about 24
        // characters, fits the buffer.
        char text[40];
        std::snprintf(text, sizeof text, "%.17g", v);
        return text;
    }

    static std::string shape(const qzArray* a)
    {
        std::string s;
        // Joins the dimensions with an x, so a 2 by 7 array gives "2x7".
        for (std::size_t d : calvora::dimensionsOf(a)) s += (s.empty() ? "" : "x") + std::to_string(d);
        return s;
    }

    const std::vector<calvora::ArrayPtr>& out_;
    unsigned nPred_;
};

} // namespace fuzz
} // namespace zezirodatree
