// Runs one per-predictor pass over the selected predictors.
#pragma once

#include <tbb/parallel_for_each.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <vector>

namespace zezirodatree {

// In parallel, each pass runs in a task group of its own: the first exception
// of a task cancels the tasks of that pass that have not started and reaches
// the caller once the running ones end. Serially, the body runs in selection
// order on the calling thread.
template <class Body> void runPass(const std::vector<unsigned>& selection, const Body& body, bool parallel)
{
    if (selection.empty()) return;
    if (parallel) {
        tbb::task_group_context context(tbb::task_group_context::bound);
        tbb::parallel_for_each(selection.begin(), selection.end(), body, context);
    } else {
        std::for_each(selection.begin(), selection.end(), body);
    }
}

} // namespace zezirodatree
