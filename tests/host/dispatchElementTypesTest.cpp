/*
 * Checks that dispatchElementTypes turns run-time class ids into compile-time types: the callable
 * gets one tag per id, in argument order, and the tag's nested type is float or double.
 */
#include "host/dispatchElementTypes.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

namespace {

using zezirodatree::dispatchElementTypes;

template <class T> std::string nameOf() { return std::is_same<T, float>::value ? "float" : "double"; }

TEST(DispatchElementTypes, EachClassChoosesItsTypeInItsPosition)
{
    struct Case {
        unsigned x, y, w;
        const char* chosen;
    };
    const unsigned d = qzDOUBLE_CLASS, s = qzSINGLE_CLASS;
    const Case cases[] = {
        {d, d, d, "double double double"}, {d, d, s, "double double float"}, {d, s, d, "double float double"},
        {d, s, s, "double float float"},   {s, d, d, "float double double"}, {s, d, s, "float double float"},
        {s, s, d, "float float double"},   {s, s, s, "float float float"},
    };
    for (const Case& c : cases) {
        // Only the tags' types matter, read through decltype; {d, s, d} must give "double float
        // double", so swapped positions would show.
        auto names = [](auto x, auto y, auto w) {
            return nameOf<typename decltype(x)::type>() + " " + nameOf<typename decltype(y)::type>() + " " +
                   nameOf<typename decltype(w)::type>();
        };
        EXPECT_EQ(dispatchElementTypes(names, c.x, c.y, c.w), c.chosen);
    }
}

TEST(DispatchElementTypes, CallsOnceWithoutAResult)
{
    int calls = 0;
    std::string chosen;
    // The lambda returns nothing, so its findings leave through captured references; the counter
    // would expose a second call that overwrote chosen with the same text.
    dispatchElementTypes(
        [&](auto x, auto t) {
            ++calls;
            chosen = nameOf<typename decltype(x)::type>() + " " + nameOf<typename decltype(t)::type>();
        },
        qzSINGLE_CLASS, qzDOUBLE_CLASS);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(chosen, "float double");
}

} // namespace
