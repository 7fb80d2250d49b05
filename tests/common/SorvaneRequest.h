// Test fixture: one call of the sorvane module through the stand-in host,
// with every input set to a sensible default, and the 20 tree arrays read
// back into plain vectors.
#pragma once

#include "calvora/host_api.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace zt_test {

using calvora::ArrayPtr;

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

    // Replaces input k (0-based) by the given array in the next call.
    std::vector<std::pair<int, const qzArray*>> overrides;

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
        std::vector<const qzArray*> in(17, nullptr);
        in[0] = numeric(nObs, nPred, x, xSingle);
        in[1] = numeric(nObs, 1, y, ySingle);
        in[2] = numeric(nObs, 1, w.empty() ? std::vector<double>(nObs, 1.0) : w, wSingle);
        std::vector<double> r = rows;
        if (r.empty())
            for (std::size_t i = 0; i < nObs; ++i) r.push_back(static_cast<double>(i));
        in[3] = keep(calvora::makeDoubleMatrix(r.size(), r.empty() ? 0 : 1, r));
        in[4] = keep(calvora::makeLogicalRow(categorical.empty() ? std::vector<bool>(nPred, false) : categorical));
        if (customCell) {
            std::vector<ArrayPtr> names;
            names.push_back(calvora::makeString(parentFunction));
            names.push_back(calvora::makeString(kidsFunction));
            in[5] = keep(calvora::makeCell(1, 2, std::move(names)));
        } else {
            in[5] = keep(calvora::makeString(criterion));
        }
        const double options[7] = {minLeaf,       minParent,
                                   maxSplits,     nVarToSample < 0 ? static_cast<double>(nPred) : nVarToSample,
                                   maxSurrogates, maxLevelsForExact,
                                   algCat};
        for (int k = 0; k < 7; ++k) in[6 + k] = keep(calvora::makeDoubleScalar(options[k]));
        if (cost.empty()) {
            in[13] = keep(calvora::makeEmptyDouble());
        } else {
            const std::size_t n = static_cast<std::size_t>(std::lround(std::sqrt(double(cost.size()))));
            in[13] = numeric(n, n, cost, wSingle);
        }
        in[14] = keep(calvora::makeDoubleScalar(regressionTolerance));
        in[15] = stream != nullptr ? stream : keep(calvora::makeEmptyDouble());
        in[16] = keep(calvora::makeDoubleScalar(verbose));
        for (const auto& o : overrides) in[static_cast<std::size_t>(o.first)] = o.second;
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
        TreeArrays t;
        const std::vector<std::size_t> dims = calvora::dimensionsOf(out.at(0).get());
        t.nNodes = dims.at(1);
        t.children = calvora::readDoubles(out[0].get());
        t.classCounts = calvora::readDoubles(out.at(1).get());
        t.nClasses = calvora::dimensionsOf(out[1].get()).at(0);
        t.classProbabilities = calvora::readDoubles(out.at(2).get());
        for (std::size_t n = 0; n < t.nNodes; ++n)
            t.cutCategories.emplace_back(calvora::readDoubles(calvora::cellAt(out.at(3).get(), n)),
                                         calvora::readDoubles(calvora::cellAt(out[3].get(), t.nNodes + n)));
        t.cutPoint = calvora::readDoubles(out.at(4).get());
        t.cutVar = calvora::readDoubles(out.at(5).get());
        t.hasUnassignedMissing = calvora::readLogicals(out.at(6).get());
        t.isBranch = calvora::readLogicals(out.at(7).get());
        t.nodeFit = calvora::readDoubles(out.at(8).get());
        t.nodeProbability = calvora::readDoubles(out.at(9).get());
        t.nodeSize = calvora::readDoubles(out.at(10).get());
        t.parent = calvora::readDoubles(out.at(11).get());
        t.risk = calvora::readDoubles(out.at(12).get());
        t.splitGain = calvora::readDoubles(out.at(13).get());
        if (out.size() < 20) return t;
        t.surrogatesOn = qzGetNumberOfElements(out[17].get()) > 0;
        if (!t.surrogatesOn) return t;
        auto perNode = [&](int k, std::vector<std::vector<double>>& dst) {
            for (std::size_t n = 0; n < t.nNodes; ++n)
                dst.push_back(calvora::readDoubles(calvora::cellAt(out[k].get(), n)));
        };
        perNode(15, t.surrogateCutFlip);
        perNode(16, t.surrogateCutPoint);
        perNode(17, t.surrogateCutVar);
        perNode(18, t.surrogateGain);
        perNode(19, t.surrogateVarAssociation);
        for (std::size_t n = 0; n < t.nNodes; ++n) {
            const qzArray* nodeCell = calvora::cellAt(out[14].get(), n);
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
