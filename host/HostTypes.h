// Host array class and type name of an element type.
#pragma once

#include "calvora/qz.h"

#include <string>
#include <type_traits>

namespace zezirodatree {

template <class T> unsigned hostClassIdFor() { return std::is_same<T, float>::value ? qzSINGLE_CLASS : qzDOUBLE_CLASS; }

template <class T> std::string hostTypeName() { return std::is_same<T, float>::value ? "single" : "double"; }

} // namespace zezirodatree
