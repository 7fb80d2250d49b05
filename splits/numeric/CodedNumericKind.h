// A numeric predictor coded by the rank of its values (few distinct values):
// its column holds the node's present rows in node order, and its search
// adds up, value by value, what the rows weigh (ValueHistogram), then walks
// the values in order (ValueWalk) with the task's evaluator fed the sums of
// each group of values. The divisions, their positions, the cut points and
// the best split are those the row walk finds on the same rows; only the
// order in which sums are added differs. Included by IndexedColumn.h, after
// the column's class.
#pragma once

#include "engine/criteria/ClassificationTask.h"
#include "engine/criteria/RegressionTask.h"
#include "engine/criteria/SplitSide.h"
#include "host/TraceCapture.h"
#include "host/forEachBlock.h"
#include "splits/numeric/CodedColumnKind.h"
#include "splits/numeric/ColumnKind.h"
#include "splits/numeric/ColumnTrace.h"
#include "splits/numeric/ValueHistogram.h"
#include "splits/numeric/ValueScan.h"
#include "splits/numeric/ValueWalk.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace zezirodatree {

template <class X, class Y, class W> class CodedNumericKind final : public CodedColumnKind<X, Y, W> {
public:
    using Column = IndexedColumn<X, Y, W>;
    using Kind = ColumnKind<X, Y, W>;
    using Coded = CodedColumnKind<X, Y, W>;
    using PresentSides = typename Kind::PresentSides;
    using Walk = ValueWalk<X, Y, W>;
    using Division = typename Walk::Division;

    void startNode() override
    {
        Coded::startNode();
        divisionCodes_.clear();
    }

    void divide(Column& c) override
    {
        if (!c.divisions_.empty()) return;
        this->fillHistogram(c, false);
        divisionCodes_.clear();
        Walk walk(this->histogram_, this->codes_.levels, c.minLeaf_, groups_);
        auto join = [](std::size_t) {};
        auto keep = [this, &c](const Division& d) { keepDivision(c, d); };
        walk.run(join, keep);
        traceWalk(c, walk, std::vector<unsigned>(c.divisions_.begin(), c.divisions_.end()));
    }

    bool hasCandidates(const Column& c) const override { return !c.divisions_.empty(); }

    W prepareSearch(Column& c, std::vector<W>& totals) override { return this->prepareCoded(c, totals, false); }
    std::size_t walkCandidates(Column& c, const std::vector<W>& totals, bool weighted, bool divided, W& best) override;

    // The divisions divide() kept, scored again from the histogram: the
    // smallest criterion, or the largest finite W when none yields a value.
    W scoreDivisions(Column& c, const std::vector<W>& classTotals)
    {
        Best best;
        Walk walk(this->histogram_, this->codes_.levels, c.minLeaf_, groups_);
        scan(c, classTotals, walk, [&](auto& ev, const Division& d) { return Kind::scoreDivision(c, ev, best, d); });
        keepCut(c, best);
        return best.criterion;
    }

    X cutPoint(const Column& c, bool surrogate) const override
    {
        const int p = surrogate ? c.surrogateCutPosition_ : c.cutPosition_;
        if (p < 0) return hostNaN<X>();
        const std::pair<unsigned char, unsigned char> codes = surrogate ? surrogateCutCodes_ : cutCodes_;
        return midpoint(this->codes_.levels[codes.first], this->codes_.levels[codes.second]);
    }

    // The rows below the cut are those whose code is at most the left
    // side's last one (codes rank the values), as many as the division
    // leaves on the left; they are told by their codes, which are cheaper to
    // read than their values.
    KidRows splitRows(const Column& c, bool surrogate) const override
    {
        const int p = surrogate ? c.surrogateCutPosition_ : c.cutPosition_;
        if (p < 0) return KidRows();
        const unsigned char last = (surrogate ? surrogateCutCodes_ : cutCodes_).first;
        const std::size_t n = c.sortedRows_.size();
        const std::size_t nLeft = static_cast<std::size_t>(p) + 1;
        // One slot more on each side: the loop writes every row to both
        // sides and moves on in one.
        KidRows kids(RowList(nLeft + 1), RowList(n - nLeft + 1));
        const unsigned char* codes = this->codes_.codes;
        const std::size_t stride = this->codes_.stride;
        const unsigned* rows = c.sortedRows_.data();
        // Many rows go in blocks: each block's left rows are counted first,
        // so that it knows where its rows go on either side.
        std::vector<std::size_t> leftBefore(blocksOf(n) + 1, 0);
        if (leftBefore.size() > 2) {
            forEachBlock(n, [&](std::size_t b, std::size_t from, std::size_t to) {
                std::size_t k = 0;
                for (std::size_t i = from; i < to; ++i) k += codes[rows[i] * stride] <= last ? 1 : 0;
                leftBefore[b + 1] = k;
            });
            for (std::size_t b = 1; b < leftBefore.size(); ++b) leftBefore[b] += leftBefore[b - 1];
        }
        const bool blocks = leftBefore.size() > 2;
        forEachBlock(n, [&](std::size_t b, std::size_t from, std::size_t to) {
            unsigned* left = kids.first.data() + leftBefore[b];
            unsigned* right = kids.second.data() + (from - leftBefore[b]);
            for (std::size_t i = from; i < to; ++i) {
                if (i + tuning::kPrefetchDistance < to)
                    __builtin_prefetch(codes + rows[i + tuning::kPrefetchDistance] * stride);
                const unsigned r = rows[i];
                const bool toLeft = codes[r * stride] <= last;
                if (blocks) {
                    // Neither side's slot past a block's own rows is its own.
                    *(toLeft ? left++ : right++) = r;
                    continue;
                }
                *left = r;
                *right = r;
                left += toLeft ? 1 : 0;
                right += toLeft ? 0 : 1;
            }
        });
        kids.first.resize(nLeft);
        kids.second.resize(n - nLeft);
        return kids;
    }

    W surrogateAssociation(Column& c, const KidRows&, const PresentSides& sides, W minP, const KidMarks*) override;

    bool surrogateRouting(const Column& c, RowList& own, RowRange& routed, std::size_t& nLeft) const override
    {
        if (c.surrogateCutPosition_ < 0) return false;
        const unsigned char last = surrogateCutCodes_.first;
        RowList right;
        for (const unsigned r : c.sortedRows_) {
            const unsigned char code = this->codes_.codes[r * this->codes_.stride];
            (code <= last ? own : right).push_back(r);
        }
        nLeft = own.size();
        own.insert(own.end(), right.begin(), right.end());
        routed = own;
        return true;
    }

private:
    // Walks the values with the task's evaluator, its left side fed the sums
    // of each group; each division goes to step(evaluator, division), which
    // returns false once no later division can count.
    template <class Step> void scan(Column& c, const std::vector<W>& classTotals, Walk& walk, Step&& step)
    {
        withTask(c.task(), [&](const auto& t) {
            ValueScan<X, Y, W>::run(t, this->histogram_, walk, classTotals, evaluator_, step);
        });
    }

    // The best division so far, with the codes on either side of it.
    using Best = BestCandidate<W, Division>;

    void keepCut(Column& c, const Best& best)
    {
        if (!best.found) return;
        c.cutPosition_ = static_cast<int>(best.where.position);
        cutCodes_ = std::make_pair(best.where.lastCode, best.where.nextCode);
    }

    void keepDivision(Column& c, const Division& d)
    {
        c.divisions_.push_back(d.position);
        divisionCodes_.emplace_back(d.lastCode, d.nextCode);
    }

    void appendDivision(std::string& list, unsigned position, unsigned char lastCode)
    {
        appendf(list, "   idx=%i  pos=%g", static_cast<int>(position),
                static_cast<double>(this->codes_.levels[lastCode]));
    }

    // Above trace level 3: the line of the leading block (whether a
    // response changes among the rows up to the first cut, and the cut it
    // gives), then one line per pair of neighbouring groups whose cut
    // leaves minLeaf rows on each side, in the row walk's format: the last
    // division (or minLeaf - 1) and its value, the positions and values on
    // either side of the cut, the groups' responses (NaN for a group that
    // holds several) and the number of divisions before it.
    void traceWalk(Column& c, const Walk& walk, const std::vector<unsigned>& divisions)
    {
        if (c.verbose_ <= 3 || !walk.walked()) return;
        const ValueHistogram<Y, W>& h = this->histogram_;
        const X* levels = this->codes_.levels;
        const std::vector<typename Walk::Group>& groups = walk.groups();
        const std::size_t L = walk.minLeaf();
        const std::size_t n = h.presentRows();
        // The row walk's leading block sees the rows up to position L: the
        // groups up to the first cut, and the first row after it when the
        // cut is at L - 1.
        const typename Walk::Group& g0 = groups[walk.firstCut()];
        const bool nextSeen = g0.end + 1 == L && walk.firstCut() + 1 < groups.size();
        const typename Walk::Group& g1 = groups[nextSeen ? walk.firstCut() + 1 : walk.firstCut()];
        const bool change = walk.prefixMixed() || (nextSeen && (!g1.pure || !(g1.response == g0.response)));
        const bool leading = change && g0.end + 1 <= n - L;
        c.trace().print(ColumnTrace::division, "deltaclass after 1st minleaf = %i  divisions:", change ? 1 : 0);
        if (leading) c.trace().print(ColumnTrace::division, "  %g", static_cast<double>(g0.end));
        c.trace().print(ColumnTrace::division, "\n");
        // The main scan starts after the leading block's cut, or at L.
        const std::size_t from = leading ? g0.end + 1 : L;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        auto valueAt = [&](std::size_t position) {
            std::size_t g = 0;
            while (groups[g].end < position) ++g;
            return static_cast<double>(levels[h.codes()[groups[g].last]]);
        };
        std::size_t nDiv = 0;
        for (std::size_t g = 0; g + 1 < groups.size(); ++g) {
            const typename Walk::Group& a = groups[g];
            const typename Walk::Group& b = groups[g + 1];
            if (a.end < from) continue;
            if (a.end + L >= n) break;
            while (nDiv < divisions.size() && divisions[nDiv] < a.end) ++nDiv;
            const std::size_t anchor = nDiv == 0 ? L - 1 : divisions[nDiv - 1];
            c.trace().print(ColumnTrace::division,
                            "  i-1=%i  i0=%i  i+1=%i  x-1=%g  x0=%g  x+1=%g  y=%g  y+1=%g  Ndiv=%i\n",
                            static_cast<int>(anchor), static_cast<int>(a.end), static_cast<int>(a.end + 1),
                            valueAt(anchor), static_cast<double>(levels[h.codes()[a.last]]),
                            static_cast<double>(levels[h.codes()[b.first]]),
                            a.pure ? static_cast<double>(a.response) : nan,
                            b.pure ? static_cast<double>(b.response) : nan, static_cast<int>(nDiv));
        }
    }

    // The codes on each side of the kept divisions, of the cut and of the
    // surrogate cut; the walk's groups; the classification evaluator, kept
    // from search to search.
    std::vector<std::pair<unsigned char, unsigned char>> divisionCodes_;
    std::pair<unsigned char, unsigned char> cutCodes_;
    std::pair<unsigned char, unsigned char> surrogateCutCodes_;
    std::vector<typename Walk::Group> groups_;
    std::unique_ptr<ClassificationSplitCriterionEvaluator<Y, W>> evaluator_;
};

