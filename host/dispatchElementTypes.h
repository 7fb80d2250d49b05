// Choice of a template instance from the host classes of a module's inputs.
#pragma once

#include "host/Assert.h"

#include "calvora/qz.h"

namespace zezirodatree {

// Names an element type in a call, so that a generic lambda can take it as
// `auto` and get the type back with `typename decltype(tag)::type`.
template <class T> struct ElementType {
    using type = T;
};

namespace detail {

template <class... Chosen, class F> decltype(auto) callWithElementTypes(F& f) { return f(ElementType<Chosen>{}...); }

template <class... Chosen, class F, class... Rest>
decltype(auto) callWithElementTypes(F& f, unsigned classId, Rest... rest)
{
    ZT_ASSERT(classId == qzDOUBLE_CLASS || classId == qzSINGLE_CLASS);
    if (classId == qzDOUBLE_CLASS) return callWithElementTypes<Chosen..., double>(f, rest...);
    return callWithElementTypes<Chosen..., float>(f, rest...);
}

} // namespace detail

// Calls f(ElementType<T1>{}, ..., ElementType<Tn>{}), Ti being double when
// classIds[i] is the double class and float when it is the single class, and
// returns what f returns. Every combination of the two types is instantiated.
// The module checks the classes first and raises its own error for any other
// class.
template <class F, class... ClassIds> decltype(auto) dispatchElementTypes(F&& f, ClassIds... classIds)
{
    return detail::callWithElementTypes<>(f, static_cast<unsigned>(classIds)...);
}

} // namespace zezirodatree
