// Classification criterion computed by two host functions named by the user.
#pragma once

#include "engine/criteria/ClassificationSplitCriterion.h"
#include "host/HostArray.h"
#include "host/HostTypes.h"
#include "host/throwError.h"

#include "calvora/errors.h"
#include "calvora/io.h"
#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zezirodatree {

// Every evaluation is a host call, so the search must stay on the host's
// thread (allowsParallelSearch is false). The host function gets the class
// weights as a K-by-1 array of B's class and must return an array of that
// class whose first element is the value.
template <class A, class B> class CustomClassificationSplitCriterion : public ClassificationSplitCriterion<A, B> {
public:
    // An empty kids name makes kids the sum of the two parent values.
    CustomClassificationSplitCriterion(const std::string& parentFunction, const std::string& kidsFunction)
        : parentFunction_(parentFunction), kidsFunction_(kidsFunction)
    {
    }

    B parent(const std::vector<B>& p) const override
    {
        namespace ids = ::pontix::zeziroda::learning::treeutils::CustomClassificationSplitCriterion::parent;
        HostArray a = makeColumn(p);
        qzArray* result[1] = {nullptr};
        qzArray* args[1] = {a.get()};
        HostArray error(kivCallCalvoraWithTrap(1, result, 1, args, parentFunction_.c_str()));
        HostArray value(error ? nullptr : result[0]);
        a.reset();
        if (error) failedCall<ids::BadUserFunctionCall>(std::move(error), parentFunction_);
        return firstElement<ids::TypeMismatch>(std::move(value), parentFunction_);
    }

    B kids(const std::vector<B>& left, const std::vector<B>& right) const override
    {
        namespace ids = ::pontix::zeziroda::learning::treeutils::CustomClassificationSplitCriterion::kids;
        if (kidsFunction_.empty()) {
            const B l = this->parent(left);
            const B r = this->parent(right);
            return l + r;
        }
        HostArray a = makeColumn(left);
        HostArray b = makeColumn(right);
        qzArray* result[1] = {nullptr};
        qzArray* args[2] = {a.get(), b.get()};
        HostArray error(kivCallCalvoraWithTrap(1, result, 2, args, kidsFunction_.c_str()));
        HostArray value(error ? nullptr : result[0]);
        a.reset();
        b.reset();
        if (error) failedCall<ids::BadUserFunctionCall>(std::move(error), kidsFunction_);
        return firstElement<ids::TypeMismatch>(std::move(value), kidsFunction_);
    }

    bool allowsParallelSearch() const override { return false; }

    const std::string& parentFunction() const { return parentFunction_; }
    const std::string& kidsFunction() const { return kidsFunction_; }

private:
    static HostArray makeColumn(const std::vector<B>& v)
    {
        HostArray a(qzCreateNumericMatrix(v.size(), 1, static_cast<qzClassID>(hostClassIdFor<B>()), qzREAL));
        if (!v.empty()) std::copy(v.begin(), v.end(), static_cast<B*>(qzGetData(a.get())));
        return a;
    }

    // The value of a host function: the first element of its result, which
    // must be an array of B's class with at least one element. The result is
    // destroyed once read, so that a long scan does not pile up arrays.
    template <class TypeMismatch> static B firstElement(HostArray result, const std::string& function)
    {
        const qzArray* r = result.get();
        if (r == nullptr || qzGetClassID(r) != hostClassIdFor<B>() || qzGetNumberOfElements(r) == 0) {
            result.reset();
            throwError(TypeMismatch(function, hostTypeName<B>()));
        }
        return *static_cast<const B*>(qzGetData(r));
    }

    // The host function failed: print why, then let the host raise the
    // function's own error again.
    template <class BadUserFunctionCall>
    [[noreturn]] static void failedCall(HostArray error, const std::string& function)
    {
        {
            services::io::uout out;
            const BadUserFunctionCall id(function);
            out << fl::i18n::MessageCatalog::get_message(id, fl::i18n::QoLocale::global());
            out << "\n";
            qzArray* args[1] = {error.get()};
            kivCallCalvora(0, nullptr, 1, args, "throw");
        }
        // The host did not raise it; the result slot was never set, so end
        // the request with the call's own identifier.
        error.reset();
        throwError(BadUserFunctionCall(function));
    }

    std::string parentFunction_;
    std::string kidsFunction_;
};

} // namespace zezirodatree
