// Catalog text of an identifier in UTF-8, arguments filled in.
#pragma once

#include "calvora/errors.h"

#include <string>

namespace calvora { namespace detail {

std::string catalogText(const resource_core::BaseMsgID& id);

}} // namespace calvora::detail
