// The extension interface: printing and calls of host functions by name.
#include "ArrayOps.h"
#include "ArrayRegistry.h"
#include "OutputSink.h"

#include "calvora/host_api.h"
#include "calvora/kiv.h"

#include <cstdarg>
#include <cstdio>
#include <map>
#include <mutex>
#include <new>
#include <unordered_set>

using calvora::HostError;
using calvora::detail::raise;

namespace {

struct FunctionTable {
    std::mutex mutex;
    std::map<std::string, calvora::HostFunction> functions;
};

FunctionTable& functionTable()
{
    static FunctionTable* t = new FunctionTable;
    return *t;
}

// The error of a failed call, as what the current exception means to the host.
std::pair<HostError, std::exception_ptr> currentFailure()
{
    try {
        throw;
    } catch (const HostError& e) {
        return {e, std::current_exception()};
    } catch (const std::bad_alloc&) {
        try {
            raise("calvora:nomem");
        } catch (const HostError& e) {
            return {e, std::current_exception()};
        }
    } catch (const std::exception& e) {
        try {
            raise("calvora:UnhandledException", {std::string(e.what())});
        } catch (const HostError& h) {
            return {h, std::current_exception()};
        }
    } catch (...) {
        try {
            raise("calvora:UnhandledException", {std::string("an exception of unknown type")});
        } catch (const HostError& h) {
            return {h, std::current_exception()};
        }
    }
}

// Frees the results a failed function left behind, skipping anything that
// is not a free-standing live array and the call's arguments (they are not
// ours to free).
void discard(std::vector<qzArray*>& results, int nrhs, qzArray* const prhs[])
{
    auto& registry = calvora::detail::ArrayRegistry::instance();
    std::unordered_set<qzArray*> seen;
    for (int i = 0; i < nrhs; ++i) seen.insert(prhs[i]);
    for (qzArray*& a : results) {
        if (a != nullptr && seen.insert(a).second && registry.isLive(a)) {
            try {
                qzDestroyArray(a);
            } catch (const HostError&) {
                // An element of a cell: its cell frees it.
            }
        }
        a = nullptr;
    }
}

void callFunction(const std::string& name, int nlhs, std::vector<qzArray*>& results, int nrhs, qzArray* prhs[])
{
    if (nlhs < 0 || nrhs < 0 || (nrhs > 0 && prhs == nullptr))
        raise("calvora:BadArgument", {name, std::string("invalid argument counts or argument list")});
    auto& registry = calvora::detail::ArrayRegistry::instance();
    for (int i = 0; i < nrhs; ++i) registry.check(prhs[i], name.c_str());

    if (name == "throw") {
        if (nrhs != 1 || qzGetClassID(prhs[0]) != qzERROR_CLASS)
            raise("calvora:BadArgument", {name, std::string("exactly one error object is required")});
        std::exception_ptr raised = calvora::detail::raisedBy(prhs[0], "throw");
        if (raised) std::rethrow_exception(raised);
        throw HostError(calvora::detail::errorOf(prhs[0], "throw"));
    }

    calvora::HostFunction function;
    {
        FunctionTable& t = functionTable();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.functions.find(name);
        if (it == t.functions.end()) raise("calvora:UndefinedFunction", {name});
        function = it->second; // copied: the function may call the host again
    }
    // The arguments stay the caller's while the function runs.
    struct Loan {
        qzArray* const* arrays;
        std::size_t n;
        Loan(qzArray* const* a, std::size_t count) : arrays(a), n(count)
        {
            calvora::detail::ArrayRegistry::instance().lend(arrays, n);
        }
        ~Loan() { calvora::detail::ArrayRegistry::instance().giveBack(arrays, n); }
        Loan(const Loan&) = delete;
        Loan& operator=(const Loan&) = delete;
    };
    {
        const Loan loan(prhs, static_cast<std::size_t>(nrhs));
        function(nlhs, results.data(), nrhs, prhs);
    }

    std::unordered_set<qzArray*> seen;
    std::int64_t given = 0;
    for (int i = 0; i < nlhs; ++i)
        if (results[static_cast<std::size_t>(i)] != nullptr) ++given;
    if (given < nlhs) raise("calvora:TooManyOutputs", {name, static_cast<std::int64_t>(nlhs), given});
    for (qzArray* a : results) {
        if (a == nullptr) continue;
        registry.check(a, name.c_str());
        if (!seen.insert(a).second)
            raise("calvora:BadArgument", {name, std::string("the same array was returned twice")});
    }
}

} // namespace

int kivPrintf(const char* format, ...)
{
    if (format == nullptr) return 0;
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int needed = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    if (needed <= 0) {
        va_end(again);
        return needed;
    }
    std::string text(static_cast<std::size_t>(needed) + 1, '\0');
    std::vsnprintf(&text[0], text.size(), format, again);
    va_end(again);
    text.resize(static_cast<std::size_t>(needed));
    calvora::detail::OutputSink::write(text);
    return needed;
}

qzArray* kivCallCalvoraWithTrap(int nlhs, qzArray* plhs[], int nrhs, qzArray* prhs[], const char* name)
{
    const std::string fname = name == nullptr ? std::string() : std::string(name);
    std::vector<qzArray*> results;
    try {
        if (name == nullptr)
            raise("calvora:array:NullArgument", {std::string("kivCallCalvora"), std::string("the function name")});
        if (nlhs > 0 && plhs == nullptr)
            raise("calvora:array:NullArgument", {std::string("kivCallCalvora"), std::string("the result slots")});
        // A function asked for no results may still set slot 0; it is dropped.
        results.assign(static_cast<std::size_t>(nlhs > 0 ? nlhs : 1), nullptr);
        callFunction(fname, nlhs, results, nrhs, prhs);
    } catch (...) {
        std::pair<HostError, std::exception_ptr> failure = currentFailure();
        discard(results, nrhs > 0 && prhs != nullptr ? nrhs : 0, prhs);
        return calvora::detail::makeErrorObject(failure.first, failure.second);
    }
    for (int i = 0; i < nlhs; ++i) plhs[i] = results[static_cast<std::size_t>(i)];
    if (nlhs == 0 && results[0] != nullptr) discard(results, nrhs, prhs);
    return nullptr;
}

int kivCallCalvora(int nlhs, qzArray* plhs[], int nrhs, qzArray* prhs[], const char* name)
{
    qzArray* error = kivCallCalvoraWithTrap(nlhs, plhs, nrhs, prhs, name);
    if (error == nullptr) return 0;
    std::exception_ptr raised = calvora::detail::raisedBy(error, "kivCallCalvora");
    HostError copy = calvora::detail::errorOf(error, "kivCallCalvora");
    qzDestroyArray(error);
    if (raised) std::rethrow_exception(raised);
    throw copy;
}

namespace calvora {

void registerFunction(const std::string& name, HostFunction function)
{
    FunctionTable& t = functionTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.functions[name] = std::move(function);
}

void unregisterFunction(const std::string& name)
{
    FunctionTable& t = functionTable();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.functions.erase(name);
}

void raiseError(const std::string& identifier, const std::string& message) { throw HostError(identifier, message); }

} // namespace calvora
