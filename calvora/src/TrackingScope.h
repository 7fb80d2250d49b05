// What a module call created, so that it can be freed after the call.
#pragma once

#include "ArrayImpl.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace calvora { namespace detail {

class TrackingScope;

// The call that the task-scheduler workers of an arena work for; null
// between calls, so that a worker that leaves the arena late charges nothing
// to a call that has ended.
struct WorkerLink {
    std::atomic<TrackingScope*> scope{nullptr};
};

// The arrays created while a module call runs, on its calling thread or on
// the workers of its task arena, so that what the module neither returned
// nor destroyed can be freed afterwards.
class TrackingScope {
public:
    TrackingScope();
    ~TrackingScope();
    TrackingScope(const TrackingScope&) = delete;
    TrackingScope& operator=(const TrackingScope&) = delete;

    // Successful end: `outputs` pass to the enclosing call (or to the host
    // caller); every other free-standing array created here is destroyed.
    // Raises a host error, freeing everything, when an output is unfit.
    void finish(const std::vector<qzArray*>& outputs, const char* function);
    // Failed end: every free-standing array created here is destroyed, and
    // so are the outputs created during the call.
    void abandon(const std::vector<qzArray*>& outputs);
    // From now until the end of the call, workers that follow `link` charge
    // their arrays to this call.
    void attach(const std::shared_ptr<WorkerLink>& link);

    // The scope that an array created now on this thread belongs to: the
    // innermost call of this thread, else the call whose arena this worker
    // thread is in, else none. The caller holds the registry lock.
    static TrackingScope* current();
    // Called on a worker thread as it enters or leaves the arena of a call.
    static void enterArena(const std::shared_ptr<WorkerLink>& link);
    static void leaveArena(const std::shared_ptr<WorkerLink>& link);

    std::unordered_set<ArrayImpl*> arrays;
    TrackingScope* parent = nullptr;
    // Serial of the first array created after the call began.
    std::uint64_t firstSerial = 0;
    std::shared_ptr<WorkerLink> link;

private:
    bool open_ = true;
    void abandonLocked(const std::vector<qzArray*>& outputs);
    void close();
};

}} // namespace calvora::detail
