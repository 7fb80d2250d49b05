// Test fixture: one call of the sorvane module through the stand-in host,
// with every input set to a sensible default, and the 20 tree arrays read
// back into plain vectors.
#pragma once

#include "engine/SorvaneInput.h"
#include "engine/SorvaneOutput.h"

#include "calvora/host_api.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zt_test {

using calvora::ArrayPtr;

// sorvane's input and output slots, as sorvane::inX or sorvane::outCutVar.
namespace sorvane = zezirodatree::sorvane;

// Calls the built module as the host does, with any list of inputs.
inline std::vector<ArrayPtr> callSorvane(int nlhs, const std::vector<const qzArray*>& inputs)
{
    calvora::setModulePath(ZT_MODULE_DIR);
    return calvora::Module("sorvane").call(nlhs, inputs);
}

// The inputs of one growing request. Matrices are column-major.
struct SorvaneRequest {
    std::size_t nObs = 0;
    std::size_t nPred = 0;
    std::vector<double> x;         // nObs x nPred
    std::vector<double> y;         // nObs
    std::vector<double> w;         // nObs; empty: all 1
    std::vector<double> rows;      // empty: 0 .. nObs - 1
    std::vector<bool> categorical; // empty: all false
    bool xSingle = false, ySingle = false, wSingle = false;
    std::string criterion = "gini";
    // When set, the criterion input is a cell of these two names instead.
    bool customCell = false;
    std::string parentFunction, kidsFunction;
    double minLeaf = 1, minParent = 2, maxSplits = 1e6, nVarToSample = -1 /* -1: D */, maxSurrogates = 0,
           maxLevelsForExact = 10, algCat = 0;
    std::vector<double> cost; // n x n, column-major; empty: none
    double regressionTolerance = 1e-6;
    const qzArray* stream = nullptr; // null: an empty array
    double verbose = 0;

    // Replaces the input in the given slot by the given array in the next
    // call.
    std::vector<std::pair<sorvane::SorvaneInput, const qzArray*>> overrides;

    // The 17 inputs as host arrays (owned by `storage`).
    std::vector<const qzArray*> inputs(std::vector<ArrayPtr>& storage) const
    {
        auto keep = [&storage](ArrayPtr a) {
            storage.push_back(std::move(a));
            return static_cast<const qzArray*>(storage.back().get());
        };
        auto numeric = [&](std::size_t m, std::size_t n, const std::vector<double>& v, bool single) {
            if (!single) return keep(calvora::makeDoubleMatrix(m, n, v));
            return keep(calvora::makeSingleMatrix(m, n, std::vector<float>(v.begin(), v.end())));
        };
        using namespace sorvane;
        std::vector<const qzArray*> in(nSorvaneInputs, nullptr);
        in[inX] = numeric(nObs, nPred, x, xSingle);
        in[inY] = numeric(nObs, 1, y, ySingle);
        in[inW] = numeric(nObs, 1, w.empty() ? std::vector<double>(nObs, 1.0) : w, wSingle);
        std::vector<double> r = rows;
        if (r.empty())
            for (std::size_t i = 0; i < nObs; ++i) r.push_back(static_cast<double>(i));
        in[inRows] = keep(calvora::makeDoubleMatrix(r.size(), r.empty() ? 0 : 1, r));
        in[inIsCategorical] =
            keep(calvora::makeLogicalRow(categorical.empty() ? std::vector<bool>(nPred, false) : categorical));
        if (customCell) {
            std::vector<ArrayPtr> names;
            names.push_back(calvora::makeString(parentFunction));
            names.push_back(calvora::makeString(kidsFunction));
            in[inCriterion] = keep(calvora::makeCell(1, 2, std::move(names)));
        } else {
            in[inCriterion] = keep(calvora::makeString(criterion));
        }
        // The options from minLeaf to algCat, in slot order.
        const double options[7] = {minLeaf,       minParent,
                                   maxSplits,     nVarToSample < 0 ? static_cast<double>(nPred) : nVarToSample,
                                   maxSurrogates, maxLevelsForExact,
                                   algCat};
        for (int k = 0; k < 7; ++k) in[inMinLeaf + k] = keep(calvora::makeDoubleScalar(options[k]));
        if (cost.empty()) {
            in[inCost] = keep(calvora::makeEmptyDouble());
        } else {
            const std::size_t n = static_cast<std::size_t>(std::lround(std::sqrt(double(cost.size()))));
            in[inCost] = numeric(n, n, cost, wSingle);
        }
        in[inRegressionTolerance] = keep(calvora::makeDoubleScalar(regressionTolerance));
        in[inStream] = stream != nullptr ? stream : keep(calvora::makeEmptyDouble());
        in[inVerbose] = keep(calvora::makeDoubleScalar(verbose));
        for (const auto& o : overrides) in[o.first] = o.second;
        return in;
    }

