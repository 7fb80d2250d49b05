// Command line of the tree demo.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace treedemo {

struct DemoOptions {
    std::string trainFile; // default: the iris data shipped with the sources
    std::string routeFile; // default: the training file
    std::string response;  // default: the last column
    std::vector<std::string> categorical;
    std::string weights;            // column of observation weights; default: all 1
    std::string criterion = "gini"; // "mse" grows a regression tree
    std::string costFile;
    double minLeaf = 1;
    double minParent = 10;
    double maxSplits = -1; // -1: no limit
    double sample = -1;    // predictors sampled per node; -1: all
    std::uint64_t seed = 0;
    double surrogates = 3;
    std::string categoricalMethod = "auto";
    double maxLevelsForExact = 10;
    double tolerance = 1e-6;
    bool single = false; // X in single precision
    double verbose = 0;
    std::string moduleDir; // default: $CALVORA_MODULE_PATH, else the build's module directory
    bool help = false;

    // Throws std::runtime_error for an unknown option or a bad value.
    static DemoOptions parse(int argc, char** argv);
    static std::string usage(const std::string& program);
    // sorvane's code of the categorical method; -1 for an unknown name.
    static int categoricalMethodCode(const std::string& name);
};

} // namespace treedemo
