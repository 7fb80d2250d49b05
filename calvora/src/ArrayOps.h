// Array operations the stand-in uses internally, beyond the qz interface.
#pragma once

#include "calvora/errors.h"
#include "calvora/qz.h"

#include <exception>
#include <vector>

namespace calvora { namespace detail {

// A new zero-filled array; raises "calvora:nomem" when it cannot be served.
qzArray* createArray(qzClassID classId, std::vector<std::size_t> dims);
// A deep copy (cells, objects and error objects included).
qzArray* duplicateArray(const qzArray* a);
// A new 1 x 1 error object carrying `error`; `raised` is what raising it
// again throws (the original exception, so that its type survives).
qzArray* makeErrorObject(const HostError& error, std::exception_ptr raised);
// The error an error object carries; raises a host error for any other array.
const HostError& errorOf(const qzArray* a, const char* function);
std::exception_ptr raisedBy(const qzArray* a, const char* function);

void setMallocBudget(long n);

}} // namespace calvora::detail