    std::vector<ArrayPtr> call(int nlhs = 20) const
    {
        std::vector<ArrayPtr> storage;
        return callSorvane(nlhs, inputs(storage));
    }
};

// The 20 tree arrays, read back.
struct TreeArrays {
    std::size_t nNodes = 0;
    std::size_t nClasses = 0;
    std::vector<double> children;    // 2 x M
    std::vector<double> classCounts; // K x M
    std::vector<double> classProbabilities;
    std::vector<std::pair<std::vector<double>, std::vector<double>>> cutCategories;
    std::vector<double> cutPoint, cutVar, nodeFit, nodeProbability, nodeSize, parent, risk, splitGain;
    std::vector<bool> hasUnassignedMissing, isBranch;
    bool surrogatesOn = false;
    std::vector<std::vector<double>> surrogateCutFlip, surrogateCutPoint, surrogateCutVar, surrogateGain,
        surrogateVarAssociation;
    // Per node and surrogate: the level lists of a nominal surrogate, or
    // nothing (an empty char array) for a numeric one.
    std::vector<std::vector<std::pair<std::vector<double>, std::vector<double>>>> surrogateCutCategories;

    static TreeArrays read(const std::vector<ArrayPtr>& out)
    {
        using namespace sorvane;
        TreeArrays t;
        const std::vector<std::size_t> dims = calvora::dimensionsOf(out.at(outChildren).get());
        t.nNodes = dims.at(1);
        t.children = calvora::readDoubles(out[outChildren].get());
        t.classCounts = calvora::readDoubles(out.at(outClassCounts).get());
        t.nClasses = calvora::dimensionsOf(out[outClassCounts].get()).at(0);
        t.classProbabilities = calvora::readDoubles(out.at(outClassProbabilities).get());
        for (std::size_t n = 0; n < t.nNodes; ++n)
            t.cutCategories.emplace_back(calvora::readDoubles(calvora::cellAt(out.at(outCutCategories).get(), n)),
                                         calvora::readDoubles(
                                             calvora::cellAt(out[outCutCategories].get(), t.nNodes + n)));
        t.cutPoint = calvora::readDoubles(out.at(outCutPoint).get());
        t.cutVar = calvora::readDoubles(out.at(outCutVar).get());
        t.hasUnassignedMissing = calvora::readLogicals(out.at(outHasUnassignedMissing).get());
        t.isBranch = calvora::readLogicals(out.at(outIsBranch).get());
        t.nodeFit = calvora::readDoubles(out.at(outNodeFit).get());
        t.nodeProbability = calvora::readDoubles(out.at(outNodeProbability).get());
        t.nodeSize = calvora::readDoubles(out.at(outNodeSize).get());
        t.parent = calvora::readDoubles(out.at(outParent).get());
        t.risk = calvora::readDoubles(out.at(outRisk).get());
        t.splitGain = calvora::readDoubles(out.at(outSplitGain).get());
        if (out.size() < nSorvaneOutputs) return t;
        t.surrogatesOn = qzGetNumberOfElements(out[outSurrogateCutVar].get()) > 0;
        if (!t.surrogatesOn) return t;
        auto perNode = [&](SorvaneOutput k, std::vector<std::vector<double>>& dst) {
            for (std::size_t n = 0; n < t.nNodes; ++n)
                dst.push_back(calvora::readDoubles(calvora::cellAt(out[k].get(), n)));
        };
        perNode(outSurrogateCutFlip, t.surrogateCutFlip);
        perNode(outSurrogateCutPoint, t.surrogateCutPoint);
        perNode(outSurrogateCutVar, t.surrogateCutVar);
        perNode(outSurrogateGain, t.surrogateGain);
        perNode(outSurrogateVarAssociation, t.surrogateVarAssociation);
        for (std::size_t n = 0; n < t.nNodes; ++n) {
            const qzArray* nodeCell = calvora::cellAt(out[outSurrogateCutCategories].get(), n);
            std::vector<std::pair<std::vector<double>, std::vector<double>>> sets;
            for (std::size_t j = 0; j < qzGetNumberOfElements(nodeCell); ++j) {
                const qzArray* e = calvora::cellAt(nodeCell, j);
                if (qzGetClassID(e) == qzCELL_CLASS)
                    sets.emplace_back(calvora::readDoubles(calvora::cellAt(e, 0)),
                                      calvora::readDoubles(calvora::cellAt(e, 1)));
                else
                    sets.emplace_back();
            }
            t.surrogateCutCategories.push_back(std::move(sets));
        }
        return t;
    }

    double leftChild(std::size_t n) const { return children[2 * n]; }
    double rightChild(std::size_t n) const { return children[2 * n + 1]; }
};

} // namespace zt_test
