// The qz array interface over the registry of live arrays.
#include "ArrayOps.h"
#include "ArrayRegistry.h"
#include "TextCodec.h"

#include "calvora/qz.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <shared_mutex>

using calvora::detail::ArrayImpl;
using calvora::detail::ArrayRegistry;
using calvora::detail::raise;

namespace {

ArrayImpl* checked(const qzArray* a, const char* function) { return ArrayRegistry::instance().check(a, function); }

[[noreturn]] void wrongClass(const char* function, const ArrayImpl* a, const char* expected)
{
    raise("calvora:array:WrongClass",
          {std::string(function), std::string(calvora::detail::classNameOf(a->classId())), std::string(expected)});
}

bool hasElementData(qzClassID c)
{
    return calvora::detail::isNumericClass(c) || c == qzLOGICAL_CLASS || c == qzCHAR_CLASS;
}

// Creations report every allocation failure as the host's out-of-memory error.
qzArray* create(qzClassID classId, std::vector<std::size_t> dims)
{
    try {
        return ArrayRegistry::instance().adopt(std::make_unique<ArrayImpl>(classId, std::move(dims)));
    } catch (const std::bad_alloc&) {
        raise("calvora:nomem");
    }
}

template <class T> T* typedData(const qzArray* a, qzClassID wanted, const char* function, const char* expected)
{
    ArrayImpl* impl = checked(a, function);
    if (impl->classId() != wanted) wrongClass(function, impl, expected);
    return reinterpret_cast<T*>(impl->bytes());
}

std::atomic<long>& mallocBudget()
{
    static std::atomic<long> budget{-1};
    return budget;
}

} // namespace

namespace calvora { namespace detail {

void setMallocBudget(long n) { mallocBudget().store(n < 0 ? -1 : n); }

qzArray* createArray(qzClassID classId, std::vector<std::size_t> dims) { return create(classId, std::move(dims)); }

qzArray* duplicateArray(const qzArray* a)
{
    const ArrayImpl* src = checked(a, "duplicate");
    ArrayRegistry& registry = ArrayRegistry::instance();
    ArrayImpl* copy = static_cast<ArrayImpl*>(create(src->classId(), src->dims()));
    try {
        if (src->bytes() != nullptr) std::memcpy(copy->bytes(), src->bytes(), src->numel() * src->elementSize());
        if (src->classId() == qzCELL_CLASS) {
            for (std::size_t i = 0; i < src->numel(); ++i) {
                const qzArray* e = qzGetCell(src, i);
                if (e != nullptr) registry.setCell(copy, i, duplicateArray(e));
            }
        } else if (src->classId() == qzOBJECT_CLASS) {
            std::vector<std::pair<std::string, const ArrayImpl*>> props;
            {
                std::shared_lock<std::shared_mutex> lock(registry.mutex());
                props.assign(src->properties.begin(), src->properties.end());
            }
            for (const auto& p : props)
                registry.setProperty(copy, p.first, static_cast<ArrayImpl*>(duplicateArray(p.second)));
        } else if (src->classId() == qzERROR_CLASS) {
            copy->error = std::make_unique<HostError>(*src->error);
            copy->raised = src->raised;
        }
    } catch (const std::bad_alloc&) {
        registry.destroy(copy, "duplicate");
        raise("calvora:nomem");
    } catch (...) {
        registry.destroy(copy, "duplicate");
        throw;
    }
    return copy;
}

qzArray* makeErrorObject(const HostError& error, std::exception_ptr raised)
{
    ArrayImpl* a = static_cast<ArrayImpl*>(create(qzERROR_CLASS, {1, 1}));
    try {
        a->error = std::make_unique<HostError>(error);
    } catch (const std::bad_alloc&) {
        ArrayRegistry::instance().destroy(a, "makeErrorObject");
        raise("calvora:nomem");
    }
    a->raised = raised;
    return a;
}

const HostError& errorOf(const qzArray* a, const char* function)
{
    ArrayImpl* impl = checked(a, function);
    if (impl->classId() != qzERROR_CLASS) wrongClass(function, impl, "an error object");
    return *impl->error;
}

std::exception_ptr raisedBy(const qzArray* a, const char* function)
{
    ArrayImpl* impl = checked(a, function);
    if (impl->classId() != qzERROR_CLASS) wrongClass(function, impl, "an error object");
    return impl->raised;
}

}} // namespace calvora::detail

const std::vector<std::size_t>& qzArray_tag::get_dimensions() const { return checked(this, "get_dimensions")->dims(); }

