// Message texts of every identifier the stand-in knows.
#include "Catalog.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <unordered_map>

namespace calvora { namespace detail {

namespace {

using Args = std::vector<resource_core::MsgArg>;

std::string text(const resource_core::MsgArg& a)
{
    if (const auto* i = std::get_if<std::int64_t>(&a)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&a)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", *d);
        return buf;
    }
    return std::get<std::string>(a);
}

// Replaces {1}, {2}, ... by the arguments; a missing argument reads "?".
std::string fill(const std::string& pattern, const Args& args)
{
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '{' && i + 2 < pattern.size() && pattern[i + 2] == '}' && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const std::size_t k = static_cast<std::size_t>(pattern[i + 1] - '1');
            out += k < args.size() ? text(args[k]) : std::string("?");
            i += 2;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

bool isOne(const Args& args, std::size_t k)
{
    return k < args.size() && std::holds_alternative<std::int64_t>(args[k]) && std::get<std::int64_t>(args[k]) == 1;
}

using Formatter = std::function<std::string(const Args&)>;

Formatter pattern(std::string p)
{
    return [p](const Args& args) { return fill(p, args); };
}

std::string argumentCount(const char* module, const char* verb, const char* bound, const Args& args)
{
    return std::string(module) + " " + verb + " " + bound + (bound[0] != '\0' ? " " : "") +
           (args.empty() ? std::string("?") : text(args[0])) +
           (isOne(args, 0) ? " output argument." : " output arguments.");
}

std::string criterionText(const char* role, bool typeMismatch, const Args& args)
{
    const std::string function = args.empty() ? std::string("?") : text(args[0]);
    if (typeMismatch)
        return "The function " + function + " used as the " + role + " split criterion must return a result of class " +
               (args.size() > 1 ? text(args[1]) : "?") + ".";
    return "Error evaluating the function " + function + " used as the " + role + " split criterion.";
}

std::string criterionResultText(const char* role, const Args& args)
{
    return "The function " + (args.empty() ? std::string("?") : text(args[0])) + " used as the " + role +
           " split criterion " + (args.size() > 1 ? text(args[1]) : std::string("?")) + ".";
}

const std::unordered_map<std::string, Formatter>& catalog()
{
    static const std::unordered_map<std::string, Formatter>* c = [] {
        auto* m = new std::unordered_map<std::string, Formatter>;
        auto& t = *m;
        const std::string tu = "pontix:zeziroda:learning:treeutils:";

        t[tu + "sorvane:BadNumberOfInputArgs"] = pattern("sorvane requires {1} input arguments.");
        t[tu + "sorvane:BadNumberOfOutputArgs"] = [](const Args& a) {
            return argumentCount("sorvane", "returns", "at most", a);
        };
        t[tu + "sorvane:BadInputClass"] = pattern("Input {1} ({2}) of sorvane must be {3}.");
        t[tu + "sorvane:BadInputSize"] = pattern("Input {1} ({2}) of sorvane must have at least {3} elements.");
        t[tu + "sorvane:BadRowIndex"] =
            pattern("Row index {1} is out of range: the rows are counted from 0 and there are {2} observations.");
        t[tu + "sorvane:BadCriterionCell"] =
            pattern("A custom split criterion must be a cell array holding the names of two functions.");
        t[tu + "sorvane:BadMinLeaf"] = pattern("The minimum leaf size must be a positive integer.");
        t[tu + "sorvane:BadCostMatrix"] = pattern("The cost matrix {1}.");
        t[tu + "sorvane:BadClassLabel"] =
            pattern("The response value {2} of row {1} (counted from 0) is not a valid class index.");
        t[tu + "sorvane:NoObservations"] = pattern("There are no observations to grow the tree on.");
        t[tu + "sorvane:BadWeights"] = [](const Args& a) {
            const bool total = !a.empty() && std::holds_alternative<std::int64_t>(a[0]) &&
                               std::get<std::int64_t>(a[0]) < 0;
            if (!total)
                return fill("The weight {2} of row {1} (counted from 0) is not a finite non-negative number.", a);
            // A total within range was refused because a criterion value of
            // the tree overflowed.
            const double* sum = a.size() > 1 ? std::get_if<double>(&a[1]) : nullptr;
            if (sum != nullptr && *sum > 0 && std::isfinite(*sum))
                return fill("The weights of the observations sum to {2}, too much for the split criterion in the "
                            "precision of the weights: a criterion value of the tree overflows.",
                            a);
            return fill("The weights of the observations sum to {2}; their sum must be positive and finite.", a);
        };
        t[tu + "sorvane:BadResponse"] = [](const Args& a) {
            const bool total = !a.empty() && std::holds_alternative<std::int64_t>(a[0]) &&
                               std::get<std::int64_t>(a[0]) < 0;
            return total ? fill("The responses of the observations spread too far for the precision of the weights: "
                                "their weighted sum of squared deviations is {2}.",
                                a)
                         : fill("The response value {2} of row {1} (counted from 0) is not a finite number in the "
                                "precision of the weights.",
                                a);
        };
        t[tu + "sorvane:TooLarge"] = pattern("{1} is too large: the largest supported value is {2}.");
        t[tu + "Tree:init:BadCrit"] =
            pattern("The tree has neither a classification nor a regression split criterion.");
        t[tu + "SplitCriteriaFactory:make:BadCriterion"] = pattern("The split criterion is not a known criterion.");
        t[tu + "CustomClassificationSplitCriterion:parent:TypeMismatch"] = [](const Args& a) {
            return criterionText("parent", true, a);
        };
        t[tu + "CustomClassificationSplitCriterion:kids:TypeMismatch"] = [](const Args& a) {
            return criterionText("children", true, a);
        };
        t[tu + "CustomClassificationSplitCriterion:parent:BadUserFunctionCall"] = [](const Args& a) {
            return criterionText("parent", false, a);
        };
        t[tu + "CustomClassificationSplitCriterion:kids:BadUserFunctionCall"] = [](const Args& a) {
            return criterionText("children", false, a);
        };
        t[tu + "CustomClassificationSplitCriterion:parent:BadUserFunctionResult"] = [](const Args& a) {
            return criterionResultText("parent", a);
        };
        t[tu + "CustomClassificationSplitCriterion:kids:BadUserFunctionResult"] = [](const Args& a) {
            return criterionResultText("children", a);
        };
        t[tu + "IndexedColumn:findNominalSplitWithBestGain:BadAlgCat"] =
            pattern("The algorithm for categorical predictors is not a known algorithm.");
        t[tu + "ClassificationNominalSplitFinder:exact:TooManyLevels"] =
            pattern("The exact search for categorical splits can divide fewer than {1} groups of levels.");
        t[tu + "ClassificationNominalSplitFinder:pca:MemoryLessThanXBytes"] =
            pattern("Unable to allocate {1} bytes for the principal-component search for categorical splits.");
        t[tu + "ClassificationNominalSplitFinder:pca:BadDSYEVXInput"] =
            pattern("The eigenvalue decomposition of the principal-component search for categorical splits "
                    "rejected its input.");
        t[tu + "ClassificationNominalSplitFinder:pca:BadDSYEVXOutput"] =
            pattern("The eigenvalue decomposition of the principal-component search for categorical splits "
                    "did not converge; the search may be inexact.");
        t[tu + "keldup:BadNumberOfInputArgs"] = pattern("keldup requires {1} input arguments.");
        t[tu + "keldup:BadNumberOfOutputArgs"] = [](const Args& a) {
            return argumentCount("keldup", "returns", "at most", a);
        };
        t[tu + "keldup:BadInputClass"] = pattern("Input {1} ({2}) of keldup must be {3}.");
        t[tu + "keldup:BadTreeArrays"] = [](const Args& a) {
            const bool noNode = a.size() > 1 && std::holds_alternative<std::int64_t>(a[1]) &&
                                std::get<std::int64_t>(a[1]) == 0;
            return noNode ? fill("Tree array {1} is not valid: {3}.", a)
                          : fill("Tree array {1} is not valid at node {2}: {3}.", a);
        };

        t["calvora:nomem"] = pattern("Out of memory.");
        t["calvora:UnknownError"] = pattern("An error without a message identifier was raised.");
        t["calvora:UnhandledException"] = pattern("Unexpected exception: {1}");
        t["calvora:UndefinedFunction"] = pattern("Undefined function '{1}'.");
        t["calvora:TooManyOutputs"] = [](const Args& a) {
            return fill("Too many output arguments: the function {1} returned {3} of the {2} results asked for.", a);
        };
        t["calvora:BadArgument"] = pattern("{1}: {2}.");
        t["calvora:interrupt"] = pattern("Operation terminated by user.");
        t["calvora:contextmgr:NullResource"] =
            pattern("The resource behind this handle does not exist (the handle is empty or its resource "
                    "has been deleted).");
        t["calvora:array:InvalidArray"] =
            pattern("{1}: the array passed is not a live array (null, never created, or already destroyed).");
        t["calvora:array:WrongClass"] = pattern("{1} requires {3}; the array given is of class {2}.");
        t["calvora:array:IndexOutOfRange"] = pattern("{1}: index {2} is out of range for an array of {3} elements.");
        t["calvora:array:Empty"] = pattern("{1} requires an array with at least one element.");
        t["calvora:array:OwnedElement"] =
            pattern("{1}: the array is an element of a cell array or object, which owns it.");
        t["calvora:array:LentArgument"] =
            pattern("{1}: the array is an argument of a running function call and belongs to its caller.");
        t["calvora:array:CellCycle"] = pattern("{1}: a cell array cannot contain itself.");
        t["calvora:array:BadClass"] = pattern("{1}: arrays of class id {2} cannot be created this way.");
        t["calvora:array:Complex"] = pattern("{1}: complex arrays are not supported.");
        t["calvora:array:NullArgument"] = pattern("{1}: {2} must not be null.");
        t["calvora:array:SizeMismatch"] = pattern("{1}: {2} elements are needed but {3} were given.");
        t["calvora:module:NotFound"] = pattern("Cannot load the module {1}: {2}");
        t["calvora:module:NoEntryPoint"] = pattern("The module {1} ({2}) does not export kivFunction.");
        t["calvora:module:BadOutput"] = pattern("The module {1} left an unusable array in output {2}: {3}.");
        t["calvora:i18n:UnknownEncoding"] = pattern("Unknown text encoding '{1}'.");
        t["calvora:i18n:InvalidCharacter"] = pattern("The character U+{1} cannot be converted.");
        t["calvora:randstream:BadN"] =
            pattern("randkpermFcn: the population size must be a whole number from 0 to 2^53 - 1, not {1}.");
        t["calvora:randstream:BadK"] = pattern("randkpermFcn: cannot draw {1} distinct values from 1 to {2}.");
        t["calvora:randstream:BadBound"] = pattern("nextBelow requires a bound greater than 0.");
        t["calvora:randstream:BadStreamObject"] = pattern("{1}: the array is not a random stream object: {2}.");
        t["calvora:randstream:NoSuchStream"] = pattern("{1}: stream {2} does not exist.");
        return m;
    }();
    return *c;
}

} // namespace

std::string catalogText(const resource_core::BaseMsgID& id)
{
    const auto& c = catalog();
    auto it = c.find(id.get_message_id());
    if (it != c.end()) return it->second(id.get_arguments());
    std::string out = "Message " + id.get_message_id() + " is not in the catalog";
    const Args& args = id.get_arguments();
    for (std::size_t i = 0; i < args.size(); ++i) out += (i == 0 ? " (arguments: " : ", ") + text(args[i]);
    return out + (args.empty() ? "." : ").");
}

}} // namespace calvora::detail
