// Tells the workers of a module call's task arena which call they work for;
// the arrays they create are then charged to that call.
#pragma once

#include "TrackingScope.h"

#include <tbb/task_arena.h>
#include <tbb/task_scheduler_observer.h>

#include <memory>
#include <utility>

namespace calvora { namespace detail {

class CallObserver : public tbb::task_scheduler_observer {
public:
    CallObserver(tbb::task_arena& arena, std::shared_ptr<WorkerLink> link)
        : tbb::task_scheduler_observer(arena), link_(std::move(link))
    {
        observe(true);
    }
    void on_scheduler_entry(bool worker) override
    {
        if (worker) TrackingScope::enterArena(link_);
    }
    void on_scheduler_exit(bool worker) override
    {
        if (worker) TrackingScope::leaveArena(link_);
    }

private:
    std::shared_ptr<WorkerLink> link_;
};

}} // namespace calvora::detail
