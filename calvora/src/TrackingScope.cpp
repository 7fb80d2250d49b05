#include "TrackingScope.h"

#include "ArrayRegistry.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <shared_mutex>
#include <string>

namespace calvora { namespace detail {

namespace {

// Scopes opened on this thread, innermost last.
thread_local std::vector<TrackingScope*> threadScopes;
// Calls whose arenas this worker thread is in, innermost last.
thread_local std::vector<std::shared_ptr<WorkerLink>> workerLinks;

} // namespace

void TrackingScope::enterArena(const std::shared_ptr<WorkerLink>& link) { workerLinks.push_back(link); }

void TrackingScope::leaveArena(const std::shared_ptr<WorkerLink>& link)
{
    auto it = std::find(workerLinks.rbegin(), workerLinks.rend(), link);
    if (it != workerLinks.rend()) workerLinks.erase(std::next(it).base());
}

TrackingScope* TrackingScope::current()
{
    if (!threadScopes.empty()) return threadScopes.back();
    for (auto it = workerLinks.rbegin(); it != workerLinks.rend(); ++it)
        if (TrackingScope* s = (*it)->scope.load()) return s;
    return nullptr;
}

TrackingScope::TrackingScope()
{
    ArrayRegistry& r = ArrayRegistry::instance();
    std::unique_lock<std::shared_mutex> lock(r.mutex());
    parent = current();
    firstSerial = r.nextSerial();
    threadScopes.push_back(this);
}

void TrackingScope::attach(const std::shared_ptr<WorkerLink>& workers)
{
    std::unique_lock<std::shared_mutex> lock(ArrayRegistry::instance().mutex());
    link = workers;
    link->scope.store(this);
}

TrackingScope::~TrackingScope()
{
    if (open_) abandon({});
}

void TrackingScope::close()
{
    // The caller holds the registry lock.
    threadScopes.erase(std::remove(threadScopes.begin(), threadScopes.end(), this), threadScopes.end());
    if (link) {
        // The arena may already serve another call.
        TrackingScope* self = this;
        link->scope.compare_exchange_strong(self, nullptr);
        link.reset();
    }
    // Arrays still listed here are elements of cells or objects now.
    for (ArrayImpl* a : arrays) a->scope = nullptr;
    arrays.clear();
    open_ = false;
}

void TrackingScope::abandon(const std::vector<qzArray*>& outputs)
{
    std::unique_lock<std::shared_mutex> lock(ArrayRegistry::instance().mutex());
    abandonLocked(outputs);
}

void TrackingScope::abandonLocked(const std::vector<qzArray*>& outputs)
{
    ArrayRegistry& r = ArrayRegistry::instance();
    const std::vector<ArrayImpl*> created(arrays.begin(), arrays.end());
    for (ArrayImpl* a : created)
        if (arrays.count(a) != 0 && a->owner == nullptr) r.destroyLocked(a);
    // Outputs made on threads whose arrays this call does not track.
    for (qzArray* out : outputs) {
        if (out == nullptr || !r.isLiveLocked(out)) continue;
        ArrayImpl* a = static_cast<ArrayImpl*>(out);
        if (a->serial >= firstSerial && a->owner == nullptr) r.destroyLocked(a);
    }
    close();
}

void TrackingScope::finish(const std::vector<qzArray*>& outputs, const char* function)
{
    ArrayRegistry& r = ArrayRegistry::instance();
    std::unique_lock<std::shared_mutex> lock(r.mutex());
    std::unordered_set<ArrayImpl*> returned;
    for (std::size_t slot = 0; slot < outputs.size(); ++slot) {
        if (outputs[slot] == nullptr) continue;
        ArrayImpl* a = static_cast<ArrayImpl*>(outputs[slot]);
        const char* fault = nullptr;
        if (!r.isLiveLocked(a))
            fault = "it is not a live array";
        else if (a->serial < firstSerial)
            fault = "it was not created during the call";
        else if (a->owner != nullptr)
            fault = "it is an element of a cell array";
        else if (!returned.insert(a).second)
            fault = "it is returned in more than one slot";
        if (fault != nullptr) {
            std::vector<qzArray*> fit;
            for (qzArray* o : outputs)
                if (o != nullptr && r.isLiveLocked(o) && static_cast<ArrayImpl*>(o)->owner == nullptr) fit.push_back(o);
            abandonLocked(fit);
            lock.unlock();
            raise("calvora:module:BadOutput",
                  {std::string(function), static_cast<std::int64_t>(slot + 1), std::string(fault)});
        }
    }
    // The outputs now belong to the enclosing call, or to the host caller.
    for (ArrayImpl* a : returned) {
        if (a->scope != nullptr) a->scope->arrays.erase(a);
        a->scope = parent;
        if (parent != nullptr) parent->arrays.insert(a);
    }
    const std::vector<ArrayImpl*> created(arrays.begin(), arrays.end());
    for (ArrayImpl* a : created)
        if (arrays.count(a) != 0 && a->owner == nullptr) r.destroyLocked(a); // else it went with a destroyed cell
    close();
}

}} // namespace calvora::detail
