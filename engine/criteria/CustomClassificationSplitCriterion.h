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
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace zezirodatree {

// Every evaluation is a host call, so the search must stay on the host's
// thread (allowsParallelSearch is false). The host function gets the class
// weights as a K-by-1 array of B's class and must return a new array of that
// class whose first element is the value, a finite number; the argument
// arrays stay the criterion's.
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
        const std::vector<B>* args[1] = {&p};
        return callHost<ids::BadUserFunctionCall, ids::TypeMismatch, ids::BadUserFunctionResult>(parentFunction_, args,
                                                                                                 1);
    }

    B kids(const std::vector<B>& left, const std::vector<B>& right) const override
    {
        namespace ids = ::pontix::zeziroda::learning::treeutils::CustomClassificationSplitCriterion::kids;
        if (kidsFunction_.empty()) {
            const B l = this->parent(left);
            const B r = this->parent(right);
            return l + r;
        }
        const std::vector<B>* args[2] = {&left, &right};
        return callHost<ids::BadUserFunctionCall, ids::TypeMismatch, ids::BadUserFunctionResult>(kidsFunction_, args,
                                                                                                 2);
    }

    bool allowsParallelSearch() const override { return false; }

    const std::string& parentFunction() const { return parentFunction_; }
    const std::string& kidsFunction() const { return kidsFunction_; }

private:
    static constexpr int maxArguments = 2;

    // One call of the host function: the class-weight vectors go in as new
    // arrays, which are ours and destroyed right after the call, before the
    // outcome is looked at. Each array is destroyed once, also when the
    // function hands an argument back as its result.
    template <class BadUserFunctionCall, class TypeMismatch, class BadUserFunctionResult>
    static B callHost(const std::string& function, const std::vector<B>* const inputs[], int nInputs)
    {
        HostArray owned[maxArguments];
        qzArray* args[maxArguments] = {nullptr, nullptr};
        for (int i = 0; i < nInputs; ++i) {
            owned[i] = makeColumn(*inputs[i]);
            args[i] = owned[i].get();
        }
        qzArray* result[1] = {nullptr};
        HostArray error(kivCallCalvoraWithTrap(1, result, nInputs, args, function.c_str()));
        qzArray* const r = error ? nullptr : result[0];
        const bool returnedArgument = r != nullptr && std::find(args, args + nInputs, r) != args + nInputs;
        HostArray value(returnedArgument ? nullptr : r);
        bool argumentsIntact = true;
        for (int i = 0; i < nInputs; ++i) argumentsIntact = destroyArgument(std::move(owned[i])) && argumentsIntact;

        if (error) failedCall<BadUserFunctionCall>(std::move(error), function);
        if (returnedArgument) throwError(BadUserFunctionResult(function, "must return a new array, not its argument"));
        if (!argumentsIntact) throwError(BadUserFunctionResult(function, "must not destroy its argument"));
        return firstElement<TypeMismatch, BadUserFunctionResult>(std::move(value), function);
    }

    static HostArray makeColumn(const std::vector<B>& v)
    {
        HostArray a(qzCreateNumericMatrix(v.size(), 1, static_cast<qzClassID>(hostClassIdFor<B>()), qzREAL));
        if (!v.empty()) std::copy(v.begin(), v.end(), static_cast<B*>(qzGetData(a.get())));
        return a;
    }

    // False when the host no longer knows the array, because the function
    // destroyed it.
    static bool destroyArgument(HostArray a) noexcept
    {
        try {
            qzDestroyArray(a.release());
            return true;
        } catch (...) {
            return false;
        }
    }

    // The value of a host function: the first element of its result, which
    // must be an array of B's class with at least one element, and a finite
    // number, since gains and risks are differences of these values. The
    // result is destroyed once read, so that a long scan does not pile up
    // arrays.
    template <class TypeMismatch, class BadUserFunctionResult>
    static B firstElement(HostArray result, const std::string& function)
    {
        const qzArray* r = result.get();
        if (r == nullptr || qzGetClassID(r) != hostClassIdFor<B>() || qzGetNumberOfElements(r) == 0) {
            result.reset();
            throwError(TypeMismatch(function, hostTypeName<B>()));
        }
        const B v = *static_cast<const B*>(qzGetData(r));
        if (!std::isfinite(v)) {
            result.reset();
            const char* text = v != v ? "NaN" : (v > B(0) ? "Inf" : "-Inf");
            throwError(BadUserFunctionResult(function, std::string("must return a finite value, not ") + text));
        }
        return v;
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