qzClassID qzArray_tag::_get_class_id_non_trivial() const { return checked(this, "get_class_id")->classId(); }

qzClassID qzGetClassID(const qzArray* a) { return checked(a, "qzGetClassID")->classId(); }

std::size_t qzGetM(const qzArray* a) { return checked(a, "qzGetM")->dims()[0]; }

std::size_t qzGetN(const qzArray* a)
{
    const std::vector<std::size_t>& d = checked(a, "qzGetN")->dims();
    std::size_t n = 1;
    for (std::size_t i = 1; i < d.size(); ++i) n *= d[i];
    return n;
}

std::size_t qzGetNumberOfElements(const qzArray* a) { return checked(a, "qzGetNumberOfElements")->numel(); }

std::size_t qzGetNumberOfDimensions(const qzArray* a) { return checked(a, "qzGetNumberOfDimensions")->dims().size(); }

std::size_t qzGetElementSize(const qzArray* a)
{
    return calvora::detail::elementSizeOf(checked(a, "qzGetElementSize")->classId());
}

bool qzIsEmpty(const qzArray* a) { return checked(a, "qzIsEmpty")->numel() == 0; }

bool qzIsNumeric(const qzArray* a) { return calvora::detail::isNumericClass(checked(a, "qzIsNumeric")->classId()); }

void* qzGetData(const qzArray* a)
{
    ArrayImpl* impl = checked(a, "qzGetData");
    if (!hasElementData(impl->classId())) wrongClass("qzGetData", impl, "a numeric, logical or char array");
    return impl->bytes();
}

double* qzGetDoubles(const qzArray* a)
{
    return typedData<double>(a, qzDOUBLE_CLASS, "qzGetDoubles", "a double array");
}

float* qzGetSingles(const qzArray* a) { return typedData<float>(a, qzSINGLE_CLASS, "qzGetSingles", "a single array"); }

qzLogical* qzGetLogicals(const qzArray* a)
{
    return typedData<qzLogical>(a, qzLOGICAL_CLASS, "qzGetLogicals", "a logical array");
}

qzChar* qzGetChars(const qzArray* a) { return typedData<qzChar>(a, qzCHAR_CLASS, "qzGetChars", "a char array"); }

namespace {

template <class T> double firstAs(const unsigned char* bytes)
{
    T v;
    std::memcpy(&v, bytes, sizeof v);
    return static_cast<double>(v);
}

} // namespace

double qzGetScalar(const qzArray* a)
{
    ArrayImpl* impl = checked(a, "qzGetScalar");
    if (!hasElementData(impl->classId())) wrongClass("qzGetScalar", impl, "a numeric, logical or char array");
    if (impl->numel() == 0) raise("calvora:array:Empty", {std::string("qzGetScalar")});
    const unsigned char* b = impl->bytes();
    switch (impl->classId()) {
    case qzDOUBLE_CLASS: return firstAs<double>(b);
    case qzSINGLE_CLASS: return firstAs<float>(b);
    case qzLOGICAL_CLASS: return b[0] != 0 ? 1.0 : 0.0;
    case qzCHAR_CLASS: return firstAs<char16_t>(b);
    case qzINT8_CLASS: return firstAs<std::int8_t>(b);
    case qzUINT8_CLASS: return firstAs<std::uint8_t>(b);
    case qzINT16_CLASS: return firstAs<std::int16_t>(b);
    case qzUINT16_CLASS: return firstAs<std::uint16_t>(b);
    case qzINT32_CLASS: return firstAs<std::int32_t>(b);
    case qzUINT32_CLASS: return firstAs<std::uint32_t>(b);
    case qzINT64_CLASS: return firstAs<std::int64_t>(b);
    default: return firstAs<std::uint64_t>(b);
    }
}

qzArray* qzGetProperty(const qzArray* a, std::size_t index, const char* name)
{
    ArrayImpl* impl = checked(a, "qzGetProperty");
    if (impl->classId() != qzOBJECT_CLASS || name == nullptr) return nullptr;
    if (index >= impl->numel())
        raise("calvora:array:IndexOutOfRange", {std::string("qzGetProperty"), static_cast<std::int64_t>(index),
                                                static_cast<std::int64_t>(impl->numel())});
    const ArrayImpl* value = nullptr;
    {
        std::shared_lock<std::shared_mutex> lock(ArrayRegistry::instance().mutex());
        for (const auto& p : impl->properties)
            if (p.first == name) value = p.second;
    }
    if (value == nullptr) return nullptr;
    return calvora::detail::duplicateArray(value);
}

