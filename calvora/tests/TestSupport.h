// Helpers shared by the tests of the stand-in host.
#pragma once

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace calvora_test {

// Runs f, which must raise a HostError with the given identifier; returns
// the error for further checks.
inline calvora::HostError expectHostError(const std::function<void()>& f, const std::string& identifier)
{
    try {
        f();
    } catch (const calvora::HostError& e) {
        EXPECT_EQ(e.identifier(), identifier) << e.what();
        return e;
    }
    ADD_FAILURE() << "no host error raised, expected " << identifier;
    return calvora::HostError("none", "none");
}

inline std::int64_t intArg(const calvora::HostError& e, std::size_t k)
{
    return std::get<std::int64_t>(e.arguments().at(k));
}

inline std::string stringArg(const calvora::HostError& e, std::size_t k)
{
    return std::get<std::string>(e.arguments().at(k));
}

} // namespace calvora_test
