// The trace of one column's search at one node, kept by the search's phase:
// what the column's making prints, its division, and its split search (the
// head: the parent criterion, the candidates and the class totals; the body:
// the scored candidates and the nominal methods' lines). The node prints the
// texts of all its columns phase by phase (TreeNode); a column used on its
// own prints them itself at the end of each step (direct mode).
#pragma once

#include "host/TraceCapture.h"

#include <cstdarg>
#include <string>

namespace zezirodatree {

class ColumnTrace {
public:
    enum Phase { making, division, head, body, nPhases };

    // Whether the texts wait for the node to print them.
    void setKept(bool kept) { kept_ = kept; }
    bool kept() const { return kept_; }

    void print(Phase phase, const char* format, ...) __attribute__((format(printf, 3, 4)))
    {
        va_list args;
        va_start(args, format);
        vappendf(texts_[phase], format, args);
        va_end(args);
    }

    // The text of one phase; lines of code that prints through tracef go to
    // it while `capture` lives (TraceCapture capture(trace.text(phase))).
    std::string* text(Phase phase) { return &texts_[phase]; }
    const std::string& text(Phase phase) const { return texts_[phase]; }

    // In direct mode, prints what the step wrote, phase by phase, at once.
    void endStep()
    {
        if (kept_) return;
        for (std::string& t : texts_) {
            if (!t.empty()) tracef("%s", t.c_str());
            t.clear();
        }
    }

    void clear()
    {
        for (std::string& t : texts_) t.clear();
    }

private:
    bool kept_ = false;
    std::string texts_[nPhases];
};

} // namespace zezirodatree
