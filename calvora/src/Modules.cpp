// Loading and calling extension modules.
#include "ArrayRegistry.h"
#include "CallArena.h"

#include "calvora/host_api.h"

#include <dlfcn.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <new>

namespace calvora {

namespace {

struct ModuleState {
    std::mutex mutex;
    std::string path;
    bool pathSet = false;
    // Loaded once per process and never unloaded: exceptions and arrays of
    // a module may outlive its calls.
    std::map<std::string, kivFunctionPtr> loaded;
};

ModuleState& moduleState()
{
    static ModuleState* s = new ModuleState;
    return *s;
}

std::string defaultPath()
{
    const char* env = std::getenv("CALVORA_MODULE_PATH");
    return env != nullptr && env[0] != '\0' ? std::string(env) : std::string(".");
}

} // namespace

void setModulePath(const std::string& directory)
{
    ModuleState& s = moduleState();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.path = directory;
    s.pathSet = true;
}

std::string modulePath()
{
    ModuleState& s = moduleState();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.pathSet ? s.path : defaultPath();
}

Module::Module(const std::string& name) : name_(name), entry_(nullptr)
{
    const std::string dir = modulePath();
    ModuleState& s = moduleState();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.loaded.find(name);
    if (it != s.loaded.end()) {
        entry_ = it->second;
        return;
    }
    if (name.empty() || name.find('/') != std::string::npos)
        detail::raise("calvora:module:NotFound", {name, std::string("not a valid module name")});
    const std::string file = (dir.empty() ? std::string(".") : dir) + "/lib" + name + ".so";
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        detail::raise("calvora:module:NotFound", {name, std::string(why != nullptr ? why : file.c_str())});
    }
    void* symbol = dlsym(handle, "kivFunction");
    if (symbol == nullptr) {
        dlclose(handle);
        detail::raise("calvora:module:NoEntryPoint", {name, file});
    }
    entry_ = reinterpret_cast<kivFunctionPtr>(symbol);
    s.loaded[name] = entry_;
}

std::vector<ArrayPtr> Module::call(int nlhs, const std::vector<const qzArray*>& inputs) const
{
    if (nlhs < 0) detail::raise("calvora:BadArgument", {name_, std::string("the number of outputs is negative")});
    if (inputs.size() > static_cast<std::size_t>(2147483647))
        detail::raise("calvora:BadArgument", {name_, std::string("too many inputs")});
    for (const qzArray* a : inputs) detail::ArrayRegistry::instance().check(a, name_.c_str());

    std::vector<qzArray*> slots(static_cast<std::size_t>(nlhs > 0 ? nlhs : 1), nullptr);
    std::vector<const qzArray*> in(inputs);
    {
        detail::TrackingScope scope;
        try {
            // In an arena of its own, the workers that help the module are
            // known to work for this call alone.
            struct Lease {
                detail::CallArena* a = detail::CallArena::acquire();
                ~Lease() { detail::CallArena::release(a); }
            } lease;
            scope.attach(lease.a->link());
            lease.a->arena().execute([&] { entry_(nlhs, slots.data(), static_cast<int>(in.size()), in.data()); });
        } catch (const HostError&) {
            scope.abandon(slots);
            throw;
        } catch (const std::bad_alloc&) {
            scope.abandon(slots);
            detail::raise("calvora:nomem");
        } catch (const std::exception& e) {
            scope.abandon(slots);
            detail::raise("calvora:UnhandledException", {std::string(e.what())});
        } catch (...) {
            scope.abandon(slots);
            detail::raise("calvora:UnhandledException", {std::string("an exception of unknown type")});
        }
        scope.finish(slots, name_.c_str());
    }
    std::vector<ArrayPtr> outputs;
    outputs.reserve(slots.size());
    for (qzArray* a : slots) outputs.emplace_back(a);
    return outputs;
}

} // namespace calvora
