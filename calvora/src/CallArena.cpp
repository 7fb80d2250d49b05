#include "CallArena.h"

#include <mutex>
#include <vector>

namespace calvora { namespace detail {

namespace {

struct Pool {
    std::mutex mutex;
    std::vector<CallArena*> free;
};

Pool& pool()
{
    // Never destroyed, nor are its arenas: an observer switched off while a
    // worker is still leaving its arena is never released by the scheduler.
    static Pool* p = new Pool;
    return *p;
}

} // namespace

CallArena::CallArena() : link_(std::make_shared<WorkerLink>())
{
    arena_.initialize();
    observer_ = std::make_unique<CallObserver>(arena_, link_);
}

CallArena* CallArena::acquire()
{
    Pool& p = pool();
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        if (!p.free.empty()) {
            CallArena* a = p.free.back();
            p.free.pop_back();
            return a;
        }
    }
    return new CallArena;
}

void CallArena::release(CallArena* arena)
{
    arena->link_->scope.store(nullptr);
    Pool& p = pool();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.free.push_back(arena);
}

}} // namespace calvora::detail
