// What a growing request asks of its split search: classification or
// regression. The task is decided once, when the request's criterion is
// made (makeSplitTask, CriterionDispatch.h); the code below it reaches the
// task's own class through withTask, never by testing which criterion is
// set.
#pragma once

#include <utility>

namespace zezirodatree {

template <class Y, class W> class ClassificationTask;
template <class Y, class W> class RegressionTask;

template <class Y, class W> struct SplitTaskVisitor {
    virtual ~SplitTaskVisitor() = default;
    virtual void visit(const ClassificationTask<Y, W>& task) = 0;
    virtual void visit(const RegressionTask<Y, W>& task) = 0;
};

template <class Y, class W> class SplitTask {
public:
    virtual ~SplitTask() = default;
    virtual void accept(SplitTaskVisitor<Y, W>& visitor) const = 0;
    // Whether the split search may call the criterion from several threads.
    virtual bool allowsParallelSearch() const = 0;
};

// Calls f with the task as its own class: f is a generic callable (or an
// overload set) that takes a ClassificationTask or a RegressionTask.
template <class Y, class W, class F> void withTask(const SplitTask<Y, W>& task, F&& f)
{
    struct Visitor final : SplitTaskVisitor<Y, W> {
        explicit Visitor(F& g) : f(g) {}
        void visit(const ClassificationTask<Y, W>& t) override { f(t); }
        void visit(const RegressionTask<Y, W>& t) override { f(t); }
        F& f;
    };
    Visitor v(f);
    task.accept(v);
}

} // namespace zezirodatree
