// The host functions of a custom split criterion, scripted by the fuzzer's
// bytes: they compute a sound criterion for a number of calls, then may
// start to misbehave in one of the ways a user's function can.
#pragma once

#include "ByteReader.h"

#include "calvora/host_api.h"

#include <atomic>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

class HostFunctionScript {
public:
    enum Behaviour : unsigned {
        sound,            // Gini-like value of the class weights, in their class
        constant,         // a fixed value, perhaps NaN or infinite
        otherClass,       // a value in a class other than the weights'
        empty,            // an empty array of the weights' class
        wide,             // a 1 x 3 array: only the first element counts
        raises,           // raises a host error
        throwsStd,        // throws a std::exception that is no host error
        noResult,         // sets no result
        returnsArgument,  // hands back its own argument array
        destroysArgument, // destroys its argument array, then returns a value
        nBehaviours
    };

    struct Plan {
        unsigned soundCalls = 0; // calls answered soundly before `then` starts
        Behaviour then = sound;
        double value = 0;                    // for `constant`
        qzClassID wrongClass = qzCHAR_CLASS; // for `otherClass`
    };

    static constexpr const char* parentName = "ztFuzzParent";
    static constexpr const char* kidsName = "ztFuzzKids";
    static constexpr const char* errorIdentifier = "ztfuzz:HostFunctionFailed";
    static constexpr const char* exceptionText = "ztfuzz host function exception";

    static Plan decode(ByteReader& r)
    {
        Plan p;
        if (!r.chance(128)) return p; // often sound throughout
        p.soundCalls = r.below(40);
        p.then = static_cast<Behaviour>(r.below(nBehaviours));
        p.value = r.chance(128) ? ByteReader::special(r.byte()) : r.number();
        static const qzClassID classes[] = {qzCHAR_CLASS,  qzLOGICAL_CLASS, qzCELL_CLASS,
                                            qzINT32_CLASS, qzDOUBLE_CLASS,  qzSINGLE_CLASS};
        p.wrongClass = classes[r.below(6)];
        return p;
    }

    // Registers both functions (once per process).
    static void install()
    {
        calvora::registerFunction(parentName, [](int nlhs, qzArray* plhs[], int nrhs, const qzArray* const prhs[]) {
            run(state().parent, state().parentCalls, nlhs, plhs, nrhs, prhs);
        });
        calvora::registerFunction(kidsName, [](int nlhs, qzArray* plhs[], int nrhs, const qzArray* const prhs[]) {
            run(state().kids, state().kidsCalls, nlhs, plhs, nrhs, prhs);
        });
    }

    // The plans of the next call of the module.
    static void arm(const Plan& parent, const Plan& kids)
    {
        state().parent = parent;
        state().kids = kids;
        state().parentCalls = 0;
        state().kidsCalls = 0;
    }

    // Misbehaviour that is known to take the module down (double destruction).
    static bool isKnownAbort(const Plan& p) { return p.then == returnsArgument || p.then == destroysArgument; }
    // Misbehaviour that is known to give NaN trees rather than an error.
    static bool givesNonFinite(const Plan& p) { return p.then == constant && !std::isfinite(p.value); }

private:
    struct State {
        Plan parent, kids;
        std::atomic<unsigned> parentCalls{0}, kidsCalls{0};
    };

    static State& state()
    {
        static State s;
        return s;
    }

    static double soundValue(int nrhs, const qzArray* const prhs[])
    {
        double value = 0;
        for (int a = 0; a < nrhs; ++a) {
            const std::vector<double> p = calvora::readDoubles(prhs[a]);
            double total = 0, squares = 0;
            for (double v : p) total += v;
            for (double v : p) squares += v * v;
            value += total > 0 ? total - squares / total : 0.0;
        }
        return value;
    }

    static qzArray* scalarLike(const qzArray* like, double v)
    {
        const qzClassID c = like != nullptr ? qzGetClassID(like) : qzDOUBLE_CLASS;
        qzArray* a = qzCreateNumericMatrix(1, 1, c == qzSINGLE_CLASS ? qzSINGLE_CLASS : qzDOUBLE_CLASS, qzREAL);
        if (c == qzSINGLE_CLASS)
            *qzGetSingles(a) = static_cast<float>(v);
        else
            *qzGetDoubles(a) = v;
        return a;
    }

    static void run(const Plan& plan, std::atomic<unsigned>& calls, int nlhs, qzArray* plhs[], int nrhs,
                    const qzArray* const prhs[])
    {
        const qzArray* first = nrhs > 0 ? prhs[0] : nullptr;
        const unsigned call = calls++;
        const Behaviour b = call < plan.soundCalls ? sound : plan.then;
        if (nlhs < 1) return;
        switch (b) {
        case sound: plhs[0] = scalarLike(first, soundValue(nrhs, prhs)); return;
        case constant: plhs[0] = scalarLike(first, plan.value); return;
        case otherClass: {
            const qzClassID own = first != nullptr ? qzGetClassID(first) : qzDOUBLE_CLASS;
            qzClassID c = plan.wrongClass;
            if (c == own) c = own == qzDOUBLE_CLASS ? qzSINGLE_CLASS : qzDOUBLE_CLASS;
            if (c == qzCHAR_CLASS)
                plhs[0] = qzCreateString("x");
            else if (c == qzCELL_CLASS)
                plhs[0] = qzCreateCellMatrix(1, 1);
            else if (c == qzLOGICAL_CLASS)
                plhs[0] = qzCreateLogicalMatrix(1, 1);
            else
                plhs[0] = qzCreateNumericMatrix(1, 1, c, qzREAL);
            return;
        }
        case empty:
            plhs[0] = qzCreateNumericMatrix(0, 0, first != nullptr ? qzGetClassID(first) : qzDOUBLE_CLASS, qzREAL);
            return;
        case wide: {
            const qzClassID c = first != nullptr ? qzGetClassID(first) : qzDOUBLE_CLASS;
            qzArray* a = qzCreateNumericMatrix(1, 3, c, qzREAL);
            const double v = soundValue(nrhs, prhs);
            for (int i = 0; i < 3; ++i) {
                if (c == qzSINGLE_CLASS)
                    qzGetSingles(a)[i] = static_cast<float>(i == 0 ? v : plan.value);
                else
                    qzGetDoubles(a)[i] = i == 0 ? v : plan.value;
            }
            plhs[0] = a;
            return;
        }
        case raises: calvora::raiseError(errorIdentifier, "the scripted host function failed");
        case throwsStd: throw std::runtime_error(exceptionText);
        case noResult: return;
        case returnsArgument: plhs[0] = const_cast<qzArray*>(first); return;
        case destroysArgument: {
            qzArray* value = scalarLike(first, soundValue(nrhs, prhs));
            qzDestroyArray(const_cast<qzArray*>(first));
            plhs[0] = value;
            return;
        }
        case nBehaviours: break;
        }
    }
};

} // namespace fuzz
} // namespace zezirodatree
