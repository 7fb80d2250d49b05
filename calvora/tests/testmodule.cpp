// A small extension module that exercises the host the way the real modules
// do: it creates arrays it never frees, raises errors (also from worker
// threads), calls host functions and polls the interrupt state. The first
// input names what to do.
#include "calvora/interrupt.h"
#include "calvora/kiv.h"
#include "calvora/qz.h"
#include "calvora/treeutils_ids.h"
#include "host/HostString.h"
#include "host/throwError.h"

#include <tbb/parallel_for_each.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

namespace ids = pontix::zeziroda::learning::treeutils;
using zezirodatree::throwError;

namespace {

// Arrays left behind on purpose: a matrix, and a cell holding two arrays.
void litter()
{
    qzCreateNumericMatrix(3, 4, qzDOUBLE_CLASS, qzREAL);
    qzArray* cell = qzCreateCellMatrix(1, 2);
    qzSetCell(cell, 0, qzCreateString("left behind"));
    qzSetCell(cell, 1, qzCreateLogicalMatrix(2, 2));
}

std::vector<int> items(int n)
{
    std::vector<int> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = i;
    return v;
}

int intInput(int nrhs, const qzArray* prhs[], int k, int fallback)
{
    return nrhs > k ? static_cast<int>(qzGetScalar(prhs[k])) : fallback;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void kivFunction(int nlhs, qzArray* plhs[], int nrhs,
                                                                   const qzArray* prhs[])
{
    const std::string command = zezirodatree::hostStringToStdString(prhs[0]);

    if (command == "litter") {
        // Returns a 1 x 1 double with value 7 and leaves other arrays behind.
        litter();
        plhs[0] = qzCreateDoubleScalar(7);
        if (nlhs > 1) plhs[1] = qzCreateCellMatrix(1, 1);
    } else if (command == "litterThenFail") {
        litter();
        plhs[0] = qzCreateDoubleScalar(1);
        throwError(ids::sorvane::BadRowIndex(5, 3));
    } else if (command == "parallelFail") {
        // Every worker leaves an array; item 37 raises.
        const std::vector<int> work = items(64);
        tbb::parallel_for_each(work.begin(), work.end(), [](int i) {
            qzCreateNumericMatrix(1, 2, qzSINGLE_CLASS, qzREAL);
            if (i == 37) throwError(ids::keldup::BadTreeArrays("cutPoint", 37, "the cut point is not a number"));
        });
        plhs[0] = qzCreateDoubleScalar(0);
    } else if (command == "parallelLitter") {
        const std::vector<int> work = items(64);
        tbb::parallel_for_each(work.begin(), work.end(), [](int) { litter(); });
        plhs[0] = qzCreateDoubleScalar(64);
    } else if (command == "poll") {
        // Polls once per item from worker threads; input 2 is the item count.
        const std::vector<int> work = items(intInput(nrhs, prhs, 1, 100));
        std::atomic<int> done{0};
        tbb::parallel_for_each(work.begin(), work.end(), [&done](int) {
            utInterruptState::ThrowIfInterruptPending();
            ++done;
        });
        plhs[0] = qzCreateDoubleScalar(done.load());
    } else if (command == "callHost") {
        // Calls the host function named by input 2 with the remaining inputs
        // and returns its nlhs results; the arguments it builds are dropped.
        const std::string name = zezirodatree::hostStringToStdString(prhs[1]);
        std::vector<qzArray*> args;
        for (int k = 2; k < nrhs; ++k) {
            qzArray* copy = qzCreateNumericMatrix(1, 1, qzDOUBLE_CLASS, qzREAL);
            *qzGetDoubles(copy) = qzGetScalar(prhs[k]);
            args.push_back(copy);
        }
        kivCallCalvora(nlhs, plhs, static_cast<int>(args.size()), args.data(), name.c_str());
    } else if (command == "trapAndRethrow") {
        // As the custom criterion does: trap the failure, print, raise it again.
        const std::string name = zezirodatree::hostStringToStdString(prhs[1]);
        qzArray* arg = qzCreateDoubleScalar(1);
        qzArray* result = nullptr;
        qzArray* error = kivCallCalvoraWithTrap(1, &result, 1, &arg, name.c_str());
        if (error != nullptr) {
            kivPrintf("trapped %s\n", name.c_str());
            kivCallCalvora(0, nullptr, 1, &error, "throw");
        }
        plhs[0] = result;
    } else if (command == "badAlloc") {
        litter();
        throw std::bad_alloc();
    } else if (command == "stdException") {
        throw std::runtime_error("module gave up");
    } else if (command == "returnInput") {
        plhs[0] = const_cast<qzArray*>(prhs[0]);
    } else if (command == "returnCellElement") {
        qzArray* cell = qzCreateCellMatrix(1, 1);
        qzArray* inner = qzCreateDoubleScalar(2);
        qzSetCell(cell, 0, inner);
        plhs[0] = inner;
    } else if (command == "print") {
        kivPrintf("%s=%i ", "n", nrhs);
        kivPrintf("%g\n", 0.5);
    } else {
        throwError(ids::SplitCriteriaFactory::make::BadCriterion());
    }
}
