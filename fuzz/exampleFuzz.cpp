// Fuzz target of the example program's input reading: a command line and CSV
// files from each input (see ExampleCase.h). First the program's own reading
// code (DemoOptions, CsvTable, ColumnCoding) is driven directly and its
// results are checked; then the whole program runs in this process on the
// same input (its main, compiled under another name), modules included.
// A std::runtime_error is the program's answer to bad input; a crash, a
// sanitizer report, another exception or a leaked host array is a finding.
#include "ExampleCase.h"
#include "FuzzHost.h"
#include "FuzzReport.h"
#include "FuzzSettings.h"
#include "LiveArrayCheck.h"

#include "ColumnCoding.h"
#include "CsvTable.h"
#include "DemoOptions.h"

#include "calvora/host_api.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

int ztTreedemoMain(int argc, char** argv);

namespace {

using namespace zezirodatree::fuzz;
using treedemo::ColumnCoding;

// Classes beyond this many are not grown (the arrays are classes x nodes).
const std::size_t maxClassesToGrow = 64;

// Known faults of the program met by an input: what kind, and the instance.
struct KnownFaults {
    std::vector<std::pair<std::string, std::string>> found;
    void add(const std::string& kind, const std::string& detail) { found.emplace_back(kind, detail); }
};

bool numberOf(const std::string& text, double& v) { return ColumnCoding::parseNumber(text, v); }

// A --seed value that the program casts to an unsigned 64-bit integer
// without a range check (known, being mended).
bool seedOutOfRange(const ExampleCase& c)
{
    std::string value;
    double v = 0;
    if (!c.optionValue("--seed", value) || !numberOf(value, v)) return false;
    return !(v > -1.0 && v < 18446744073709551616.0);
}

// Option values the program takes without complaint although they mean
// nothing (known, being mended): infinities, NaN, negative counts, counts
// too large for the modules.
void checkOptionValues(const ExampleCase& c, KnownFaults& known)
{
    static const char* const counts[] = {"--min-leaf", "--min-parent", "--max-splits",
                                         "--sample",   "--surrogates", "--max-levels-exact"};
    for (const char* option : counts) {
        std::string value;
        double v = 0;
        if (!c.optionValue(option, value) || !numberOf(value, v)) continue;
        const bool sentinel = v == -1 && (std::string(option) == "--max-splits" || std::string(option) == "--sample");
        if (!sentinel && !(v >= 0 && v < 4294967296.0))
            known.add("an option value without meaning accepted", std::string(option) + " " + value);
    }
}

// What the program's header handling is known to get wrong (being mended):
// faults only if the program then runs on such a header without complaint.
void checkHeader(const treedemo::CsvTable& table, KnownFaults& known)
{
    std::set<std::string> seen;
    for (const std::string& name : table.header()) {
        if (name.empty()) known.add("an empty column name accepted", "");
        if (!seen.insert(name).second) known.add("a duplicate column name accepted", name);
    }
    if (!table.header().empty() && table.header()[0].compare(0, 3, "\xEF\xBB\xBF") == 0)
        known.add("a byte-order mark kept in the first column name", table.header()[0]);
}

std::vector<std::string> columnFields(const treedemo::CsvTable& t, std::size_t j)
{
    std::vector<std::string> fields;
    for (std::size_t r = 0; r < t.nRows(); ++r) fields.push_back(t.field(r, j));
    return fields;
}

// A field that strtod reads entirely as a subnormal number.
bool isSubnormalText(const std::string& f)
{
    if (f.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(f.c_str(), &end);
    return end == f.c_str() + f.size() && v != 0 && std::fpclassify(v) == FP_SUBNORMAL;
}

// The codes of the response column: every class number names a class, and
// (known, being mended) the number of classes is the number of labels, the
// labels print back as given and subnormal numbers are numbers.
void checkResponseCoding(const ColumnCoding& response, const std::vector<std::string>& fields, KnownFaults& known)
{
    std::set<std::string> labels;
    std::set<double> values;
    bool allNumbers = true;
    for (const std::string& f : fields) {
        if (ColumnCoding::isMissing(f)) continue;
        labels.insert(f);
        double v = 0;
        if (ColumnCoding::parseNumber(f, v))
            values.insert(v);
        else
            allNumbers = false;
        if (isSubnormalText(f) && !ColumnCoding::parseNumber(f, v)) known.add("a subnormal number rejected", f);
    }
    if (response.kind() != ColumnCoding::classes) return;
    const std::size_t k = response.nClasses();
    if (k > labels.size() && !labels.empty())
        known.add("whole-number labels used as class numbers",
                  std::to_string(k) + " classes made of " + std::to_string(labels.size()) + " labels");
    const bool textsAreValues = !allNumbers || values.size() == labels.size();
    for (const std::string& f : fields) {
        const double c = response.code(f);
        if (std::isnan(c)) {
            if (!ColumnCoding::isMissing(f)) finding("the training label '" + f + "' has no class");
            continue;
        }
        if (!(c >= 0 && c < static_cast<double>(k) && c == std::floor(c)))
            finding("the label '" + f + "' has the class number " + ColumnCoding::numberText(c) + " of " +
                    std::to_string(k) + " classes");
        if (textsAreValues && response.text(c) != f)
            known.add("a label not printed back as given", "'" + f + "' printed back as '" + response.text(c) + "'");
    }
}

// The program's reading steps, as its run() takes them, on the library
// code. Returns whether the whole program may run on the input too.
bool readInput(const ExampleCase& c, KnownFaults& known, KnownFaults& header)
{
    std::vector<char*> argv = c.argv();
    treedemo::DemoOptions o;
    try {
        o = treedemo::DemoOptions::parse(static_cast<int>(argv.size()) - 1, argv.data());
        if (o.help) return false;
        checkOptionValues(c, known);
        const treedemo::CsvTable train = treedemo::CsvTable::read(o.trainFile);
        if (train.header().size() < 2) return false;
        checkHeader(train, header);
        const bool regression = o.criterion == "mse";
        const std::string responseName = o.response.empty() ? train.header().back() : o.response;
        const long responseColumn = train.columnIndex(responseName);
        if (responseColumn < 0) return false;
        ColumnCoding response(regression ? ColumnCoding::response : ColumnCoding::classes, responseName);
        const std::vector<std::string> responseFields = columnFields(train, static_cast<std::size_t>(responseColumn));
        response.learn(responseFields);
        checkResponseCoding(response, responseFields, known);
        for (std::size_t j = 0; j < train.header().size(); ++j) {
            const std::string& name = train.header()[j];
            if (name == responseName || name == o.weights) continue;
            const bool isCat = std::find(o.categorical.begin(), o.categorical.end(), name) != o.categorical.end();
            ColumnCoding predictor(isCat ? ColumnCoding::levels : ColumnCoding::numeric, name);
            const std::vector<std::string> fields = columnFields(train, j);
            predictor.learn(fields);
            for (const std::string& f : fields) {
                try {
                    static_cast<void>(predictor.text(predictor.code(f)));
                } catch (const std::runtime_error&) {
                    // a text in a numeric column: the program says so
                }
            }
        }
        if (!o.routeFile.empty()) treedemo::CsvTable::read(o.routeFile);
        return regression || response.nClasses() <= maxClassesToGrow;
    } catch (const std::runtime_error&) {
        return true; // the program reports it; its run below must too
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzHost::start();
    // The program prints its tree and routing to stdout, which nobody reads.
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
        dup2(null, 1);
        close(null);
    }
    return 0;
}

namespace {

int runInput(const std::uint8_t* data, std::size_t size)
{
    const FuzzSettings& settings = FuzzSettings::get();
    const ExampleCase c(data, size);
    if (settings.describe) std::fputs(c.describe().c_str(), reportStream());
    // Undefined behaviour in the program's own option parsing (known).
    if (seedOutOfRange(c) && settings.skipKnown) return -1;

    KnownFaults known, header;
    bool runProgram = false;
    try {
        runProgram = readInput(c, known, header);
    } catch (const std::exception& e) {
        finding(std::string("the example's input reading threw an exception that is no std::runtime_error: ") +
                e.what());
    }
    if (!known.found.empty()) {
        if (settings.skipKnown) return -1;
        knownFault(known.found.front().first, known.found.front().second);
    }
    if (!runProgram) return 0;
    if (!header.found.empty() && settings.skipKnown) return -1;

    const LiveArrayCheck live;
    std::vector<char*> argv = c.argv();
    int status = 0;
    try {
        status = ztTreedemoMain(static_cast<int>(argv.size()) - 1, argv.data());
    } catch (const std::exception& e) {
        finding(std::string("the example program let an exception out of main: ") + e.what());
    }
    std::fflush(stdout);
    calvora::takeWarnings();
    live.verify("by a run of the example program");
    if (status == 0 && !header.found.empty()) knownFault(header.found.front().first, header.found.front().second);
    return 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return FindingLog::run(data, size, runInput);
}
