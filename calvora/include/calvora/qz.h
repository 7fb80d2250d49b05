// Host arrays of the Calvora stand-in.
//
// Arrays are column-major. Every operation checks the array it is given:
// an unknown or already destroyed pointer, a wrong class for a typed accessor
// or an index out of range raises a host error (calvora::HostError), never
// undefined behaviour. Creations never return null; they raise the host's
// out-of-memory error instead. qzMallocEx is the one exception: it returns
// null when the block cannot be served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#define CALVORA_API __attribute__((visibility("default")))

enum qzClassID : unsigned {
    qzUNKNOWN_CLASS = 0,
    qzCELL_CLASS = 1,
    qzSTRUCT_CLASS = 2,
    qzLOGICAL_CLASS = 3,
    qzCHAR_CLASS = 4,
    qzVOID_CLASS = 5,
    qzDOUBLE_CLASS = 6,
    qzSINGLE_CLASS = 7,
    qzINT8_CLASS = 8,
    qzUINT8_CLASS = 9,
    qzINT16_CLASS = 10,
    qzUINT16_CLASS = 11,
    qzINT32_CLASS = 12,
    qzUINT32_CLASS = 13,
    qzINT64_CLASS = 14,
    qzUINT64_CLASS = 15,
    qzFUNCTION_CLASS = 16,
    // Ids above 16 are not kept in the array header; they come from
    // qzArray_tag::_get_class_id_non_trivial().
    qzOBJECT_CLASS = 18,
    qzERROR_CLASS = 19
};

enum qzComplexity : unsigned { qzREAL = 0, qzCOMPLEX = 1 };

typedef bool qzLogical;
typedef char16_t qzChar;

namespace fl { namespace i18n {
template <class To, class From> class converter;
}} // namespace fl::i18n

struct CALVORA_API qzArray_tag {
    // Dimension list; element 0 is the number of rows. Always at least two
    // entries.
    const std::vector<std::size_t>& get_dimensions() const;

    qzClassID get_class_id() const
    {
        return headerClass_ <= 16 ? static_cast<qzClassID>(headerClass_) : _get_class_id_non_trivial();
    }
    qzClassID _get_class_id_non_trivial() const;

    // Not copyable: arrays live on the host's heap and are handled by pointer.
    qzArray_tag(const qzArray_tag&) = delete;
    qzArray_tag& operator=(const qzArray_tag&) = delete;

protected:
    qzArray_tag() = default;
    ~qzArray_tag() = default;
    unsigned headerClass_ = 0;
};
typedef qzArray_tag qzArray;

// Class, shape and data.
CALVORA_API qzClassID qzGetClassID(const qzArray* a);
CALVORA_API std::size_t qzGetM(const qzArray* a);
// Columns: the product of every dimension after the first.
CALVORA_API std::size_t qzGetN(const qzArray* a);
CALVORA_API std::size_t qzGetNumberOfElements(const qzArray* a);
CALVORA_API std::size_t qzGetNumberOfDimensions(const qzArray* a);
CALVORA_API std::size_t qzGetElementSize(const qzArray* a);
CALVORA_API bool qzIsEmpty(const qzArray* a);
CALVORA_API bool qzIsNumeric(const qzArray* a);
// Element data of a numeric, logical or char array (null when it has no
// elements); any other class raises a host error.
CALVORA_API void* qzGetData(const qzArray* a);
CALVORA_API double* qzGetDoubles(const qzArray* a);     // double arrays only
CALVORA_API float* qzGetSingles(const qzArray* a);      // single arrays only
CALVORA_API qzLogical* qzGetLogicals(const qzArray* a); // logical arrays only
CALVORA_API qzChar* qzGetChars(const qzArray* a);       // char arrays only
// First element as a double; the array must be numeric, logical or char and
// not empty.
CALVORA_API double qzGetScalar(const qzArray* a);

// A new array holding the value of property `name` of element `index` of an
// object array, or null when the array is no object or has no such property.
CALVORA_API qzArray* qzGetProperty(const qzArray* a, std::size_t index, const char* name);

// Creation. Numeric classes: double, single, the integer classes.
CALVORA_API qzArray* qzCreateNumericMatrix(std::size_t m, std::size_t n, qzClassID classId, qzComplexity complexity);
CALVORA_API qzArray* qzCreateNumericArray(std::size_t ndim, const std::size_t* dims, qzClassID classId,
                                          qzComplexity complexity);
CALVORA_API qzArray* qzCreateLogicalMatrix(std::size_t m, std::size_t n);
CALVORA_API qzArray* qzCreateCellMatrix(std::size_t m, std::size_t n);
// ndim 0 (dims ignored) gives a 0 x 0 char array.
CALVORA_API qzArray* qzCreateCharArray(std::size_t ndim, const std::size_t* dims);
CALVORA_API qzArray* qzCreateString(const char* utf8);
CALVORA_API qzArray* qzCreateDoubleScalar(double value);

// Cells. qzSetCell hands `value` to the cell, which owns it from then on and
// destroys whatever the element held before; `value` may be null. An array
// that already belongs to a cell cannot be set into another one.
CALVORA_API void qzSetCell(qzArray* cell, std::size_t index, qzArray* value);
// Borrowed pointer to element `index` of a cell array, null when unset.
CALVORA_API qzArray* qzGetCell(const qzArray* cell, std::size_t index);

// Destroys a free-standing array and everything it owns; null is ignored.
CALVORA_API void qzDestroyArray(qzArray* a);

CALVORA_API double qzGetNaN();
CALVORA_API double qzGetInf();
CALVORA_API bool qzIsNaN(double value);
CALVORA_API bool qzIsInf(double value);

// Host memory; returns null when the block cannot be served.
CALVORA_API void* qzMallocEx(unsigned bytes);
CALVORA_API void qzFreeEx(void* block);

namespace matrix {
// Text of a char array, through the converter (wide host characters to a
// narrow string). Any other class raises a host error.
CALVORA_API std::string get_string(const qzArray* a, fl::i18n::converter<char, wchar_t>& conv);
} // namespace matrix
