// The element-type mixes the split-search tests run in: every element type in
// every position at least once, with readable test names.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace zt_test {

template <class X_, class Y_, class W_> struct Types {
    using X = X_;
    using Y = Y_;
    using W = W_;
};

using ColumnTypes = ::testing::Types<Types<float, float, float>, Types<float, double, double>,
                                     Types<double, float, double>, Types<double, double, float>>;

struct TypeNames {
    template <class T> static std::string GetName(int)
    {
        return std::string(name(typename T::X())) + "_" + name(typename T::Y()) + "_" + name(typename T::W());
    }
    static const char* name(float) { return "float"; }
    static const char* name(double) { return "double"; }
};

} // namespace zt_test
