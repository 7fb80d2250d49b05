/*
 * Maps array class ids to element sizes and names, and builds the shape and storage of a host
 * array. The constructor normalises the dimensions, multiplies them into an element count, then
 * allocates either cell slots or one zeroed byte block sized through the class table. Sizes that
 * cannot be represented end in std::bad_alloc before any storage is requested.
 */
#include "ArrayImpl.h"

#include <limits>
#include <new>

namespace calvora { namespace detail {

// Cells, objects and errors count as one pointer per element; classes without element data give 0.
std::size_t elementSizeOf(qzClassID classId)
{
    switch (classId) {
    case qzLOGICAL_CLASS:
    case qzINT8_CLASS:
    case qzUINT8_CLASS: return 1;
    case qzCHAR_CLASS:
    case qzINT16_CLASS:
    case qzUINT16_CLASS: return 2;
    case qzSINGLE_CLASS:
    case qzINT32_CLASS:
    case qzUINT32_CLASS: return 4;
    case qzDOUBLE_CLASS:
    case qzINT64_CLASS:
    case qzUINT64_CLASS: return 8;
    case qzCELL_CLASS:
    case qzOBJECT_CLASS:
    case qzERROR_CLASS: return sizeof(void*);
    default: return 0;
    }
}

const char* classNameOf(qzClassID classId)
{
    switch (classId) {
    case qzCELL_CLASS: return "cell";
    case qzSTRUCT_CLASS: return "struct";
    case qzLOGICAL_CLASS: return "logical";
    case qzCHAR_CLASS: return "char";
    case qzVOID_CLASS: return "void";
    case qzDOUBLE_CLASS: return "double";
    case qzSINGLE_CLASS: return "single";
    case qzINT8_CLASS: return "int8";
    case qzUINT8_CLASS: return "uint8";
    case qzINT16_CLASS: return "int16";
    case qzUINT16_CLASS: return "uint16";
    case qzINT32_CLASS: return "int32";
    case qzUINT32_CLASS: return "uint32";
    case qzINT64_CLASS: return "int64";
    case qzUINT64_CLASS: return "uint64";
    case qzFUNCTION_CLASS: return "function_handle";
    case qzOBJECT_CLASS: return "object";
    case qzERROR_CLASS: return "error";
    default: return "unknown";
    }
}

// The range test relies on the integer ids being contiguous in qzClassID, from 8 to 15.
bool isNumericClass(qzClassID classId)
{
    return classId == qzDOUBLE_CLASS || classId == qzSINGLE_CLASS ||
           (classId >= qzINT8_CLASS && classId <= qzUINT64_CLASS);
}

namespace {

// Trailing singleton dimensions beyond the second carry no information.
std::vector<std::size_t> normalised(std::vector<std::size_t> dims)
{
    while (dims.size() < 2) dims.push_back(dims.empty() ? 0 : 1);
    while (dims.size() > 2 && dims.back() == 1) dims.pop_back();
    // {3} becomes 3 x 1, and {2, 3, 1, 1} becomes 2 x 3.
    return dims;
}

} // namespace

ArrayImpl::ArrayImpl(qzClassID classId, std::vector<std::size_t> dims)
    : classId_(classId), dims_(normalised(std::move(dims)))
{
    // Ids above 16 make get_class_id() ask _get_class_id_non_trivial() instead of trusting this
    // value.
    headerClass_ = classId;
    numel_ = 1;
    for (std::size_t d : dims_) {
        // Dividing first detects a product that would wrap; the d != 0 test keeps a zero dimension
        // from dividing by zero.
        if (d != 0 && numel_ > std::numeric_limits<std::size_t>::max() / d) throw std::bad_alloc();
        numel_ *= d;
    }
    if (classId == qzCELL_CLASS) {
        cells.assign(numel_, nullptr);
        return;
    }
    // Objects and errors get no byte block, although elementSizeOf reports a pointer size for
    // them.
    elementSize_ = (classId == qzOBJECT_CLASS || classId == qzERROR_CLASS) ? 0 : elementSizeOf(classId);
    if (elementSize_ != 0 && numel_ != 0) {
        if (numel_ > static_cast<std::size_t>(std::numeric_limits<std::ptrdiff_t>::max()) / elementSize_)
            throw std::bad_alloc();
        // The trailing () zero-fills the block, so new numeric elements read as 0 and logicals as
        // false.
        bytes_.reset(new unsigned char[numel_ * elementSize_]());
    }
}

ArrayImpl::~ArrayImpl() = default;

}} // namespace calvora::detail
