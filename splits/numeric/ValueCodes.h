// The format of a predictor coded by the rank of its values: one byte a row,
// codes 0 .. kMostCodes - 1 for its distinct values in ascending order, and
// kMissingCode for a row whose value is missing (or that the node does not
// hold). Made by PresortedRows, read by every per-value pass.
#pragma once

namespace zezirodatree {

struct ValueCodes {
    static constexpr unsigned kMostCodes = 255;
    static constexpr unsigned char kMissingCode = 255;
};

} // namespace zezirodatree
