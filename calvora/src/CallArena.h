// Task arenas for module calls. A call runs its module in an arena of its
// own, so that the workers helping it are known to work for it alone; the
// arenas and their observers are kept for later calls rather than torn down.
#pragma once

#include "CallObserver.h"
#include "TrackingScope.h"

#include <tbb/task_arena.h>

#include <memory>

namespace calvora { namespace detail {

class CallArena {
public:
    // A free arena (made when none is free); give it back with release().
    static CallArena* acquire();
    static void release(CallArena* arena);

    tbb::task_arena& arena() { return arena_; }
    // Points the workers of the arena at `scope` (null: at no call).
    const std::shared_ptr<WorkerLink>& link() const { return link_; }

private:
    CallArena();
    tbb::task_arena arena_;
    std::shared_ptr<WorkerLink> link_;
    std::unique_ptr<CallObserver> observer_;
};

}} // namespace calvora::detail