template <class X, class Y, class W>
std::size_t CodedNumericKind<X, Y, W>::walkCandidates(Column& c, const std::vector<W>& totals, bool weighted,
                                                      bool divided, W& best)
{
    const bool dump = c.verbose_ > 2;
    std::string list;
    std::size_t found = 0;
    Best kept;
    if (divided) {
        // The divisions divide() kept, scored again from the histogram.
        if (c.divisions_.empty()) return 0;
        for (std::size_t i = 0; dump && i < c.divisions_.size(); ++i)
            appendDivision(list, c.divisions_[i], divisionCodes_[i].first);
        if (dump) Kind::traceDivisions(c, c.divisions_.size(), list);
        if (weighted) best = scoreDivisions(c, totals);
        return c.divisions_.size();
    }
    c.divisions_.clear();
    divisionCodes_.clear();
    Walk walk(this->histogram_, this->codes_.levels, c.minLeaf_, groups_);
    std::vector<unsigned> traced;
    scan(c, totals, walk, [&](auto& ev, const Division& d) {
        ++found;
        if (c.surrogatesOn_) keepDivision(c, d);
        if (dump) appendDivision(list, d.position, d.lastCode);
        if (c.verbose_ > 3) traced.push_back(d.position);
        return weighted ? Kind::scoreDivision(c, ev, kept, d) : true;
    });
    keepCut(c, kept);
    traceWalk(c, walk, traced);
    if (dump && found > 0) Kind::traceDivisions(c, found, list);
    best = kept.criterion;
    return found;
}

