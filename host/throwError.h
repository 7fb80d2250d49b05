// Raising the program's errors in the host.
#pragma once

#include "calvora/errors.h"

namespace zezirodatree {

// Raises the error named by `id` in the host and never returns. The host
// normally does not come back from do_legacy_qz_error; should it return,
// the exception is thrown here.
template <class Id> [[noreturn]] void throwError(const Id& id)
{
    const fl::except::Exception<Id, std::exception, void> e(id);
    matrix::detail::do_legacy_qz_error(e);
    throw e;
}

} // namespace zezirodatree
