#include "ArrayRegistry.h"

#include "calvora/errors.h"

namespace calvora { namespace detail {

ArrayRegistry& ArrayRegistry::instance()
{
    // Never destroyed: worker threads may still release arrays while the
    // process exits.
    static ArrayRegistry* registry = new ArrayRegistry;
    return *registry;
}

ArrayImpl* ArrayRegistry::adopt(std::unique_ptr<ArrayImpl> array)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    TrackingScope* scope = TrackingScope::current();
    live_.insert(array.get());
    if (scope != nullptr) {
        try {
            scope->arrays.insert(array.get());
        } catch (...) {
            live_.erase(array.get());
            throw;
        }
        array->scope = scope;
    }
    array->serial = nextSerial_++;
    return array.release();
}

bool ArrayRegistry::isLive(const qzArray* a) const
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return isLiveLocked(a);
}

bool ArrayRegistry::isLiveLocked(const qzArray* a) const { return a != nullptr && live_.count(a) != 0; }

ArrayImpl* ArrayRegistry::check(const qzArray* a, const char* function) const
{
    if (!isLive(a)) raise("calvora:array:InvalidArray", {std::string(function)});
    return static_cast<ArrayImpl*>(const_cast<qzArray*>(a));
}

std::size_t ArrayRegistry::liveCount() const
{
    std::shared_lock<std::shared_mutex> lock(mutex_);
    return live_.size();
}

void ArrayRegistry::destroyLocked(ArrayImpl* a)
{
    for (ArrayImpl*& e : a->cells)
        if (e != nullptr) {
            destroyLocked(e);
            e = nullptr;
        }
    for (auto& p : a->properties)
        if (p.second != nullptr) {
            destroyLocked(p.second);
            p.second = nullptr;
        }
    live_.erase(a);
    if (a->scope != nullptr) a->scope->arrays.erase(a);
    delete a;
}

void ArrayRegistry::destroy(const qzArray* a, const char* function)
{
    if (a == nullptr) return;
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (live_.count(a) == 0) raise("calvora:array:InvalidArray", {std::string(function)});
    ArrayImpl* impl = static_cast<ArrayImpl*>(const_cast<qzArray*>(a));
    if (impl->owner != nullptr) raise("calvora:array:OwnedElement", {std::string(function)});
    if (impl->lent != 0) raise("calvora:array:LentArgument", {std::string(function)});
    destroyLocked(impl);
}

void ArrayRegistry::setCell(qzArray* cell, std::size_t index, qzArray* value)
{
    const std::string function = "qzSetCell";
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (cell == nullptr || live_.count(cell) == 0) raise("calvora:array:InvalidArray", {function});
    ArrayImpl* c = static_cast<ArrayImpl*>(cell);
    if (c->classId() != qzCELL_CLASS)
        raise("calvora:array:WrongClass",
              {function, std::string(classNameOf(c->classId())), std::string("a cell array")});
    if (index >= c->numel())
        raise("calvora:array:IndexOutOfRange",
              {function, static_cast<std::int64_t>(index), static_cast<std::int64_t>(c->numel())});
    ArrayImpl* v = nullptr;
    if (value != nullptr) {
        if (live_.count(value) == 0) raise("calvora:array:InvalidArray", {function});
        v = static_cast<ArrayImpl*>(value);
        if (v->owner != nullptr) raise("calvora:array:OwnedElement", {function});
        if (v->lent != 0) raise("calvora:array:LentArgument", {function});
        // A cell may not end up inside itself, directly or further down.
        for (const ArrayImpl* up = c; up != nullptr; up = up->owner)
            if (up == v) raise("calvora:array:CellCycle", {function});
    }
    if (ArrayImpl* old = c->cells[index]) {
        old->owner = nullptr;
        destroyLocked(old);
    }
    c->cells[index] = v;
    if (v != nullptr) v->owner = c;
}

void ArrayRegistry::setProperty(ArrayImpl* object, const std::string& name, ArrayImpl* value)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    if (value->owner != nullptr) raise("calvora:array:OwnedElement", {std::string("makeObject")});
    for (auto& p : object->properties)
        if (p.first == name) {
            if (p.second != nullptr) {
                p.second->owner = nullptr;
                destroyLocked(p.second);
            }
            p.second = value;
            value->owner = object;
            return;
        }
    object->properties.emplace_back(name, value);
    value->owner = object;
}

void ArrayRegistry::lend(const qzArray* const* arrays, std::size_t n)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    for (std::size_t i = 0; i < n; ++i)
        if (isLiveLocked(arrays[i])) ++static_cast<ArrayImpl*>(const_cast<qzArray*>(arrays[i]))->lent;
}

void ArrayRegistry::giveBack(const qzArray* const* arrays, std::size_t n)
{
    std::unique_lock<std::shared_mutex> lock(mutex_);
    for (std::size_t i = 0; i < n; ++i) {
        if (!isLiveLocked(arrays[i])) continue;
        ArrayImpl* a = static_cast<ArrayImpl*>(const_cast<qzArray*>(arrays[i]));
        if (a->lent != 0) --a->lent;
    }
}

}} // namespace calvora::detail
