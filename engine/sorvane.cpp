// Entry point of the sorvane module.
#include "engine/growFromHostInputs.h"

#include "calvora/qz.h"

extern "C" __attribute__((visibility("default"))) void kivFunction(int nlhs, qzArray* plhs[], int nrhs,
                                                                   const qzArray* prhs[])
{
    // With no paths argument given, the defaulted parameter applies, so the module grows with a
    // default-constructed GrowthPaths.
    zezirodatree::growFromHostInputs(nlhs, plhs, nrhs, prhs);
}
