// Random streams: the generator, the table of live streams and the handles.
#include "ArrayRegistry.h"
#include "Catalog.h"

#include "calvora/host_api.h"
#include "calvora/randstream.h"

#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace {

std::uint64_t splitmix64(std::uint64_t& x)
{
    std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint64_t rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

} // namespace

randstream::randstream(std::uint64_t seed) { reseed(seed); }
randstream::~randstream() = default;

void randstream::reseed(std::uint64_t seed)
{
    std::uint64_t x = seed;
    for (std::uint64_t& s : state_) s = splitmix64(x);
}

std::uint64_t randstream::nextBelow(std::uint64_t bound)
{
    if (bound == 0) calvora::detail::raise("calvora:randstream:BadBound");
    // Draws below 2^64 mod bound would make the small residues likelier.
    const std::uint64_t threshold = (0 - bound) % bound;
    for (;;) {
        // xoshiro256**
        const std::uint64_t r = rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = rotl(state_[3], 45);
        if (r >= threshold) return r % bound;
    }
}

void randstream::randkpermFcn(double* out, unsigned k, double n)
{
    if (!(n >= 0.0) || !(n < 9007199254740992.0) || std::floor(n) != n)
        calvora::detail::raise("calvora:randstream:BadN", {n});
    const std::uint64_t total = static_cast<std::uint64_t>(n);
    if (k > total)
        calvora::detail::raise("calvora:randstream:BadK",
                               {static_cast<std::int64_t>(k), static_cast<std::int64_t>(total)});
    if (k == 0) return;
    if (out == nullptr)
        calvora::detail::raise("calvora:array:NullArgument", {std::string("randkpermFcn"), std::string("the output")});
    // Partial Fisher-Yates over the virtual list 1..n: position i holds i + 1
    // until a swap moves another value there.
    if (total <= 65536 || total <= 4ull * k) {
        std::vector<std::uint64_t> values(total);
        for (std::uint64_t i = 0; i < total; ++i) values[i] = i + 1;
        for (unsigned i = 0; i < k; ++i) {
            const std::uint64_t j = i + nextBelow(total - i);
            std::swap(values[i], values[j]);
            out[i] = static_cast<double>(values[i]);
        }
        return;
    }
    // Few draws from a large population: keep only the moved positions.
    std::unordered_map<std::uint64_t, std::uint64_t> moved;
    moved.reserve(2 * static_cast<std::size_t>(k));
    auto at = [&moved](std::uint64_t i) {
        auto it = moved.find(i);
        return it == moved.end() ? i + 1 : it->second;
    };
    for (unsigned i = 0; i < k; ++i) {
        const std::uint64_t j = i + nextBelow(total - i);
        const std::uint64_t vi = at(i);
        const std::uint64_t vj = at(j);
        moved[j] = vi;
        moved.erase(i); // position i is never read again
        out[i] = static_cast<double>(vj);
    }
}

namespace jnutil { namespace contextmgr {

NullResourceException::NullResourceException()
    : calvora::HostError("calvora:contextmgr:NullResource",
                         calvora::detail::catalogText(resource_core::BaseMsgID("calvora:contextmgr:NullResource", {})))
{
}

NullResourceException::~NullResourceException() = default;

struct ResourceTable::Impl {
    mutable std::mutex mutex;
    std::map<std::uint64_t, void*> resources;
    std::uint64_t next = 1;
};

ResourceTable::ResourceTable() : impl_(new Impl) {}
ResourceTable::~ResourceTable() { delete impl_; }

ResourceTable::Handle ResourceTable::find(std::uint64_t id) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Handle h;
    if (impl_->resources.count(id) != 0) h.id = id;
    return h;
}

void* ResourceTable::deref(const Handle& handle) const
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->resources.find(handle.id);
    return it == impl_->resources.end() ? nullptr : it->second;
}

