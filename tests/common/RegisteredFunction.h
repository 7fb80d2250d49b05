// Host functions for the tests of the custom criterion: a registration that
// lasts as long as its object, and the Gini index of class weights.
#pragma once

#include "calvora/host_api.h"

#include <string>
#include <utility>
#include <vector>

namespace zt_test {

// Keeps the host function registered while it lives.
class RegisteredFunction {
public:
    RegisteredFunction(std::string name, calvora::HostFunction f) : name_(std::move(name))
    {
        calvora::registerFunction(name_, std::move(f));
    }
    ~RegisteredFunction() { calvora::unregisterFunction(name_); }
    RegisteredFunction(const RegisteredFunction&) = delete;
    RegisteredFunction& operator=(const RegisteredFunction&) = delete;

private:
    std::string name_;
};

// The Gini index of a vector of class weights, scaled by its total and taken
// in double, answered in the class of the weights: a parent function of the
// custom criterion.
inline void giniOfWeights(int /*nlhs*/, qzArray* plhs[], int /*nrhs*/, const qzArray* const prhs[])
{
    const std::vector<double> p = calvora::readDoubles(prhs[0]);
    double s = 0;
    for (double v : p) s = s + v;
    double q2 = 0;
    for (double v : p) q2 = q2 + (v / s) * (v / s);
    const double gini = (1 - q2) * s;
    plhs[0] = (calvora::classOf(prhs[0]) == qzSINGLE_CLASS ? calvora::makeSingleRow({static_cast<float>(gini)})
                                                           : calvora::makeDoubleScalar(gini))
                  .release();
}

} // namespace zt_test
