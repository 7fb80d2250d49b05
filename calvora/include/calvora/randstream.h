// Random streams of the Calvora stand-in: the default stream, the table of
// live streams by "StreamID", and handles that fail cleanly once their stream
// is gone.
#pragma once

#include "calvora/errors.h"
#include "calvora/qz.h"

#include <cstdint>

class CALVORA_API randstream {
public:
    explicit randstream(std::uint64_t seed);
    ~randstream();
    randstream(const randstream&) = delete;
    randstream& operator=(const randstream&) = delete;

    void reseed(std::uint64_t seed);
    // Writes k distinct whole numbers from 1 to n into out, in drawing order.
    // n must be a whole number with k <= n < 2^53; otherwise a host error.
    void randkpermFcn(double* out, unsigned k, double n);
    // A uniform draw in [0, bound); bound > 0.
    std::uint64_t nextBelow(std::uint64_t bound);

private:
    std::uint64_t state_[4];
};

namespace jnutil { namespace contextmgr {

// Raised when an empty handle, or a handle whose resource is gone, is used.
class CALVORA_API NullResourceException : public calvora::HostError {
public:
    NullResourceException();
    ~NullResourceException() override;
};

// Table of live resources by 64-bit id. Thread-safe.
class CALVORA_API ResourceTable {
public:
    struct Handle {
        std::uint64_t id = 0;
    };
    ResourceTable();
    ~ResourceTable();
    ResourceTable(const ResourceTable&) = delete;
    ResourceTable& operator=(const ResourceTable&) = delete;

    // A handle for the id; ids the table does not hold give a handle that
    // dereferences to null.
    Handle find(std::uint64_t id) const;
    // The resource, or null when it no longer exists.
    void* deref(const Handle& handle) const;

    // Host side.
    std::uint64_t add(void* resource);
    void* remove(std::uint64_t id);

private:
    struct Impl;
    Impl* impl_;
};

template <class T> class ResourceHandle {
public:
    ResourceHandle() = default;
    ResourceHandle(ResourceTable* table, ResourceTable::Handle handle) : table_(table), handle_(handle) {}

    bool empty() const { return table_ == nullptr; }
    // The resource; raises NullResourceException when the handle is empty or
    // its resource is gone.
    T* get() const
    {
        if (table_ == nullptr) throw NullResourceException();
        void* p = table_->deref(handle_);
        if (p == nullptr) throw NullResourceException();
        return static_cast<T*>(p);
    }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }

private:
    ResourceTable* table_ = nullptr;
    ResourceTable::Handle handle_{};
};

}} // namespace jnutil::contextmgr

// The table of live random streams.
extern CALVORA_API jnutil::contextmgr::ResourceTable knownRandstreams;

// A handle to the host's default stream.
CALVORA_API jnutil::contextmgr::ResourceHandle<randstream> jwGetDefaultStream();