std::uint64_t ResourceTable::add(void* resource)
{
    if (resource == nullptr)
        calvora::detail::raise("calvora:array:NullArgument",
                               {std::string("ResourceTable::add"), std::string("the resource")});
    std::lock_guard<std::mutex> lock(impl_->mutex);
    const std::uint64_t id = impl_->next++;
    impl_->resources[id] = resource;
    return id;
}

void* ResourceTable::remove(std::uint64_t id)
{
    std::lock_guard<std::mutex> lock(impl_->mutex);
    auto it = impl_->resources.find(id);
    if (it == impl_->resources.end()) return nullptr;
    void* r = it->second;
    impl_->resources.erase(it);
    return r;
}

}} // namespace jnutil::contextmgr

jnutil::contextmgr::ResourceTable knownRandstreams;

namespace {

// The streams the host created; entries in knownRandstreams point at them.
struct StreamStore {
    std::mutex mutex;
    std::map<std::uint64_t, std::unique_ptr<randstream>> streams;
    std::uint64_t defaultId = 0;
    std::uint64_t defaultSeed = 0;

    ~StreamStore()
    {
        for (auto& s : streams) knownRandstreams.remove(s.first);
    }
};

StreamStore& store()
{
    static StreamStore s;
    return s;
}

// Caller holds the store's lock.
std::uint64_t addStream(StreamStore& s, std::uint64_t seed)
{
    auto stream = std::make_unique<randstream>(seed);
    const std::uint64_t id = knownRandstreams.add(stream.get());
    s.streams[id] = std::move(stream);
    return id;
}

std::uint64_t streamIdOf(const qzArray* object, const char* function)
{
    qzArray* prop = qzGetProperty(object, 0, "StreamID");
    calvora::ArrayPtr held(prop);
    if (prop == nullptr)
        calvora::detail::raise("calvora:randstream:BadStreamObject",
                               {std::string(function), std::string("it has no property StreamID")});
    if (qzGetClassID(prop) != qzUINT64_CLASS || qzGetNumberOfElements(prop) != 1)
        calvora::detail::raise("calvora:randstream:BadStreamObject",
                               {std::string(function), std::string("its StreamID is not a uint64 scalar")});
    std::uint64_t id;
    std::memcpy(&id, qzGetData(prop), sizeof id);
    return id;
}

} // namespace

jnutil::contextmgr::ResourceHandle<randstream> jwGetDefaultStream()
{
    StreamStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.defaultId == 0 || s.streams.count(s.defaultId) == 0) s.defaultId = addStream(s, s.defaultSeed);
    return jnutil::contextmgr::ResourceHandle<randstream>(&knownRandstreams, knownRandstreams.find(s.defaultId));
}

namespace calvora {

ArrayPtr createStream(std::uint64_t seed)
{
    std::uint64_t id;
    {
        StreamStore& s = store();
        std::lock_guard<std::mutex> lock(s.mutex);
        id = addStream(s, seed);
    }
    ArrayPtr value(qzCreateNumericMatrix(1, 1, qzUINT64_CLASS, qzREAL));
    std::memcpy(qzGetData(value.get()), &id, sizeof id);
    std::vector<std::pair<std::string, ArrayPtr>> props;
    props.emplace_back("StreamID", std::move(value));
    return makeObject(std::move(props));
}

void deleteStream(const qzArray* streamObject)
{
    const std::uint64_t id = streamIdOf(streamObject, "deleteStream");
    StreamStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    auto it = s.streams.find(id);
    if (it == s.streams.end())
        detail::raise("calvora:randstream:NoSuchStream", {std::string("deleteStream"), static_cast<std::int64_t>(id)});
    knownRandstreams.remove(id);
    s.streams.erase(it);
    if (s.defaultId == id) s.defaultId = 0;
}

void seedDefaultStream(std::uint64_t seed)
{
    StreamStore& s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.defaultSeed = seed;
    auto it = s.streams.find(s.defaultId);
    if (s.defaultId != 0 && it != s.streams.end())
        it->second->reseed(seed);
    else
        s.defaultId = addStream(s, seed);
}

} // namespace calvora
