// The workspaces of the node splits of one growth, and the scratch of the
// per-predictor search tasks. A node takes a workspace for the
// length of its split and gives it back to its thread's stack of free ones,
// so that the nodes split one after another on a thread reuse the same few
// without a lock. A thread that waits inside one node's split may start
// another node's: that one takes another workspace from the stack.
#pragma once

#include "engine/SplitWorkspace.h"

#include <tbb/enumerable_thread_specific.h>

#include <memory>
#include <utility>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class SplitWorkspacePool {
public:
    using Workspace = SplitWorkspace<X, Y, W>;
    using Copies = typename IndexedColumn<X, Y, W>::Copies;

    // A workspace on loan; given back when the lease ends.
    class Lease {
    public:
        Lease(SplitWorkspacePool* pool, std::unique_ptr<Workspace> workspace)
            : pool_(pool), workspace_(std::move(workspace))
        {
        }
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease() { pool_->giveBack(std::move(workspace_)); }
        Workspace& operator*() const { return *workspace_; }
        Workspace* operator->() const { return workspace_.get(); }

    private:
        SplitWorkspacePool* pool_;
        std::unique_ptr<Workspace> workspace_;
    };

    // copyBytes: what the searches of large columns may take at once for
    // copies of their values.
    explicit SplitWorkspacePool(std::size_t copyBytes = 0) : copyBudget_(copyBytes) {}
    SplitWorkspacePool(const SplitWorkspacePool&) = delete;
    SplitWorkspacePool& operator=(const SplitWorkspacePool&) = delete;

    Lease acquire()
    {
        std::unique_ptr<Workspace> w;
        std::vector<std::unique_ptr<Workspace>>& free = free_.local();
        if (!free.empty()) {
            w = std::move(free.back());
            free.pop_back();
        }
        if (!w) w = std::make_unique<Workspace>();
        return Lease(this, std::move(w));
    }

    tbb::enumerable_thread_specific<Copies>& copies() { return copies_; }

    // Lets go of the threads' copies that are longer than any node ahead
    // needs (mostRows rows): grown for the large nodes near the root, they
    // would otherwise stay for the whole growth, a few megabytes a thread.
    // Not while any search runs.
    void trimCopies(std::size_t mostRows)
    {
        for (Copies& c : copies_)
            if (c.x.size() > mostRows) c = Copies();
    }
    CopyBudget& copyBudget() { return copyBudget_; }

private:
    void giveBack(std::unique_ptr<Workspace> w)
    {
        if (!w) return;
        w->trim();
        // A failed push frees the workspace; nothing leaks.
        try {
            free_.local().push_back(std::move(w));
        } catch (...) {
        }
    }

    tbb::enumerable_thread_specific<std::vector<std::unique_ptr<Workspace>>> free_;
    tbb::enumerable_thread_specific<Copies> copies_;
    CopyBudget copyBudget_;
};

} // namespace zezirodatree