qzArray* qzCreateNumericMatrix(std::size_t m, std::size_t n, qzClassID classId, qzComplexity complexity)
{
    const std::size_t dims[2] = {m, n};
    return qzCreateNumericArray(2, dims, classId, complexity);
}

qzArray* qzCreateNumericArray(std::size_t ndim, const std::size_t* dims, qzClassID classId, qzComplexity complexity)
{
    if (!calvora::detail::isNumericClass(classId))
        raise("calvora:array:BadClass", {std::string("qzCreateNumericArray"), static_cast<std::int64_t>(classId)});
    if (complexity != qzREAL) raise("calvora:array:Complex", {std::string("qzCreateNumericArray")});
    if (ndim != 0 && dims == nullptr)
        raise("calvora:array:NullArgument", {std::string("qzCreateNumericArray"), std::string("the dimensions")});
    return create(classId, std::vector<std::size_t>(dims, dims + ndim));
}

qzArray* qzCreateLogicalMatrix(std::size_t m, std::size_t n) { return create(qzLOGICAL_CLASS, {m, n}); }

qzArray* qzCreateCellMatrix(std::size_t m, std::size_t n) { return create(qzCELL_CLASS, {m, n}); }

qzArray* qzCreateCharArray(std::size_t ndim, const std::size_t* dims)
{
    if (ndim == 0) return create(qzCHAR_CLASS, {0, 0});
    if (dims == nullptr)
        raise("calvora:array:NullArgument", {std::string("qzCreateCharArray"), std::string("the dimensions")});
    return create(qzCHAR_CLASS, std::vector<std::size_t>(dims, dims + ndim));
}

qzArray* qzCreateString(const char* utf8)
{
    if (utf8 == nullptr) raise("calvora:array:NullArgument", {std::string("qzCreateString"), std::string("the text")});
    std::u16string text;
    try {
        text = calvora::detail::utf8ToUtf16(utf8);
    } catch (const std::bad_alloc&) {
        raise("calvora:nomem");
    }
    qzArray* a =
        create(qzCHAR_CLASS, text.empty() ? std::vector<std::size_t>{0, 0} : std::vector<std::size_t>{1, text.size()});
    if (!text.empty()) std::memcpy(qzGetChars(a), text.data(), text.size() * sizeof(char16_t));
    return a;
}

qzArray* qzCreateDoubleScalar(double value)
{
    qzArray* a = create(qzDOUBLE_CLASS, {1, 1});
    *qzGetDoubles(a) = value;
    return a;
}

void qzSetCell(qzArray* cell, std::size_t index, qzArray* value)
{
    ArrayRegistry::instance().setCell(cell, index, value);
}

qzArray* qzGetCell(const qzArray* cell, std::size_t index)
{
    ArrayImpl* c = checked(cell, "qzGetCell");
    if (c->classId() != qzCELL_CLASS) wrongClass("qzGetCell", c, "a cell array");
    if (index >= c->numel())
        raise("calvora:array:IndexOutOfRange",
              {std::string("qzGetCell"), static_cast<std::int64_t>(index), static_cast<std::int64_t>(c->numel())});
    std::shared_lock<std::shared_mutex> lock(ArrayRegistry::instance().mutex());
    return c->cells[index];
}

void qzDestroyArray(qzArray* a) { ArrayRegistry::instance().destroy(a, "qzDestroyArray"); }

double qzGetNaN() { return std::numeric_limits<double>::quiet_NaN(); }
double qzGetInf() { return std::numeric_limits<double>::infinity(); }
bool qzIsNaN(double value) { return std::isnan(value); }
bool qzIsInf(double value) { return std::isinf(value); }

void* qzMallocEx(unsigned bytes)
{
    std::atomic<long>& budget = mallocBudget();
    long left = budget.load();
    while (left >= 0) {
        if (left == 0) return nullptr;
        if (budget.compare_exchange_weak(left, left - 1)) break;
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
}

void qzFreeEx(void* block) { std::free(block); }

namespace matrix {

std::string get_string(const qzArray* a, fl::i18n::converter<char, wchar_t>& conv)
{
    ArrayImpl* impl = checked(a, "get_string");
    if (impl->classId() != qzCHAR_CLASS) wrongClass("get_string", impl, "a char array");
    const char16_t* chars = reinterpret_cast<const char16_t*>(impl->bytes());
    std::wstring wide(impl->numel(), L'\0');
    for (std::size_t i = 0; i < impl->numel(); ++i) wide[i] = static_cast<wchar_t>(chars[i]);
    return conv.convert(wide);
}

} // namespace matrix
