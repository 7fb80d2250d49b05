#include "TestSupport.h"

#include "calvora/host_api.h"
#include "calvora/qz.h"

#include <tbb/parallel_for.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using calvora::ArrayPtr;
using calvora_test::expectHostError;

namespace {

const char* const kInvalid = "calvora:array:InvalidArray";
const char* const kWrongClass = "calvora:array:WrongClass";
const char* const kOutOfRange = "calvora:array:IndexOutOfRange";

TEST(ArrayLifetime, CellOwnsWhatIsSetAndFreesWhatIsReplaced)
{
    const std::size_t start = calvora::liveArrayCount();
    qzArray* cell = qzCreateCellMatrix(1, 2);
    qzArray* first = qzCreateDoubleScalar(1);
    qzSetCell(cell, 0, first);
    qzSetCell(cell, 1, qzCreateString("kept"));
    EXPECT_EQ(calvora::liveArrayCount(), start + 3);
    EXPECT_EQ(qzGetCell(cell, 0), first);

    // Replacing an element destroys the old one.
    qzSetCell(cell, 0, qzCreateLogicalMatrix(1, 1));
    EXPECT_EQ(calvora::liveArrayCount(), start + 3);
    expectHostError([&] { qzGetClassID(first); }, kInvalid);

    // Clearing an element destroys it too.
    qzSetCell(cell, 0, nullptr);
    EXPECT_EQ(qzGetCell(cell, 0), nullptr);
    EXPECT_EQ(calvora::liveArrayCount(), start + 2);

    // Nested cells go with their owner.
    qzArray* inner = qzCreateCellMatrix(2, 1);
    qzSetCell(inner, 1, qzCreateDoubleScalar(3));
    qzSetCell(cell, 0, inner);
    EXPECT_EQ(calvora::liveArrayCount(), start + 4);
    qzDestroyArray(cell);
    EXPECT_EQ(calvora::liveArrayCount(), start);
    qzDestroyArray(nullptr); // ignored
}

TEST(ArrayLifetime, MisuseIsAHostError)
{
    const std::size_t start = calvora::liveArrayCount();
    {
        ArrayPtr cell(qzCreateCellMatrix(1, 2));
        ArrayPtr other(qzCreateCellMatrix(1, 1));
        qzArray* element = qzCreateDoubleScalar(2);
        qzSetCell(cell.get(), 0, element);
        ArrayPtr inner(qzCreateCellMatrix(1, 1));
        qzSetCell(cell.get(), 1, inner.get());
        qzArray* innerRaw = inner.release();

        struct Case {
            const char* what;
            std::function<void()> f;
            const char* identifier;
        };
        const Case cases[] = {
            {"destroy an element of a cell", [&] { qzDestroyArray(element); }, "calvora:array:OwnedElement"},
            {"set an element into another cell", [&] { qzSetCell(other.get(), 0, element); },
             "calvora:array:OwnedElement"},
            {"set it again into its own cell", [&] { qzSetCell(cell.get(), 0, element); },
             "calvora:array:OwnedElement"},
            {"cell into itself", [&] { qzSetCell(other.get(), 0, other.get()); }, "calvora:array:CellCycle"},
            {"cell into its own element", [&] { qzSetCell(innerRaw, 0, cell.get()); }, "calvora:array:CellCycle"},
            {"index past the end", [&] { qzSetCell(cell.get(), 2, nullptr); }, kOutOfRange},
            {"set into a non-cell", [&] { qzSetCell(element, 0, nullptr); }, kWrongClass},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            expectHostError(c.f, c.identifier);
        }
        // Nothing was changed by the failed operations.
        EXPECT_EQ(qzGetCell(cell.get(), 0), element);
        EXPECT_EQ(qzGetCell(other.get(), 0), nullptr);
        EXPECT_EQ(calvora::liveArrayCount(), start + 4);
    }
    EXPECT_EQ(calvora::liveArrayCount(), start);
}

TEST(ArrayLifetime, DestroyedOrUnknownPointersAreRejected)
{
    qzArray* a = qzCreateDoubleScalar(1);
    qzDestroyArray(a);
    expectHostError([&] { qzDestroyArray(a); }, kInvalid);
    expectHostError([&] { qzGetM(a); }, kInvalid);

    alignas(16) static unsigned char notAnArray[64];
    const qzArray* bogus = reinterpret_cast<const qzArray*>(notAnArray);
    expectHostError([&] { qzGetNumberOfElements(bogus); }, kInvalid);
    expectHostError([&] { qzGetData(bogus); }, kInvalid);
    expectHostError([&] { bogus->get_dimensions(); }, kInvalid);
    expectHostError([&] { qzGetClassID(nullptr); }, kInvalid);
}

TEST(ArrayLifetime, ConcurrentCreationAndDestructionKeepCount)
{
    const std::size_t start = calvora::liveArrayCount();
    tbb::parallel_for(0, 2000, [](int i) {
        ArrayPtr cell(qzCreateCellMatrix(1, 1));
        qzSetCell(cell.get(), 0, qzCreateDoubleScalar(i));
        EXPECT_EQ(qzGetScalar(qzGetCell(cell.get(), 0)), i);
    });
    EXPECT_EQ(calvora::liveArrayCount(), start);
}

TEST(ArrayAccessors, WrongUseIsAHostError)
{
    ArrayPtr d = calvora::makeDoubleRow({1, 2});
    ArrayPtr s = calvora::makeSingleRow({1});
    ArrayPtr empty = calvora::makeEmptyDouble();
    ArrayPtr cell = calvora::makeCell(1, 1, {});
    ArrayPtr text = calvora::makeString("abc");
    fl::i18n::codecvt_ustring_to_string conv("", true);

    struct Case {
        const char* what;
        std::function<void()> f;
        const char* identifier;
    };
    const Case cases[] = {
        {"doubles of a single", [&] { qzGetDoubles(s.get()); }, kWrongClass},
        {"singles of a double", [&] { qzGetSingles(d.get()); }, kWrongClass},
        {"logicals of a double", [&] { qzGetLogicals(d.get()); }, kWrongClass},
        {"chars of a double", [&] { qzGetChars(d.get()); }, kWrongClass},
        {"data of a cell", [&] { qzGetData(cell.get()); }, kWrongClass},
        {"cell element of a double", [&] { qzGetCell(d.get(), 0); }, kWrongClass},
        {"cell index past the end", [&] { qzGetCell(cell.get(), 1); }, kOutOfRange},
        {"cellAt past the end", [&] { calvora::cellAt(cell.get(), 5); }, kOutOfRange},
        {"text of a double", [&] { matrix::get_string(d.get(), conv); }, kWrongClass},
        {"readString of a double", [&] { calvora::readString(d.get()); }, kWrongClass},
        {"readSingles of a double", [&] { calvora::readSingles(d.get()); }, kWrongClass},
        {"readDoubles of a char", [&] { calvora::readDoubles(text.get()); }, kWrongClass},
        {"scalar of an empty array", [&] { qzGetScalar(empty.get()); }, "calvora:array:Empty"},
        {"scalar of a cell", [&] { qzGetScalar(cell.get()); }, kWrongClass},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expectHostError(c.f, c.identifier);
    }
}

TEST(ArrayShape, DimensionsColumnsAndZeroedData)
{
    const std::size_t dims3[] = {2, 3, 4};
    ArrayPtr a(qzCreateNumericArray(3, dims3, qzINT32_CLASS, qzREAL));
    EXPECT_EQ(qzGetM(a.get()), 2u);
    EXPECT_EQ(qzGetN(a.get()), 12u);
    EXPECT_EQ(qzGetNumberOfElements(a.get()), 24u);
    EXPECT_EQ(qzGetNumberOfDimensions(a.get()), 3u);
    EXPECT_EQ(qzGetElementSize(a.get()), 4u);
    EXPECT_TRUE(qzIsNumeric(a.get()));
    const std::int32_t* v = static_cast<const std::int32_t*>(qzGetData(a.get()));
    for (int i = 0; i < 24; ++i) EXPECT_EQ(v[i], 0);

    // Fewer than two dimensions still give two; an empty array has no data.
    const std::size_t dims1[] = {5};
    ArrayPtr column(qzCreateNumericArray(1, dims1, qzDOUBLE_CLASS, qzREAL));
    EXPECT_EQ(calvora::dimensionsOf(column.get()), (std::vector<std::size_t>{5, 1}));
    ArrayPtr chars(qzCreateCharArray(0, nullptr));
    EXPECT_EQ(calvora::dimensionsOf(chars.get()), (std::vector<std::size_t>{0, 0}));
    EXPECT_TRUE(qzIsEmpty(chars.get()));
    EXPECT_EQ(qzGetData(chars.get()), nullptr);
    ArrayPtr wide(qzCreateNumericMatrix(0, 7, qzSINGLE_CLASS, qzREAL));
    EXPECT_EQ(qzGetN(wide.get()), 7u);
    EXPECT_TRUE(qzIsEmpty(wide.get()));
    EXPECT_FALSE(qzIsNumeric(calvora::makeLogicalRow({true}).get()));
}

TEST(ArrayShape, ScalarOfEveryElementClass)
{
    ArrayPtr i8(qzCreateNumericMatrix(1, 1, qzINT8_CLASS, qzREAL));
    *static_cast<std::int8_t*>(qzGetData(i8.get())) = -3;
    ArrayPtr u64(qzCreateNumericMatrix(1, 1, qzUINT64_CLASS, qzREAL));
    *static_cast<std::uint64_t*>(qzGetData(u64.get())) = 1ull << 40;
    EXPECT_EQ(qzGetScalar(i8.get()), -3.0);
    EXPECT_EQ(qzGetScalar(u64.get()), std::ldexp(1.0, 40));
    EXPECT_EQ(qzGetScalar(calvora::makeSingleRow({2.5f, 9}).get()), 2.5);
    EXPECT_EQ(qzGetScalar(calvora::makeLogicalRow({true, false}).get()), 1.0);
    EXPECT_EQ(qzGetScalar(calvora::makeString("A").get()), 65.0);
}

TEST(ArrayCreation, FailuresRaiseTheHostErrors)
{
    const std::size_t start = calvora::liveArrayCount();
    const std::size_t huge = std::numeric_limits<std::size_t>::max() / 2;
    const std::size_t dims[] = {huge, 3, 2};
    expectHostError([&] { qzCreateNumericMatrix(huge, 4, qzDOUBLE_CLASS, qzREAL); }, "calvora:nomem");
    expectHostError([&] { qzCreateNumericArray(3, dims, qzUINT8_CLASS, qzREAL); }, "calvora:nomem");
    expectHostError([&] { qzCreateCellMatrix(huge, huge); }, "calvora:nomem");
    expectHostError([&] { qzCreateNumericMatrix(1, 1, qzCELL_CLASS, qzREAL); }, "calvora:array:BadClass");
    expectHostError([&] { qzCreateNumericMatrix(1, 1, qzDOUBLE_CLASS, qzCOMPLEX); }, "calvora:array:Complex");
    expectHostError([&] { calvora::makeDoubleMatrix(2, 2, {1, 2, 3}); }, "calvora:array:SizeMismatch");
    expectHostError(
        [&] {
            std::vector<ArrayPtr> three;
            for (int i = 0; i < 3; ++i) three.push_back(calvora::makeDoubleScalar(i));
            calvora::makeCell(1, 2, std::move(three));
        },
        "calvora:array:SizeMismatch");
    EXPECT_EQ(calvora::liveArrayCount(), start);
    // Fewer elements than cells leave the rest unset.
    std::vector<ArrayPtr> one;
    one.push_back(calvora::makeDoubleScalar(1));
    ArrayPtr cell = calvora::makeCell(2, 2, std::move(one));
    EXPECT_NE(qzGetCell(cell.get(), 0), nullptr);
    EXPECT_EQ(qzGetCell(cell.get(), 3), nullptr);
}

TEST(HostMemory, MallocFailsWhenTold)
{
    calvora::failMallocAfter(2);
    void* a = qzMallocEx(16);
    void* b = qzMallocEx(16);
    void* c = qzMallocEx(16);
    calvora::failMallocAfter(-1);
    void* d = qzMallocEx(16);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(c, nullptr);
    EXPECT_NE(d, nullptr);
    qzFreeEx(a);
    qzFreeEx(b);
    qzFreeEx(d);
}

TEST(ArrayProperty, CopyOfTheValueOrNull)
{
    const std::size_t start = calvora::liveArrayCount();
    {
        std::vector<std::pair<std::string, ArrayPtr>> props;
        props.emplace_back("StreamID", calvora::makeDoubleScalar(42));
        props.emplace_back("Name", calvora::makeString("s"));
        ArrayPtr object = calvora::makeObject(std::move(props));
        EXPECT_EQ(qzGetClassID(object.get()), qzOBJECT_CLASS);
        EXPECT_EQ(object->get_class_id(), qzOBJECT_CLASS);
        EXPECT_EQ(calvora::liveArrayCount(), start + 3);

        ArrayPtr first(qzGetProperty(object.get(), 0, "StreamID"));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(calvora::readDoubles(first.get()), (std::vector<double>{42}));
        // A new array each time: changing or freeing it leaves the object alone.
        qzGetDoubles(first.get())[0] = 1;
        first.reset();
        ArrayPtr second(qzGetProperty(object.get(), 0, "StreamID"));
        EXPECT_EQ(calvora::readDoubles(second.get()), (std::vector<double>{42}));

        EXPECT_EQ(qzGetProperty(object.get(), 0, "Missing"), nullptr);
        ArrayPtr notObject = calvora::makeDoubleScalar(1);
        EXPECT_EQ(qzGetProperty(notObject.get(), 0, "StreamID"), nullptr);
        expectHostError([&] { qzGetProperty(object.get(), 1, "StreamID"); }, kOutOfRange);
    }
    EXPECT_EQ(calvora::liveArrayCount(), start);
}

TEST(ArrayHelpers, BuildReadAndDuplicate)
{
    const std::size_t start = calvora::liveArrayCount();
    {
        std::vector<ArrayPtr> inner;
        inner.push_back(calvora::makeDoubleColumn({1, 2}));
        inner.push_back(nullptr);
        std::vector<ArrayPtr> outer;
        outer.push_back(calvora::makeCell(1, 2, std::move(inner)));
        outer.push_back(calvora::makeString("x"));
        ArrayPtr cell = calvora::makeCell(2, 1, std::move(outer));

        ArrayPtr copy = calvora::duplicate(cell.get());
        EXPECT_EQ(calvora::liveArrayCount(), start + 8);
        const qzArray* copiedColumn = calvora::cellAt(calvora::cellAt(copy.get(), 0), 0);
        EXPECT_NE(copiedColumn, calvora::cellAt(calvora::cellAt(cell.get(), 0), 0));
        EXPECT_EQ(calvora::cellAt(calvora::cellAt(copy.get(), 0), 1), nullptr);
        qzGetDoubles(copiedColumn)[0] = 9;
        EXPECT_EQ(calvora::readDoubles(calvora::cellAt(calvora::cellAt(cell.get(), 0), 0)),
                  (std::vector<double>{1, 2}));
        EXPECT_EQ(calvora::readString(calvora::cellAt(copy.get(), 1)), "x");
    }
    EXPECT_EQ(calvora::liveArrayCount(), start);

    EXPECT_EQ(calvora::readDoubles(calvora::makeSingleMatrix(1, 2, {0.5f, -1}).get()), (std::vector<double>{0.5, -1}));
    EXPECT_EQ(calvora::readDoubles(calvora::makeLogicalRow({true, false}).get()), (std::vector<double>{1, 0}));
    EXPECT_EQ(calvora::readLogicals(calvora::makeLogicalMatrix(1, 2, {false, true}).get()),
              (std::vector<bool>{false, true}));
    EXPECT_EQ(calvora::dimensionsOf(calvora::makeDoubleRow({}).get()), (std::vector<std::size_t>{0, 0}));
    EXPECT_EQ(calvora::dimensionsOf(calvora::makeString("").get()), (std::vector<std::size_t>{0, 0}));
    // UTF-8 in, UTF-16 inside (a surrogate pair for the last one), UTF-8 out.
    ArrayPtr text = calvora::makeString("Gr\xC3\xBC\xC3\x9F"
                                        "e \xF0\x9F\x98\x80");
    EXPECT_EQ(qzGetNumberOfElements(text.get()), 8u);
    EXPECT_EQ(qzGetChars(text.get())[2], u'\u00FC');
    EXPECT_EQ(calvora::readString(text.get()), "Gr\xC3\xBC\xC3\x9F"
                                               "e \xF0\x9F\x98\x80");
}

TEST(HostNumbers, NaNAndInfinity)
{
    EXPECT_TRUE(qzIsNaN(qzGetNaN()));
    EXPECT_FALSE(qzIsNaN(qzGetInf()));
    EXPECT_TRUE(qzIsInf(-qzGetInf()));
    EXPECT_FALSE(qzIsInf(qzGetNaN()));
}

} // namespace