template <class X, class Y, class W>
W CodedNumericKind<X, Y, W>::surrogateAssociation(Column& c, const KidRows&, const PresentSides& sides, W minP,
                                                  const KidMarks*)
{
    // The sums per code and side are those presentSides made.
    const W pL = sides.pL;
    const W pR = sides.pR;
    W best = std::numeric_limits<W>::lowest();
    const ValueHistogram<Y, W>& h = this->histogram_;
    withTask(c.task(), [&](const auto& t) {
        const unsigned k = Kind::sumsPerSide(t, c);
        std::vector<W> left(k, W(0));
        std::vector<W> right(k, W(0));
        std::size_t next = 0;
        const std::vector<unsigned char>& codes = h.codes();
        for (std::size_t i = 0; i < c.divisions_.size(); ++i) {
            const unsigned char last = divisionCodes_[i].first;
            for (; next < codes.size() && codes[next] <= last; ++next)
                for (unsigned j = 0; j < k; ++j) {
                    left[j] += this->sideSums(0, codes[next], k)[j];
                    right[j] += this->sideSums(1, codes[next], k)[j];
                }
            const W a = Kind::probabilityOf(t, c, left.data());
            const W b = Kind::probabilityOf(t, c, right.data());
            Kind::scoreSurrogateDivision(c, i, static_cast<double>(this->codes_.levels[last]), a, b, pL, pR, minP, best,
                                         [&](int direction) {
                                             c.surrogateDirection_ = direction;
                                             c.surrogateCutPosition_ = static_cast<int>(c.divisions_[i]);
                                             surrogateCutCodes_ = divisionCodes_[i];
                                         });
        }
    });
    return best;
}

} // namespace zezirodatree
