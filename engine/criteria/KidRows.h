// The rows of the two children of a split: {left rows, right rows}. Two empty
// lists mean that there is no division.
#pragma once

#include "engine/criteria/RowList.h"

#include <utility>

namespace zezirodatree {

using KidRows = std::pair<RowList, RowList>;

} // namespace zezirodatree
