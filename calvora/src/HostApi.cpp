// Host-side helpers for building and reading arrays.
#include "ArrayOps.h"
#include "ArrayRegistry.h"
#include "TextCodec.h"

#include "calvora/host_api.h"

#include <cstring>

namespace calvora {

namespace {

void requireSize(const char* function, std::size_t needed, std::size_t given)
{
    if (needed != given)
        detail::raise("calvora:array:SizeMismatch",
                      {std::string(function), static_cast<std::int64_t>(needed), static_cast<std::int64_t>(given)});
}

// Element count of an m x n array; one that cannot even be counted cannot
// be allocated either.
std::size_t product(std::size_t m, std::size_t n)
{
    if (n != 0 && m > static_cast<std::size_t>(-1) / n) detail::raise("calvora:nomem");
    return m * n;
}

template <class T>
ArrayPtr makeNumeric(const char* function, std::size_t m, std::size_t n, const std::vector<T>& data, qzClassID classId)
{
    requireSize(function, product(m, n), data.size());
    ArrayPtr a(qzCreateNumericMatrix(m, n, classId, qzREAL));
    if (!data.empty()) std::memcpy(qzGetData(a.get()), data.data(), data.size() * sizeof(T));
    return a;
}

[[noreturn]] void wrongClass(const char* function, const qzArray* a, const char* expected)
{
    detail::raise("calvora:array:WrongClass",
                  {std::string(function), std::string(detail::classNameOf(qzGetClassID(a))), std::string(expected)});
}

} // namespace

ArrayPtr makeDoubleMatrix(std::size_t m, std::size_t n, const std::vector<double>& data)
{
    return makeNumeric("makeDoubleMatrix", m, n, data, qzDOUBLE_CLASS);
}

ArrayPtr makeSingleMatrix(std::size_t m, std::size_t n, const std::vector<float>& data)
{
    return makeNumeric("makeSingleMatrix", m, n, data, qzSINGLE_CLASS);
}

ArrayPtr makeDoubleRow(const std::vector<double>& data)
{
    return data.empty() ? makeEmptyDouble() : makeDoubleMatrix(1, data.size(), data);
}

ArrayPtr makeSingleRow(const std::vector<float>& data)
{
    return makeSingleMatrix(data.empty() ? 0 : 1, data.size(), data);
}

ArrayPtr makeDoubleColumn(const std::vector<double>& data)
{
    return data.empty() ? makeEmptyDouble() : makeDoubleMatrix(data.size(), 1, data);
}

ArrayPtr makeSingleColumn(const std::vector<float>& data)
{
    return makeSingleMatrix(data.size(), data.empty() ? 0 : 1, data);
}

ArrayPtr makeDoubleScalar(double value) { return ArrayPtr(qzCreateDoubleScalar(value)); }

ArrayPtr makeEmptyDouble() { return ArrayPtr(qzCreateNumericMatrix(0, 0, qzDOUBLE_CLASS, qzREAL)); }

ArrayPtr makeLogicalMatrix(std::size_t m, std::size_t n, const std::vector<bool>& data)
{
    requireSize("makeLogicalMatrix", product(m, n), data.size());
    ArrayPtr a(qzCreateLogicalMatrix(m, n));
    qzLogical* out = qzGetLogicals(a.get());
    for (std::size_t i = 0; i < data.size(); ++i) out[i] = data[i];
    return a;
}

ArrayPtr makeLogicalRow(const std::vector<bool>& data)
{
    return makeLogicalMatrix(data.empty() ? 0 : 1, data.size(), data);
}

ArrayPtr makeString(const std::string& utf8) { return ArrayPtr(qzCreateString(utf8.c_str())); }

ArrayPtr makeCell(std::size_t m, std::size_t n, std::vector<ArrayPtr> elements)
{
    // Fewer elements than cells leave the rest unset; more cannot fit.
    const std::size_t cells = product(m, n);
    if (elements.size() > cells) requireSize("makeCell", cells, elements.size());
    ArrayPtr cell(qzCreateCellMatrix(m, n));
    for (std::size_t i = 0; i < elements.size(); ++i) {
        if (elements[i] == nullptr) continue;
        qzSetCell(cell.get(), i, elements[i].get());
        elements[i].release(); // the cell owns it now
    }
    return cell;
}

ArrayPtr makeObject(std::vector<std::pair<std::string, ArrayPtr>> properties)
{
    ArrayPtr object(detail::createArray(qzOBJECT_CLASS, {1, 1}));
    auto* impl = static_cast<detail::ArrayImpl*>(object.get());
    for (auto& p : properties) {
        if (p.second == nullptr)
            detail::raise("calvora:array:NullArgument", {std::string("makeObject"), "the value of " + p.first});
        detail::ArrayImpl* value = detail::ArrayRegistry::instance().check(p.second.get(), "makeObject");
        detail::ArrayRegistry::instance().setProperty(impl, p.first, value);
        p.second.release();
    }
    return object;
}

std::vector<std::size_t> dimensionsOf(const qzArray* a) { return a->get_dimensions(); }

qzClassID classOf(const qzArray* a) { return qzGetClassID(a); }

std::vector<double> readDoubles(const qzArray* a)
{
    const std::size_t n = qzGetNumberOfElements(a);
    switch (qzGetClassID(a)) {
    case qzDOUBLE_CLASS: {
        const double* d = qzGetDoubles(a);
        return std::vector<double>(d, d + n);
    }
    case qzSINGLE_CLASS: {
        const float* f = qzGetSingles(a);
        return std::vector<double>(f, f + n);
    }
    case qzLOGICAL_CLASS: {
        const qzLogical* l = qzGetLogicals(a);
        std::vector<double> out(n);
        for (std::size_t i = 0; i < n; ++i) out[i] = l[i] ? 1.0 : 0.0;
        return out;
    }
    default: wrongClass("readDoubles", a, "a double, single or logical array");
    }
}

std::vector<float> readSingles(const qzArray* a)
{
    const float* f = qzGetSingles(a);
    return std::vector<float>(f, f + qzGetNumberOfElements(a));
}

std::vector<bool> readLogicals(const qzArray* a)
{
    const qzLogical* l = qzGetLogicals(a);
    return std::vector<bool>(l, l + qzGetNumberOfElements(a));
}

std::string readString(const qzArray* a)
{
    const qzChar* c = qzGetChars(a);
    return detail::utf16ToUtf8(std::u16string(c, c + qzGetNumberOfElements(a)));
}

const qzArray* cellAt(const qzArray* cell, std::size_t index) { return qzGetCell(cell, index); }

ArrayPtr duplicate(const qzArray* a) { return ArrayPtr(detail::duplicateArray(a)); }

std::size_t liveArrayCount() { return detail::ArrayRegistry::instance().liveCount(); }

void failMallocAfter(long n) { detail::setMallocBudget(n); }

} // namespace calvora
