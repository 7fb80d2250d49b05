// Raising the stand-in's own errors.
#pragma once

#include "calvora/errors.h"

#include <string>
#include <vector>

namespace calvora { namespace detail {

// Raises a HostError with the catalog text of `identifier`.
[[noreturn]] void raise(const std::string& identifier, std::vector<resource_core::MsgArg> arguments = {});

}} // namespace calvora::detail
