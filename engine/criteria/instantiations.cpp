// Explicit instances of what serves one element type (those on two, one
// combination a file, are made from instances.cpp.in), so that each one
// compiles in every element type it serves.
#include "engine/criteria/AverageCostCorrection.h"
#include "engine/criteria/ClassIndex.h"
#include "engine/criteria/ClassifError.h"
#include "engine/criteria/ClassificationIndexedMatchedProbability.h"
#include "engine/criteria/ClassificationSplitCriterion.h"
#include "engine/criteria/ClassificationSplitCriterionEvaluator.h"
#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/Cost.h"
#include "engine/criteria/CustomClassificationSplitCriterion.h"
#include "engine/criteria/Deviance.h"
#include "engine/criteria/Gini.h"
#include "engine/criteria/IndexedClassCounter.h"
#include "engine/criteria/IndexedClassWeightAccumulator.h"
#include "engine/criteria/IndexedWeightSum.h"
#include "engine/criteria/IndexedWeightedSquaredDeviation.h"
#include "engine/criteria/IndexedWeightedSum.h"
#include "engine/criteria/MSE.h"
#include "engine/criteria/NominalRowPartitioner.h"
#include "engine/criteria/RegressionIndexedMatchedProbability.h"
#include "engine/criteria/RegressionSplitCriterion.h"
#include "engine/criteria/RegressionSplitCriterionEvaluator.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/SplitCriteriaFactory.h"
#include "engine/criteria/Twoing.h"
#include "engine/criteria/normalizeInPlace.h"

#include <string>

namespace zezirodatree {


#undef ZT_CRITERIA_INSTANCES

// Class counts through unit weights: only adding rows is served.
template IndexedClassWeightAccumulator<float, unsigned>::IndexedClassWeightAccumulator(unsigned, const float*,
                                                                                       const unsigned*);
// Members are named one by one because an instance of the whole class would compile its other
// members for unsigned weights too. A member without a line of its own is not checked here for
// that weight type.
template void IndexedClassWeightAccumulator<float, unsigned>::operator()(unsigned);
// Instantiating the constructor does not bring in the call operator, so double needs both lines,
// as float does.
template IndexedClassWeightAccumulator<double, unsigned>::IndexedClassWeightAccumulator(unsigned, const double*,
                                                                                        const unsigned*);
template void IndexedClassWeightAccumulator<double, unsigned>::operator()(unsigned);

// A whole-class instance compiles each member defined in the header, even one that nothing calls.
// The one parameter is the weight type: RegressionTask passes weights and rows here, never the
// responses.
template class RegressionIndexedMatchedProbability<float>;
template class RegressionIndexedMatchedProbability<double>;
template struct IndexedClassCounter<float>;
template struct IndexedClassCounter<double>;
template struct IndexedWeightSum<float>;
template struct IndexedWeightSum<double>;
// The argument fixes the vector's allocator as the standard one, so a ScalableVector would use a
// different instance. For {1, 3} the call returns 4 and leaves {0.25, 0.75}; an empty vector
// returns 0.
template float normalizeInPlace<float>(std::vector<float>&);
template double normalizeInPlace<double>(std::vector<double>&);
// A function template's instance covers just the signature written, so each element type is
// spelled out.
template unsigned classOf<float>(float);
template unsigned classOf<double>(double);
template struct NominalRowPartitioner<float>;
template struct NominalRowPartitioner<double>;

} // namespace zezirodatree
