// A request's split criterion by name: a built-in one, or a custom one and
// the host functions that compute it. Three strings, which by position could
// trade places unnoticed.
#pragma once

#include <string>

namespace zezirodatree {

struct CriterionNames {
    // A built-in criterion's name, or "custom"; empty for an input that
    // names none (the criterion factory rejects it).
    std::string name;
    // A custom criterion's host functions: of a node, and of its kids.
    std::string parentFunction;
    std::string kidsFunction;
};

} // namespace zezirodatree
