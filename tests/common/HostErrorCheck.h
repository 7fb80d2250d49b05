// Test helpers for calls that must fail with a host error: catch the error
// and compare its identifier and arguments (never the message text, which
// belongs to the host's catalog).
#pragma once

#include "calvora/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zt_test {

const std::string kTreeutilsIdPrefix = "pontix:zeziroda:learning:treeutils:";

// The host error that f raises; a test failure (and an empty error) when it
// raises none.
template <class F> calvora::HostError hostErrorOf(F&& f)
{
    try {
        std::forward<F>(f)();
    } catch (const calvora::HostError& e) {
        return e;
    }
    ADD_FAILURE() << "no host error was raised";
    return calvora::HostError("(none)", "");
}

using MsgArgs = std::vector<resource_core::MsgArg>;

// Identifier and arguments of a raised error.
inline ::testing::AssertionResult isHostError(const calvora::HostError& e, const std::string& identifier,
                                              const MsgArgs& arguments)
{
    if (e.identifier() != identifier)
        return ::testing::AssertionFailure()
               << "identifier " << e.identifier() << ", expected " << identifier << " (" << e.what() << ")";
    if (e.arguments() != arguments)
        return ::testing::AssertionFailure() << "arguments " << ::testing::PrintToString(e.arguments()) << ", expected "
                                             << ::testing::PrintToString(arguments);
    return ::testing::AssertionSuccess();
}

// An error of the tree utilities: `path` is the identifier after the common
// prefix, for example "sorvane:BadMinLeaf".
inline ::testing::AssertionResult isTreeutilsError(const calvora::HostError& e, const std::string& path,
                                                   const MsgArgs& arguments = {})
{
    return isHostError(e, kTreeutilsIdPrefix + path, arguments);
}

inline resource_core::MsgArg intArg(std::int64_t v) { return resource_core::MsgArg(v); }
inline resource_core::MsgArg textArg(const std::string& v) { return resource_core::MsgArg(v); }
inline resource_core::MsgArg realArg(double v) { return resource_core::MsgArg(v); }

} // namespace zt_test
