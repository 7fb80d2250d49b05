// Host-side interface of the Calvora stand-in: what a host program and the
// tests use to build arrays, load and call extension modules, register host
// functions, capture printed text, request interrupts and manage random
// streams. Extension modules do not include this header.
#pragma once

#include "calvora/errors.h"
#include "calvora/kiv.h"
#include "calvora/qz.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calvora {

struct ArrayDeleter {
    void operator()(qzArray* a) const { qzDestroyArray(a); }
};
using ArrayPtr = std::unique_ptr<qzArray, ArrayDeleter>;

// ---- Building arrays (column-major data) ----
CALVORA_API ArrayPtr makeDoubleMatrix(std::size_t m, std::size_t n, const std::vector<double>& data);
CALVORA_API ArrayPtr makeSingleMatrix(std::size_t m, std::size_t n, const std::vector<float>& data);
CALVORA_API ArrayPtr makeDoubleRow(const std::vector<double>& data);    // 1 x n (0 x 0 when empty)
CALVORA_API ArrayPtr makeSingleRow(const std::vector<float>& data);     // 1 x n (0 x 0 when empty)
CALVORA_API ArrayPtr makeDoubleColumn(const std::vector<double>& data); // n x 1 (0 x 0 when empty)
CALVORA_API ArrayPtr makeSingleColumn(const std::vector<float>& data);  // n x 1 (0 x 0 when empty)
CALVORA_API ArrayPtr makeDoubleScalar(double value);
CALVORA_API ArrayPtr makeEmptyDouble(); // 0 x 0 double
CALVORA_API ArrayPtr makeLogicalMatrix(std::size_t m, std::size_t n, const std::vector<bool>& data);
CALVORA_API ArrayPtr makeLogicalRow(const std::vector<bool>& data);
CALVORA_API ArrayPtr makeString(const std::string& utf8); // 1 x n char (0 x 0 when empty)
// An m x n cell holding the given arrays in column-major order (null entries
// stay unset); the cell takes them over.
CALVORA_API ArrayPtr makeCell(std::size_t m, std::size_t n, std::vector<ArrayPtr> elements);

// ---- Reading arrays ----
CALVORA_API std::vector<std::size_t> dimensionsOf(const qzArray* a);
CALVORA_API qzClassID classOf(const qzArray* a);
// Elements of a double, single or logical array as doubles.
CALVORA_API std::vector<double> readDoubles(const qzArray* a);
CALVORA_API std::vector<float> readSingles(const qzArray* a); // single arrays only
CALVORA_API std::vector<bool> readLogicals(const qzArray* a); // logical arrays only
CALVORA_API std::string readString(const qzArray* a);         // char arrays only, as UTF-8
// Borrowed element of a cell array; raises a host error when out of range.
CALVORA_API const qzArray* cellAt(const qzArray* cell, std::size_t index);
// A deep copy of any array (cells included).
CALVORA_API ArrayPtr duplicate(const qzArray* a);
// Number of arrays alive in the process (to catch leaks in tests).
CALVORA_API std::size_t liveArrayCount();

// ---- Modules ----
// Directory searched for lib<name>.so; defaults to the environment variable
// CALVORA_MODULE_PATH, then the current directory.
CALVORA_API void setModulePath(const std::string& directory);
CALVORA_API std::string modulePath();

// An extension module, loaded once per process on first use (later Module
// objects of the same name share the loaded library).
class CALVORA_API Module {
public:
    explicit Module(const std::string& name);
    const std::string& name() const { return name_; }

    // Calls the module as the host does. Returns the outputs the module
    // stored in slots 0..max(nlhs,1)-1 (null entries for slots left empty).
    // A failed call raises HostError (module errors carry their identifier,
    // arguments and message; std::bad_alloc becomes "calvora:nomem").
    // Every array the module created during the call and did not return (or
    // destroy) is freed, also when the call fails.
    std::vector<ArrayPtr> call(int nlhs, const std::vector<const qzArray*>& inputs) const;

private:
    std::string name_;
    kivFunctionPtr entry_;
};

// ---- Host functions, callable by name from modules ----
// plhs has nlhs slots, all null on entry; the function stores new arrays in
// them. It may raise HostError (or any std::exception) to fail.
using HostFunction = std::function<void(int nlhs, qzArray* plhs[], int nrhs, const qzArray* const prhs[])>;
CALVORA_API void registerFunction(const std::string& name, HostFunction function);
CALVORA_API void unregisterFunction(const std::string& name);
// Raises a host error from inside a host function.
[[noreturn]] CALVORA_API void raiseError(const std::string& identifier, const std::string& message);

// ---- Printed text ----
// While a capture is active, everything printed (kivPrintf, uout, warnings)
// goes to the capture buffer instead of standard output.
class CALVORA_API OutputCapture {
public:
    OutputCapture();
    ~OutputCapture();
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    // Text captured so far.
    std::string text() const;
};

// Warnings issued since the last call (identifier and message each).
CALVORA_API std::vector<HostError> takeWarnings();

// ---- Interrupts ----
CALVORA_API void requestInterrupt();
// The n-th poll from now (n >= 1) raises the interrupt.
CALVORA_API void requestInterruptAtPoll(std::uint64_t n);
CALVORA_API void clearInterrupt();
// Polls made since the process started.
CALVORA_API std::uint64_t interruptPollCount();

// ---- Random streams ----
// A new stream object (an object array with the property "StreamID").
CALVORA_API ArrayPtr createStream(std::uint64_t seed);
// Deletes the stream behind a stream object; the object stays, but handles
// to the stream raise NullResourceException from then on.
CALVORA_API void deleteStream(const qzArray* streamObject);
CALVORA_API void seedDefaultStream(std::uint64_t seed);
// An object array with the given properties (for tests of bad stream input).
CALVORA_API ArrayPtr makeObject(std::vector<std::pair<std::string, ArrayPtr>> properties);

// ---- Fault injection ----
// The next n calls of qzMallocEx succeed, later ones return null; -1 turns
// the failure off.
CALVORA_API void failMallocAfter(long n);

} // namespace calvora
