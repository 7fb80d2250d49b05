// The keldup module as a host loads it, for end-to-end tests.
#pragma once

#include "calvora/host_api.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace handmade {

inline const calvora::Module& keldupModule()
{
    // The build's module directory, so the test also runs outside ctest.
    static const calvora::Module module = [] {
        calvora::setModulePath(ZT_MODULE_DIR);
        return calvora::Module("keldup");
    }();
    return module;
}

const std::string kKeldupIdPrefix = "pontix:zeziroda:learning:treeutils:keldup:";

// The host error of a call that must fail.
inline calvora::HostError keldupError(int nlhs, const std::vector<const qzArray*>& inputs)
{
    try {
        keldupModule().call(nlhs, inputs);
    } catch (const calvora::HostError& e) {
        return e;
    }
    ADD_FAILURE() << "keldup raised no error";
    return calvora::HostError("", "");
}

} // namespace handmade
