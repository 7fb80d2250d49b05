// The stand-in host as the fuzz targets use it: the two modules, loaded once
// from the build's module directory, and a bound on the worker threads.
#pragma once

#include "FuzzSettings.h"
#include "ReportStream.h"

#include "calvora/host_api.h"

#include <tbb/global_control.h>

#include <memory>

namespace zezirodatree {
namespace fuzz {

class FuzzHost {
public:
    // Call from LLVMFuzzerInitialize: the modules are loaded (and their
    // coverage counters registered) before the first input runs.
    static void start()
    {
        reportStream();
        static const std::unique_ptr<tbb::global_control> threads =
            std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism,
                                                  static_cast<std::size_t>(FuzzSettings::get().threads));
        calvora::setModulePath(ZT_MODULE_DIR);
        sorvane();
        keldup();
    }

    static const calvora::Module& sorvane()
    {
        static const calvora::Module m("sorvane");
        return m;
    }

    static const calvora::Module& keldup()
    {
        static const calvora::Module m("keldup");
        return m;
    }
};

} // namespace fuzz
} // namespace zezirodatree
