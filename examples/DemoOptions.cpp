/*
 * Turns the command line into a DemoOptions and supplies the help text. The parser walks the
 * arguments once, sorting them into flags, options that take the next argument as their value, and
 * file names, which may stand between options. Values are checked by the helpers as they are read,
 * and the first bad one throws std::runtime_error with a message that names the option or the
 * value. What the command line does not mention keeps its default.
 */
#include "DemoOptions.h"

#include "ColumnCoding.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace treedemo {

namespace {

// The modules read these options as unsigned 32-bit integers: a value they
// cannot hold would arrive truncated or wrapped. Values the modules do not
// accept, such as a minimum leaf size of 0, are theirs to report.
const double kLargestCount = 4294967295.0;
// Below 2^53 a whole number is exact as a double, and a larger one written
// in digits cannot round down into the range.
const double kLargestSeed = 9007199254740991.0;

// A whole number from lo to hi, written as any number ("1e3" is 1000).
double wholeNumberArgument(const std::string& option, const std::string& value, double lo, double hi)
{
    // The range test is written as a negated conjunction so that NaN, which parseNumber accepts
    // but which fails both comparisons, is rejected too. Infinities fall outside the range, and
    // 2.5 fails because its floor is 2. The bounds are printed through long long, so the message
    // shows 4294967295 without decimals.
    double v = 0;
    if (!ColumnCoding::parseNumber(value, v) || !(v >= lo && v <= hi) || v != std::floor(v))
        throw std::runtime_error(option + " needs a whole number from " + std::to_string(static_cast<long long>(lo)) +
                                 " to " + std::to_string(static_cast<long long>(hi)) + ", not '" + value + "'");
    return v;
}

double nonNegativeArgument(const std::string& option, const std::string& value)
{
    // Fractions are allowed here, unlike in wholeNumberArgument. NaN fails v >= 0, and isfinite
    // turns away a value spelled inf, which parseNumber lets through.
    double v = 0;
    if (!ColumnCoding::parseNumber(value, v) || !(v >= 0 && std::isfinite(v)))
        throw std::runtime_error(option + " needs a finite number >= 0, not '" + value + "'");
    return v;
}

// Empty items are skipped, so "a,,b" gives a and b, and an empty value gives an empty list. Blanks
// around an item are kept as part of it.
std::vector<std::string> commaList(const std::string& value)
{
    std::vector<std::string> items;
    std::string item;
    std::istringstream in(value);
    while (std::getline(in, item, ','))
        if (!item.empty()) items.push_back(item);
    return items;
}

} // namespace

int DemoOptions::categoricalMethodCode(const std::string& name)
{
    // The position in this array is the code returned: auto is 0 and pca is 3. Reordering the
    // names changes the codes, and the loop bound must match their number.
    const char* names[] = {"auto", "exact", "pullleft", "pca", "ovabyclass"};
    for (int i = 0; i < 5; ++i)
        if (name == names[i]) return i;
    // No position is negative, so -1 can stand for an unknown name; parse relies on that to reject
    // one.
    return -1;
}

