// Process-wide registry of live arrays: every array operation checks its
// argument here, and module calls track what they create.
#pragma once

#include "ArrayImpl.h"
#include "Raise.h"
#include "TrackingScope.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <unordered_set>
#include <vector>

namespace calvora { namespace detail {

class ArrayRegistry {
public:
    static ArrayRegistry& instance();

    // Registers a new array with the current tracking scope; takes ownership.
    ArrayImpl* adopt(std::unique_ptr<ArrayImpl> array);
    // The live array behind `a`; raises "calvora:array:InvalidArray" otherwise.
    ArrayImpl* check(const qzArray* a, const char* function) const;
    bool isLive(const qzArray* a) const;
    bool isLiveLocked(const qzArray* a) const;
    std::size_t liveCount() const;

    // Destroys a free-standing array with everything it owns.
    void destroy(const qzArray* a, const char* function);
    // Hands `value` (may be null) to element `index` of a cell.
    void setCell(qzArray* cell, std::size_t index, qzArray* value);
    // Makes `value` a property of an object array.
    void setProperty(ArrayImpl* object, const std::string& name, ArrayImpl* value);
    // Marks the arguments of a host function call as lent to it (null
    // entries are skipped), and as returned again.
    void lend(const qzArray* const* arrays, std::size_t n);
    void giveBack(const qzArray* const* arrays, std::size_t n);

    // Caller holds the lock exclusively.
    void destroyLocked(ArrayImpl* a);
    std::shared_mutex& mutex() const { return mutex_; }
    std::uint64_t nextSerial() const { return nextSerial_; }

private:
    ArrayRegistry() = default;
    mutable std::shared_mutex mutex_;
    std::unordered_set<const qzArray*> live_;
    std::uint64_t nextSerial_ = 1;
};

}} // namespace calvora::detail
