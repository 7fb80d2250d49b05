// Example host program: grows a decision tree on a CSV file with the sorvane
// module, prints it, and routes a CSV file through it with the keldup
// module, loading both modules as the host does.
#include "ColumnCoding.h"
#include "CsvTable.h"
#include "DemoOptions.h"

#include "calvora/host_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace treedemo;
using calvora::ArrayPtr;

namespace {

// Learns a numeric coding for each column of the training file, encodes the rows as column-major
// matrices, has sorvane grow the tree and keldup place rows in it, then prints the tree, a
// prediction per row and the error. run drives all of this, and main turns failures into exit
// codes. The codings learned from the training file also encode the second file, so a label means
// the same number in both. Node and predictor numbers in the tree arrays are 1-based doubles, so
// code that indexes with them subtracts 1 first. Rows in Data, the node list from route and the
// printed lines all share one order.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The modules' outputs we read, by position.
enum TreeArray {
    // Two entries per node, side by side: the children of node n + 1 are at 2n (left) and 2n + 1
    // (right). For node 3 these are entries 4 and 5.
    taChildren = 0,
    // A cell array with two cells per node: the left level sets of all nodes come first, then the
    // right ones.
    taCutCategories = 3,
    taCutPoint = 4,
    // A 1-based predictor number, or 0 at a leaf; this is the test for a leaf throughout the
    // program.
    taCutVar = 5,
    // The predicted number in a regression tree, the code of the predicted class otherwise.
    taNodeFit = 8,
    taNodeSize = 10,
    // A 1-based node number; a value of 0 leaves the node at depth 0 in the printout.
    taParent = 11,
    taSurrogateCutCategories = 14,
    // This and the surrogate cut points and categories are not interpreted here; route hands them
    // on to keldup.
    taSurrogateCutFlip = 15,
    taSurrogateCutPoint = 16,
    // One cell per node, holding a list of predictor numbers; the whole array is empty when the
    // tree has no surrogates.
    taSurrogateCutVar = 17,
    // The number of outputs requested from sorvane. It counts the positions not named above too,
    // so it must stay larger than the highest position read.
    nTreeArrays = 20
};

// A CSV file turned into the numbers the modules see.
struct Data {
    // Rows kept. y, w, yText and lines have this length, and entry r of each belongs to the same
    // row.
    std::size_t nRows = 0;
    std::vector<double> x;          // nRows x D, column-major
    std::vector<double> y;          // NaN where the response is missing or unknown
    std::vector<double> w;          // observation weights: all 1 without a weights column
    std::size_t noResponse = 0;     // rows left out for want of a response value
    std::size_t noWeight = 0;       // rows left out for want of a weight
    std::vector<std::string> yText; // the response as written
    // False when the file has no response column; y is then all NaN and yText all empty strings.
    bool hasResponse = false;
    std::vector<std::size_t> lines; // data row (1-based) of each row kept
};

// An observation weight: a finite number >= 0; NaN when the field is missing.
double weightOf(const std::string& field, const std::string& column)
{
    // Has to come before the number check, which would otherwise report a missing field as an
    // error instead of letting encode leave the row out.
    if (ColumnCoding::isMissing(field)) return kNaN;
    double v = 0;
    if (!ColumnCoding::parseNumber(field, v))
        throw std::runtime_error("column " + column + ": '" + field + "' is not a number");
    // Written as a negated condition so that NaN, for which every comparison is false, is rejected
    // along with negative and infinite values. A weight of 0 passes.
    if (!(v >= 0 && std::isfinite(v)))
        throw std::runtime_error("column " + column + ": weight " + field + " is not a finite number >= 0");
    return v;
}

// weightsName: the column of observation weights, or empty for none. Rows
// without a response value or a weight are left out when dropMissing is set.
Data encode(const CsvTable& table, const std::vector<ColumnCoding>& predictors, const ColumnCoding& response,
            const std::string& weightsName, bool dropMissing)
{
    std::vector<long> columns;
    for (const ColumnCoding& c : predictors) {
        // Columns are found by name, so a file to route may order them differently or hold extra
        // ones. Every predictor must be present, however.
        const long j = table.columnIndex(c.name());
        if (j < 0) throw std::runtime_error(table.path() + ": no column " + c.name());
        columns.push_back(j);
    }
    // A missing response column is no error here, because a file to route may lack it; run checks
    // the training file itself before calling.
    const long responseColumn = table.columnIndex(response.name());
    const long weightsColumn = weightsName.empty() ? -1 : table.columnIndex(weightsName);
    Data d;
    d.hasResponse = responseColumn >= 0;
    std::vector<std::vector<double>> byColumn(predictors.size());
    for (std::size_t r = 0; r < table.nRows(); ++r) {
        // Errors from coding a field know nothing of the file or row, so they are caught and
        // thrown again with both. A bad weight at r = 6 is reported as data row 7.
        try {
            const double y = d.hasResponse ? response.code(table.field(r, static_cast<std::size_t>(responseColumn)))
                                           : kNaN;
            // The response is tested before the weight, so a row lacking both is counted once, in
            // noResponse. Skipping before any push keeps the vectors aligned.
            if (dropMissing && std::isnan(y)) {
                ++d.noResponse;
                continue;
            }
            const double w = weightsColumn < 0
                                 ? 1.0
                                 : weightOf(table.field(r, static_cast<std::size_t>(weightsColumn)), weightsName);
            if (dropMissing && std::isnan(w)) {
                ++d.noWeight;
                continue;
            }
            // Reached for kept rows alone, so a predictor field in a row left out is not coded and
            // cannot raise an error.
            for (std::size_t p = 0; p < predictors.size(); ++p)
                byColumn[p].push_back(predictors[p].code(table.field(r, static_cast<std::size_t>(columns[p]))));
            d.y.push_back(y);
            d.w.push_back(w);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(table.path() + ", data row " + std::to_string(r + 1) + ": " + e.what());
        }
        d.yText.push_back(d.hasResponse ? table.field(r, static_cast<std::size_t>(responseColumn)) : "");
        // Keeps the row's number in the file, since r no longer matches the position in Data once
        // a row has been left out.
        d.lines.push_back(r + 1);
    }
    d.nRows = d.y.size();
    // Joining whole columns gives the column-major layout: row r of predictor p is x[p * nRows +
    // r]. With 3 rows, row 1 of predictor 1 (both from 0) is x[4].
    for (const std::vector<double>& column : byColumn) d.x.insert(d.x.end(), column.begin(), column.end());
    return d;
}

ArrayPtr predictorMatrix(const Data& d, std::size_t nPredictors, bool single)
{
    // Each value is narrowed to float here; Data itself stays in double precision.
    if (single) return calvora::makeSingleMatrix(d.nRows, nPredictors, std::vector<float>(d.x.begin(), d.x.end()));
    return calvora::makeDoubleMatrix(d.nRows, nPredictors, d.x);
}

// A K x K cost matrix: one row per line, numbers separated by commas.
ArrayPtr readCostMatrix(const std::string& path, std::size_t nClasses)
{
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::vector<std::vector<double>> rows;
    std::string line;
    bool firstLine = true;
    while (std::getline(in, line)) {
        // As in the data files, a UTF-8 byte-order mark is not part of the first number.
        if (firstLine && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
        firstLine = false;
        // Blank lines, including one at the end of the file or one holding just a carriage return,
        // do not count as matrix rows.
        if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
        std::vector<double> row;
        std::istringstream fields(line);
        std::string field;
        while (std::getline(fields, field, ',')) {
            // Blanks and the carriage return of a CRLF line are trimmed before parsing. A field
            // with nothing else in it gives npos and is reported as not a number.
            const std::size_t a = field.find_first_not_of(" \t\r");
            const std::size_t b = field.find_last_not_of(" \t\r");
            double v = 0;
            if (a == std::string::npos || !ColumnCoding::parseNumber(field.substr(a, b - a + 1), v))
                throw std::runtime_error(path + ": '" + field + "' is not a number");
            row.push_back(v);
        }
        rows.push_back(row);
    }
    // Every row must be as long as the number of rows. Together with the class count check after
    // it, this keeps rows[i][j] in range in the copy below.
    for (const std::vector<double>& row : rows)
        if (row.size() != rows.size()) throw std::runtime_error(path + ": the cost matrix is not square");
    if (rows.size() != nClasses)
        throw std::runtime_error(path + ": " + std::to_string(rows.size()) + " x " + std::to_string(rows.size()) +
                                 " costs, but the data have " + std::to_string(nClasses) + " classes");
    std::vector<double> data(nClasses * nClasses);
    // Turns the file's rows into column-major order. With 3 classes, the third number of the first
    // line (i = 0, j = 2) goes to data[6].
    for (std::size_t i = 0; i < nClasses; ++i)
        for (std::size_t j = 0; j < nClasses; ++j) data[j * nClasses + i] = rows[i][j];
    return calvora::makeDoubleMatrix(nClasses, nClasses, data);
}

// Writes the level codes as their labels, such as {a, b}; an empty list gives {}.
std::string levelList(const qzArray* levels, const ColumnCoding& coding)
{
    std::string s = "{";
    const std::vector<double> values = calvora::readDoubles(levels);
    for (std::size_t i = 0; i < values.size(); ++i) s += (i ? ", " : "") + coding.text(values[i]);
    return s + "}";
}

std::string fitText(double fit, bool regression, const ColumnCoding& response)
{
    return regression ? ColumnCoding::numberText(fit) : response.text(fit);
}

// The tree arrays sorvane returned, read back for printing and prediction.
struct GrownTree {
    // Owns the module's outputs. They must outlive the printout and every call of route, which
    // read them directly; the vectors below are copies for indexing.
    std::vector<ArrayPtr> arrays;
    std::size_t nNodes = 0;
    std::vector<double> children, cutVar, cutPoint, nodeFit, nodeSize, parent;
};

GrownTree readTree(std::vector<ArrayPtr> arrays)
{
    GrownTree t;
    t.arrays = std::move(arrays);
    t.children = calvora::readDoubles(t.arrays[taChildren].get());
    t.cutVar = calvora::readDoubles(t.arrays[taCutVar].get());
    t.cutPoint = calvora::readDoubles(t.arrays[taCutPoint].get());
    t.nodeFit = calvora::readDoubles(t.arrays[taNodeFit].get());
    t.nodeSize = calvora::readDoubles(t.arrays[taNodeSize].get());
    t.parent = calvora::readDoubles(t.arrays[taParent].get());
    // The cut variable has one entry per node, leaves included, so its length is the node count.
    t.nNodes = t.cutVar.size();
    return t;
}

// Name of a 1-based predictor number taken from the tree arrays.
std::string predictorName(double p, const std::vector<ColumnCoding>& predictors)
{
    // The bounds are checked before the cast to an index. With 4 predictors, 4 gives the last
    // name, while 0, 5 and NaN fall through to the "predictor #" text.
    if (p >= 1 && p < static_cast<double>(predictors.size()) + 1)
        return predictors[static_cast<std::size_t>(p) - 1].name();
    return "predictor #" + ColumnCoding::numberText(p);
}

void printTree(const GrownTree& t, const std::vector<ColumnCoding>& predictors, bool regression,
               const ColumnCoding& response)
{
    const qzArray* surrogateVars = t.arrays[taSurrogateCutVar].get();
    const bool withSurrogates = qzGetNumberOfElements(surrogateVars) > 0;
    std::vector<int> depth(t.nNodes, 0);
    std::printf("Tree with %zu nodes:\n", t.nNodes);
    for (std::size_t n = 0; n < t.nNodes; ++n) {
        // Works in one pass because it relies on a parent having a lower number than its children:
        // the parent's depth must already be set when it is read. A node with parent 2 takes
        // depth[1] + 1.
        if (t.parent[n] > 0) depth[n] = depth[static_cast<std::size_t>(t.parent[n]) - 1] + 1;
        std::string line(2 * static_cast<std::size_t>(depth[n]), ' ');
        const double p = t.cutVar[n];
        if (p == 0) {
            line += (regression ? "value " : "class ") + fitText(t.nodeFit[n], regression, response);
        } else if (!(p >= 1 && p < static_cast<double>(predictors.size()) + 1)) {
            line += "split on " + predictorName(p, predictors);
        } else {
            const ColumnCoding& c = predictors[static_cast<std::size_t>(p) - 1];
            const std::string left = ColumnCoding::numberText(t.children[2 * n]);
            const std::string right = ColumnCoding::numberText(t.children[2 * n + 1]);
            if (c.kind() == ColumnCoding::levels) {
                const qzArray* cats = t.arrays[taCutCategories].get();
                // Left sets occupy the first nNodes cells and right sets the next nNodes. In a
                // tree of 5 nodes, node 2 (n = 1) uses cells 1 and 6.
                line += "if " + c.name() + " in " + levelList(calvora::cellAt(cats, n), c) + " then node " + left +
                        ", if in " + levelList(calvora::cellAt(cats, t.nNodes + n), c) + " then node " + right;
            } else {
                line += "if " + c.name() + " < " + ColumnCoding::numberText(t.cutPoint[n]) + " then node " + left +
                        " else node " + right;
            }
        }
        std::printf("  node %3zu: %-60s %6.0f obs", n + 1, line.c_str(), t.nodeSize[n]);
        // Restricted to branch nodes, because the child numbers are used as indexes. A node of 100
        // observations with children of 60 and 38 prints "(2 stay here)".
        if (p != 0) {
            // Rows that no split of the node could place stay in it.
            const double stay = t.nodeSize[n] - t.nodeSize[static_cast<std::size_t>(t.children[2 * n]) - 1] -
                                t.nodeSize[static_cast<std::size_t>(t.children[2 * n + 1]) - 1];
            if (stay > 0) std::printf(" (%.0f %s here)", stay, stay == 1 ? "stays" : "stay");
        }
        if (withSurrogates && p != 0) {
            const std::vector<double> vars = calvora::readDoubles(calvora::cellAt(surrogateVars, n));
            if (!vars.empty()) {
                std::printf("  surrogates:");
                for (std::size_t i = 0; i < vars.size(); ++i)
                    std::printf("%s %s", i ? "," : "", predictorName(vars[i], predictors).c_str());
            }
        }
        std::printf("\n");
    }
}

// Node numbers (1-based) of every row of X in the full tree.
std::vector<double> route(const calvora::Module& keldup, const GrownTree& t, const qzArray* x,
                          const qzArray* isCategorical, double verbose)
{
    // Level 0, with the empty pruning list below, asks for the node each row reaches in the
    // unpruned tree.
    const ArrayPtr subtreeLevels = calvora::makeDoubleScalar(0);
    const ArrayPtr noPruning = calvora::makeEmptyDouble();
    const ArrayPtr trace = calvora::makeDoubleScalar(verbose);
    // keldup takes its inputs by position, so this order is fixed. The pointers are borrowed: the
    // three local arrays must live until the call returns, and x and isCategorical belong to the
    // caller.
    const std::vector<const qzArray*> inputs = {x,
                                                subtreeLevels.get(),
                                                noPruning.get(),
                                                t.arrays[taChildren].get(),
                                                isCategorical,
                                                t.arrays[taCutVar].get(),
                                                t.arrays[taCutPoint].get(),
                                                t.arrays[taCutCategories].get(),
                                                t.arrays[taSurrogateCutFlip].get(),
                                                t.arrays[taSurrogateCutVar].get(),
                                                t.arrays[taSurrogateCutPoint].get(),
                                                t.arrays[taSurrogateCutCategories].get(),
                                                trace.get()};
    const std::vector<ArrayPtr> out = keldup.call(1, inputs);
    return calvora::readDoubles(out[0].get());
}

// Misclassification rate or mean squared error over the rows whose response
// is given and known to the tree; NaN when there is none.
double predictionError(const std::vector<double>& nodes, const Data& d, const GrownTree& t, bool regression,
                       std::size_t& count)
{
    double sum = 0;
    count = 0;
    for (std::size_t r = 0; r < d.nRows; ++r) {
        // Rows without a usable response stay in a routed file's Data, so they are skipped here
        // and not counted.
        if (std::isnan(d.y[r])) continue;
        // nodes must come from routing the matrix of this same d, since nodes[r] and d.y[r] are
        // taken to be one row. A row stopped at a branch node is scored with that branch's fit.
        const double fit = t.nodeFit[static_cast<std::size_t>(nodes[r]) - 1];
        // Class codes are compared exactly, each mismatch adding 1: 3 wrong among 150 scored rows
        // give 0.02.
        sum += regression ? (fit - d.y[r]) * (fit - d.y[r]) : (fit != d.y[r] ? 1.0 : 0.0);
        ++count;
    }
    return count ? sum / static_cast<double>(count) : kNaN;
}

// Why no row of d counts in the error: each lacks a response value, or its
// class label is none of the training rows'.
std::string whyNoRowIsScored(const Data& d, bool regression)
{
    // Meant for the case where predictionError counted no row. With class labels, a row that has
    // text must then carry a label the coding does not know: 5 rows, 2 of them missing, give "3
    // with other labels, 2 without one".
    if (d.nRows == 0) return "there are no rows";
    if (regression) return "no row has a response value";
    std::size_t unlabelled = 0;
    for (const std::string& text : d.yText)
        if (ColumnCoding::isMissing(text)) ++unlabelled;
    const std::size_t other = d.nRows - unlabelled;
    if (other == 0) return "no row has a class label";
    std::string why = "no row has a class label of the training rows (" + std::to_string(other) + " with " +
                      (other == 1 ? "another label" : "other labels");
    if (unlabelled > 0) why += ", " + std::to_string(unlabelled) + " without one";
    return why + ")";
}

int run(const DemoOptions& o)
{
    // A directory given on the command line wins over the environment variable, which wins over
    // the built-in directory. The choice has to be made before the modules are loaded below.
    if (!o.moduleDir.empty())
        calvora::setModulePath(o.moduleDir);
    else if (std::getenv("CALVORA_MODULE_PATH") == nullptr)
        calvora::setModulePath(ZT_MODULE_DIR);
    const calvora::Module sorvane("sorvane");
    const calvora::Module keldup("keldup");

    const std::string trainFile = o.trainFile.empty() ? std::string(ZT_SOURCE_DIR) + "/data/iris.csv" : o.trainFile;
    const CsvTable train = CsvTable::read(trainFile);
    if (train.header().size() < 2) throw std::runtime_error(trainFile + ": needs a response and a predictor column");
    const bool regression = o.criterion == "mse";

    const std::string responseName = o.response.empty() ? train.header().back() : o.response;
    if (train.columnIndex(responseName) < 0) throw std::runtime_error(trainFile + ": no column " + responseName);
    // Names are checked up front because columnFields casts the column index to an unsigned type,
    // where a negative "not found" would become a huge index.
    for (const std::string& name : o.categorical) {
        if (train.columnIndex(name) < 0) throw std::runtime_error(trainFile + ": no column " + name);
        if (name == responseName) throw std::runtime_error(name + " is the response, not a predictor");
        if (name == o.weights) throw std::runtime_error(name + " is the weights column, not a predictor");
    }
    if (!o.weights.empty()) {
        if (train.columnIndex(o.weights) < 0) throw std::runtime_error(trainFile + ": no column " + o.weights);
        if (o.weights == responseName) throw std::runtime_error(o.weights + " is the response, not the weights");
    }

    ColumnCoding response(regression ? ColumnCoding::response : ColumnCoding::classes, responseName);
    std::vector<ColumnCoding> predictors;
    std::vector<bool> categorical;
    // Predictors keep the header's order with the response and weights skipped, and that order
    // defines the tree's predictor numbers. With columns a, b, response, c, predictor 3 is c.
    // categorical stays parallel to predictors.
    for (std::size_t j = 0; j < train.header().size(); ++j) {
        const std::string& name = train.header()[j];
        if (name == responseName || name == o.weights) continue;
        const bool isCat = std::find(o.categorical.begin(), o.categorical.end(), name) != o.categorical.end();
        predictors.emplace_back(isCat ? ColumnCoding::levels : ColumnCoding::numeric, name);
        categorical.push_back(isCat);
    }
    auto columnFields = [&](const std::string& name) {
        std::vector<std::string> fields;
        const std::size_t j = static_cast<std::size_t>(train.columnIndex(name));
        for (std::size_t r = 0; r < train.nRows(); ++r) fields.push_back(train.field(r, j));
        return fields;
    };
    // Learning must precede encode, which uses the codings. It is given every row of the training
    // file, also those encode then leaves out for a missing weight.
    response.learn(columnFields(responseName));
    for (ColumnCoding& c : predictors) c.learn(columnFields(c.name()));

    const Data data = encode(train, predictors, response, o.weights, true);
    const std::size_t nPredictors = predictors.size();
    if (data.noResponse > 0) std::printf("%zu row(s) without a response value left out.\n", data.noResponse);
    if (data.noWeight > 0) std::printf("%zu row(s) without a weight left out.\n", data.noWeight);
    if (data.nRows == 0)
        throw std::runtime_error(trainFile + (o.weights.empty() ? ": no rows with a response value"
                                                                : ": no rows with a response value and a weight"));

    // sorvane's 17 inputs.
    const ArrayPtr x = predictorMatrix(data, nPredictors, o.single);
    const ArrayPtr y = calvora::makeDoubleColumn(data.y);
    const ArrayPtr w = calvora::makeDoubleColumn(data.w);
    std::vector<double> rowNumbers(data.nRows);
    // The row numbers passed to sorvane count from 0, unlike the node and predictor numbers it
    // returns.
    for (std::size_t r = 0; r < data.nRows; ++r) rowNumbers[r] = static_cast<double>(r);
    const ArrayPtr rows = calvora::makeDoubleColumn(rowNumbers);
    const ArrayPtr isCategorical = calvora::makeLogicalRow(categorical);
    const ArrayPtr criterion = calvora::makeString(o.criterion);
    auto scalar = [](double v) { return calvora::makeDoubleScalar(v); };
    // The module takes no random stream when it is to sample every predictor
    // or more, and more than there are then fails on the missing stream.
    if (o.sample > static_cast<double>(nPredictors))
        throw std::runtime_error("--sample " + ColumnCoding::numberText(o.sample) + " is more than the " +
                                 std::to_string(nPredictors) + " predictor(s) of " + trainFile);
    // A negative option means all predictors. With 4 predictors, -1 becomes 4 and no random stream
    // is made below, while 2 stays 2 and needs one.
    const double nSample = o.sample < 0 ? static_cast<double>(nPredictors) : o.sample;
    const ArrayPtr minLeaf = scalar(o.minLeaf), minParent = scalar(o.minParent);
    // No limit is expressed as one split per row, a number that cannot bind: a binary tree with at
    // least one row in each leaf has fewer splits than rows.
    const ArrayPtr maxSplits = scalar(o.maxSplits < 0 ? static_cast<double>(data.nRows) : o.maxSplits);
    const ArrayPtr sample = scalar(nSample), surrogates = scalar(o.surrogates);
    const ArrayPtr maxLevels = scalar(o.maxLevelsForExact);
    const ArrayPtr algCat = scalar(DemoOptions::categoricalMethodCode(o.categoricalMethod));
    // A regression tree has no classes, so a cost file given with "mse" is not even opened.
    const ArrayPtr cost = o.costFile.empty() || regression ? calvora::makeEmptyDouble()
                                                           : readCostMatrix(o.costFile, response.nClasses());
    const ArrayPtr tolerance = scalar(o.tolerance);
    const ArrayPtr stream = nSample < static_cast<double>(nPredictors) ? calvora::createStream(o.seed)
                                                                       : calvora::makeEmptyDouble();
    const ArrayPtr verbose = scalar(o.verbose);

    // The inputs are positional, and the named arrays above keep them alive during the call. The
    // outputs move into the tree, which owns them from here on.
    GrownTree tree =
        readTree(sorvane.call(nTreeArrays, {x.get(), y.get(), w.get(), rows.get(), isCategorical.get(), criterion.get(),
                                            minLeaf.get(), minParent.get(), maxSplits.get(), sample.get(),
                                            surrogates.get(), maxLevels.get(), algCat.get(), cost.get(),
                                            tolerance.get(), stream.get(), verbose.get()}));
    const std::string weighted = o.weights.empty() ? "" : ", weights " + o.weights;
    std::printf("%s tree grown on %zu rows of %s (criterion %s%s):\n", regression ? "Regression" : "Classification",
                data.nRows, trainFile.c_str(), o.criterion.c_str(), weighted.c_str());
    printTree(tree, predictors, regression, response);

    // Always needed for the resubstitution error, and used again for the row listing when no
    // second file is given.
    const std::vector<double> trainNodes = route(keldup, tree, x.get(), isCategorical.get(), o.verbose);

    // Rows to route: the second file, or the training rows again.
    const bool routeOther = !o.routeFile.empty();
    Data other;
    ArrayPtr otherX;
    // Missing responses are kept here, unlike in training, so that every row of the file gets a
    // prediction; predictionError later passes over them.
    if (routeOther) {
        // Routing needs no weights: a weights column there is not read.
        other = encode(CsvTable::read(o.routeFile), predictors, response, "", false);
        otherX = predictorMatrix(other, nPredictors, o.single);
    }
    const Data& routed = routeOther ? other : data;
    const std::vector<double> nodes = routeOther ? route(keldup, tree, otherX.get(), isCategorical.get(), o.verbose)
                                                 : trainNodes;

    std::printf("\nRows of %s:\n", routeOther ? o.routeFile.c_str() : trainFile.c_str());
    std::printf("  %5s %5s  %-16s %s\n", "row", "node", "predicted", routed.hasResponse ? "actual" : "");
    for (std::size_t r = 0; r < routed.nRows; ++r) {
        const std::size_t node = static_cast<std::size_t>(nodes[r]);
        std::string predicted = fitText(tree.nodeFit[node - 1], regression, response);
        // No split of a branch node could route the row: it keeps the branch's fit.
        if (tree.cutVar[node - 1] != 0) predicted += " *";
        std::printf("  %5zu %5zu  %-16s %s\n", routed.lines[r], node, predicted.c_str(), routed.yText[r].c_str());
    }
    // The footnote appears just when some row above was marked with a star.
    if (std::any_of(nodes.begin(), nodes.end(),
                    [&](double n) { return tree.cutVar[static_cast<std::size_t>(n) - 1] != 0; }))
        std::printf("  (* stopped at a branch node: no split could route its values)\n");

    const char* measure = regression ? "mean squared error" : "misclassification rate";
    auto printError = [&](const std::string& title, const std::vector<double>& rowNodes, const Data& d) {
        std::size_t count = 0;
        const double e = predictionError(rowNodes, d, tree, regression, count);
        // Tests the count rather than the NaN error, and explains why nothing could be scored.
        if (count == 0) {
            std::printf("%s (%s): no row could be scored: %s\n", title.c_str(), measure,
                        whyNoRowIsScored(d, regression).c_str());
            return;
        }
        std::printf("%s (%s): %g", title.c_str(), measure, e);
        // Multiplying the rate by the count recovers the number of wrong rows: 0.02 of 150 prints
        // 3, with %.0f rounding away any floating-point residue.
        if (!regression && count > 0) std::printf(" (%.0f of %zu rows)", e * static_cast<double>(count), count);
        std::printf("\n");
    };
    std::printf("\n");
    printError("Resubstitution error", trainNodes, data);
    if (routeOther && other.hasResponse) printError("Error on " + o.routeFile, nodes, other);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Exit codes tell failures apart: 2 for a bad command line, 1 for an error while running, 0
    // for success or help.
    DemoOptions options;
    try {
        options = DemoOptions::parse(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "treedemo: %s\nTry treedemo --help.\n", e.what());
        return 2;
    }
    if (options.help) {
        std::fputs(DemoOptions::usage("treedemo").c_str(), stdout);
        return 0;
    }
    try {
        return run(options);
    } catch (const calvora::HostError& e) {
        // Flushes what was printed so far, so that a partial report comes before the error message
        // when both streams go to one place. HostError has its own handler because it carries an
        // identifier to print.
        std::fflush(stdout);
        std::fprintf(stderr, "treedemo: error %s: %s\n", e.identifier().c_str(), e.message().c_str());
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "treedemo: %s\n", e.what());
        return 1;
    }
}