DemoOptions DemoOptions::parse(int argc, char** argv)
{
    DemoOptions o;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            // Parsing goes on after the help flag, so a bad argument further along still throws.
            o.help = true;
            continue;
        }
        // Only a double dash marks an option; an argument such as -x is taken as a file name.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            files.push_back(arg);
            continue;
        }
        if (arg == "--single") {
            o.single = true;
            continue;
        }
        // The options that take a value. A new one needs both an entry here and a branch in the
        // chain below: the chain's final else belongs to --modules, so a listed name without a
        // branch would set the module directory.
        const char* valued[] = {
            "--response",         "--categorical", "--weights", "--criterion", "--cost",       "--min-leaf",
            "--min-parent",       "--max-splits",  "--sample",  "--seed",      "--surrogates", "--categorical-method",
            "--max-levels-exact", "--tolerance",   "--verbose", "--modules"};
        // Tested before a value is looked for, so an unknown option at the end of the line is
        // reported as unknown and not as lacking a value.
        if (std::find(std::begin(valued), std::end(valued), arg) == std::end(valued))
            throw std::runtime_error("unknown option " + arg);
        if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
        // Advancing i keeps the loop from reading the value again as a file name. The value is
        // taken whatever it begins with, which is how -1 reaches --max-splits and --sample. When
        // an option is repeated the last value wins, and a second --categorical replaces the first
        // list instead of adding to it.
        const std::string value = argv[++i];
        if (arg == "--response")
            o.response = value;
        else if (arg == "--categorical")
            o.categorical = commaList(value);
        else if (arg == "--weights")
            o.weights = value;
        else if (arg == "--criterion")
            o.criterion = value;
        else if (arg == "--cost")
            o.costFile = value;
        else if (arg == "--min-leaf")
            o.minLeaf = wholeNumberArgument(arg, value, 0, kLargestCount);
        else if (arg == "--min-parent")
            o.minParent = wholeNumberArgument(arg, value, 0, kLargestCount);
        else if (arg == "--max-splits")
            o.maxSplits = wholeNumberArgument(arg, value, -1, kLargestCount);
        else if (arg == "--sample")
            o.sample = wholeNumberArgument(arg, value, -1, kLargestCount);
        else if (arg == "--seed")
            o.seed = static_cast<std::uint64_t>(wholeNumberArgument(arg, value, 0, kLargestSeed));
        else if (arg == "--surrogates")
            o.surrogates = wholeNumberArgument(arg, value, 0, kLargestCount);
        else if (arg == "--categorical-method") {
            // The name is checked here but stored as text; categoricalMethodCode gives its number
            // when asked again.
            if (categoricalMethodCode(value) < 0)
                throw std::runtime_error("unknown categorical method '" + value + "'");
            o.categoricalMethod = value;
        } else if (arg == "--max-levels-exact")
            o.maxLevelsForExact = wholeNumberArgument(arg, value, 0, kLargestCount);
        else if (arg == "--tolerance")
            o.tolerance = nonNegativeArgument(arg, value);
        else if (arg == "--verbose")
            o.verbose = wholeNumberArgument(arg, value, 0, kLargestCount);
        else
            o.moduleDir = value;
    }
    // The file names can be counted only after the loop, as they may come before, between or after
    // the options. The first is the training file and the second the one to route; with fewer, the
    // fields not set keep their defaults.
    if (files.size() > 2) throw std::runtime_error("at most two CSV files: the training data and the data to route");
    if (!files.empty()) o.trainFile = files[0];
    if (files.size() > 1) o.routeFile = files[1];
    return o;
}

std::string DemoOptions::usage(const std::string& program)
{
    // Option names, defaults and limits are plain text here, not derived from parse, so a change
    // to an option there has to be repeated in this text.
    return "Usage: " + program +
           " [options] [TRAIN.csv [ROUTE.csv]]\n"
           "\n"
           "Grows a decision tree on TRAIN.csv with the sorvane module, prints it, routes\n"
           "ROUTE.csv (default: TRAIN.csv) through it with the keldup module and prints\n"
           "each row's node and prediction and the resubstitution error. Without files it\n"
           "runs on the iris data shipped with the sources. CSV files have a header row;\n"
           "empty fields and NaN are missing values; class labels may be texts.\n"
           "\n"
           "Options:\n"
           "  --response NAME            response column (default: the last column)\n"
           "  --categorical A,B,...      columns that are categorical predictors\n"
           "  --weights NAME             column of observation weights: numbers >= 0, not a\n"
           "                             predictor (default: all 1; errors still count rows)\n"
           "  --criterion NAME           gini (default), gdi, deviance, twoing, error;\n"
           "                             mse grows a regression tree\n"
           "  --cost FILE                misclassification costs: a K x K CSV without header,\n"
           "                             row = true class, column = predicted class, classes\n"
           "                             in increasing order when all labels are whole\n"
           "                             numbers from 0 to 10^9 - 1, else in order of\n"
           "                             first appearance\n"
           "  --min-leaf N               least observations per leaf (default 1)\n"
           "  --min-parent N             least observations of a node to split (default 10)\n"
           "  --max-splits N             most splits in the tree (default -1: no limit)\n"
           "  --sample K                 predictors sampled at each node (default -1: all)\n"
           "  --seed S                   seed of the random stream used by --sample (default 0)\n"
           "  --surrogates N             most surrogate splits per node (default 3; 0 = off)\n"
           "  --categorical-method M     auto (default), exact, pullleft, pca, ovabyclass\n"
           "  --max-levels-exact N       most levels for the exact categorical search (default 10)\n"
           "  --tolerance T              regression: relative risk below which a node is not\n"
           "                             split (default 1e-6)\n"
           "  --single                   pass the predictors in single precision\n"
           "  --verbose N                trace level of both modules (default 0)\n"
           "  --modules DIR              where libsorvane.so and libkeldup.so are\n"
           "                             (default: $CALVORA_MODULE_PATH, else the build's)\n"
           "  --help                     this text\n";
}

} // namespace treedemo
