// The record behind every qzArray handed out by the stand-in.
#pragma once

#include "calvora/errors.h"
#include "calvora/qz.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace calvora { namespace detail {

class TrackingScope;

class ArrayImpl : public qzArray_tag {
public:
    ArrayImpl(qzClassID classId, std::vector<std::size_t> dims);
    ~ArrayImpl();

    qzClassID classId() const { return classId_; }
    const std::vector<std::size_t>& dims() const { return dims_; }
    std::size_t numel() const { return numel_; }
    std::size_t elementSize() const { return elementSize_; }
    unsigned char* bytes() const { return bytes_.get(); }

    // Cell elements, owned; null where unset.
    std::vector<ArrayImpl*> cells;
    // Properties of an object array (element 0), each value owned.
    std::vector<std::pair<std::string, ArrayImpl*>> properties;
    // The error an error object carries, and the exception to raise again.
    std::unique_ptr<HostError> error;
    std::exception_ptr raised;

    // The cell or object that owns this array, or null when it stands free.
    ArrayImpl* owner = nullptr;
    // The module call that created it and may still have to free it.
    TrackingScope* scope = nullptr;
    // Creation order, process-wide: tells what a call created from what it
    // was given.
    std::uint64_t serial = 0;
    // Host function calls running with this array as an argument. It stays
    // its caller's: the function may not destroy it or give it to a cell.
    unsigned lent = 0;

private:
    qzClassID classId_;
    std::vector<std::size_t> dims_;
    std::size_t numel_ = 0;
    std::size_t elementSize_ = 0;
    std::unique_ptr<unsigned char[]> bytes_;
};

// Byte size of one element of a class (0 for classes without element data).
std::size_t elementSizeOf(qzClassID classId);
const char* classNameOf(qzClassID classId);
bool isNumericClass(qzClassID classId);

}} // namespace calvora::detail
