// One routing request of the keldup fuzz target: a real tree, copied, then
// mutated by the fuzzer's bytes (child numbers backwards, to themselves and
// out of range, fractional and NaN numbers, wrong shapes and classes,
// inconsistent surrogate cells, NaN cut points and levels), and rows to
// route.
#pragma once

#include "engine/SorvaneOutput.h"
#include "nodefinder/KeldupInput.h"

#include "ByteReader.h"
#include "GrownTrees.h"
#include "HostArrays.h"

#include "calvora/host_api.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace zezirodatree {
namespace fuzz {

// Builds the arguments of one keldup call from the fuzzer's bytes. The constructor picks a grown
// tree, copies its arrays into in_, may replace the predictors and pruning levels, then applies up
// to eight mutations to what stands there, describing changes in log_. Afterwards inputs() lends
// the arrays out as raw pointers, and the accessors tell the caller what to expect of the call.
// The bytes are read in a fixed order, so an added or moved read gives stored inputs another
// meaning.
class KeldupCase {
public:
    using Input = KeldupInput;
    static constexpr std::size_t nInputs = nKeldupInputs;

    static constexpr unsigned maxRows = 40, maxMutations = 8;

    // tree_ refers into the vector that GrownTrees keeps for the whole process and that later
    // cases use again, so the arrays taken from it below are duplicated before anything can change
    // them.
    KeldupCase(ByteReader& r) : tree_(GrownTrees::all()[r.below(static_cast<unsigned>(GrownTrees::all().size()))])
    {
        const std::vector<calvora::ArrayPtr>& a = tree_.arrays;
        // The slots start out null and all 13 are filled below; mutate() reads the class and size
        // of a slot without testing for null.
        in_.resize(nInputs);
        in_[inX] = calvora::duplicate(tree_.x.get());
        in_[inSubtreePruneLevels] = calvora::makeDoubleScalar(0);
        in_[inNodePruneLevels] = calvora::makeEmptyDouble();
        in_[inChildren] = calvora::duplicate(a[sorvane::outChildren].get());
        in_[inIsCategorical] = calvora::makeLogicalRow(tree_.categorical);
        in_[inCutVar] = calvora::duplicate(a[sorvane::outCutVar].get());
        in_[inCutPoint] = calvora::duplicate(a[sorvane::outCutPoint].get());
        in_[inCutCategories] = calvora::duplicate(a[sorvane::outCutCategories].get());
        in_[inSurrogateCutFlip] = calvora::duplicate(a[sorvane::outSurrogateCutFlip].get());
        in_[inSurrogateCutVar] = calvora::duplicate(a[sorvane::outSurrogateCutVar].get());
        in_[inSurrogateCutPoint] = calvora::duplicate(a[sorvane::outSurrogateCutPoint].get());
        in_[inSurrogateCutCategories] = calvora::duplicate(a[sorvane::outSurrogateCutCategories].get());
        in_[inVerbose] = calvora::makeDoubleScalar(0);
        // Both replacements come before the mutations, so that a mutation can hit the new arrays
        // and is not lost with a discarded one.
        if (r.chance(48)) newX(r);
        if (r.chance(48)) pruning(r);
        const unsigned n = r.below(maxMutations + 1);
        for (unsigned k = 0; k < n; ++k) mutate(r);
        if (r.chance(8)) nlhs_ = static_cast<int>(r.below(3)); // the host itself refuses fewer than 0
        // One input too few or one too many; inputs() carries it out when the list is made.
        if (r.chance(4)) nrhs_ = r.chance(128) ? 12 : 14;
    }

    // The returned pointers are borrowed, so this object and `extra` must both outlive the call
    // that uses them. `extra` receives an array only when 14 inputs are asked for; with 12, the
    // last slot is left out.
    std::vector<const qzArray*> inputs(std::vector<calvora::ArrayPtr>& extra) const
    {
        std::vector<const qzArray*> in;
        for (const calvora::ArrayPtr& a : in_) in.push_back(a.get());
        if (nrhs_ < 13) in.pop_back();
        if (nrhs_ > 13) {
            extra.push_back(calvora::makeDoubleScalar(0));
            in.push_back(extra.back().get());
        }
        return in;
    }

    int nlhs() const { return nlhs_; }
    int nrhs() const { return nrhs_; }
    const std::string& log() const { return log_; }
    const std::string& treeName() const { return tree_.name; }
    std::size_t nNodes() const { return tree_.nNodes; }
    bool verbose() const { return verbose_; }

    // A surrogate predictor number in (0, 1): it passes today's input check
    // and truncates to predictor 0 (known, being mended).
    bool hasFractionalSurrogateBelowOne() const
    {
        // Reads the array as the mutations left it, which may no longer be a cell array and may
        // hold unset entries. Values such as 0.5, 0.999999 and 1e-300 from indexLike() count; 0,
        // 1, negative numbers and NaN do not.
        const qzArray* vars = in_[inSurrogateCutVar].get();
        if (vars == nullptr || qzGetClassID(vars) != qzCELL_CLASS) return false;
        for (std::size_t n = 0; n < qzGetNumberOfElements(vars); ++n) {
            const qzArray* v = qzGetCell(vars, n);
            if (v == nullptr || qzGetClassID(v) != qzDOUBLE_CLASS) continue;
            for (double d : calvora::readDoubles(v))
                if (d > 0 && d < 1) return true;
        }
        return false;
    }

private:
    // Numbers that become node or predictor indices, relative to the node n
    // (0-based) being changed: the plain ones and those an index check gets
    // wrong.
    double indexLike(ByteReader& r, std::size_t n) const
    {
        // Tree nodes are numbered from 1, so for n = 2 `self` is 3 and the table offers 3, 2, 4
        // and 3.5 around it.
        const double m = static_cast<double>(tree_.nNodes), d = tree_.nPred, self = static_cast<double>(n + 1);
        const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
        // clang-format off
        const double table[] = {0,      -1,       0.5,    -0.5,   1,            self,         self - 1,     self + 1,
                                m,      m + 1,    m + 0.5, m - 0.5, d,           d + 1,        d + 0.5,      d - 0.5,
                                nan,    inf,      -inf,   1e300,  2147483648.0, 4294967296.0, 4294967297.0, 9.3e18,
                                0.999999, 1e-300, -0.0,   self + 0.5, 1.5,      2};
        // clang-format on
        const unsigned k = r.below(sizeof table / sizeof table[0] + 8);
        // The table has 30 entries and k runs from 0 to 37. From 30 on, an odd k gives a special
        // value and an even k a whole number from 0 to m + 2, in range or just past it.
        if (k < sizeof table / sizeof table[0]) return table[k];
        return k % 2 ? ByteReader::special(r.byte()) : static_cast<double>(r.below(static_cast<unsigned>(m) + 3));
    }

    void note(const std::string& s)
    {
        log_ += "  ";
        log_ += s;
        log_ += '\n';
    }

    static std::string text(double v)
    {
        // 17 significant digits identify a double exactly; the stream's default of six would show
        // 4294967297 as 4.29497e+09.
        std::ostringstream s;
        s.precision(17);
        s << v;
        return s.str();
    }

    // Writes element e of a double or single array (others are left alone).
    static void setElement(qzArray* a, std::size_t e, double v)
    {
        // A null array or an index past the end is ignored.
        if (a == nullptr || e >= qzGetNumberOfElements(a)) return;
        if (qzGetClassID(a) == qzDOUBLE_CLASS) qzGetDoubles(a)[e] = v;
        if (qzGetClassID(a) == qzSINGLE_CLASS) qzGetSingles(a)[e] = static_cast<float>(v);
    }

    static qzClassID otherClass(ByteReader& r, qzClassID own)
    {
        static const qzClassID classes[] = {qzDOUBLE_CLASS,  qzSINGLE_CLASS, qzCELL_CLASS,
                                            qzLOGICAL_CLASS, qzCHAR_CLASS,   qzINT32_CLASS};
        qzClassID c = classes[r.below(6)];
        // A draw equal to `own` is swapped, double for single and the rest for double, so the
        // result differs from `own`.
        if (c == own) c = own == qzDOUBLE_CLASS ? qzSINGLE_CLASS : qzDOUBLE_CLASS;
        return c;
    }

    // The same values in another class or shape.
    static calvora::ArrayPtr reshaped(const qzArray* a, qzClassID cls, std::size_t m, std::size_t n)
    {
        // The values keep their column-major sequence, not their row and column, so 2 x 3 turned
        // into 3 x 2 is no transpose. Missing ones are filled with 0, as the seventh when six
        // values become 7 x 1, and surplus ones are dropped. Sources of other classes, such as
        // cell or char, give zeros only.
        std::vector<double> v;
        const qzClassID own = qzGetClassID(a);
        if (own == qzDOUBLE_CLASS || own == qzSINGLE_CLASS || own == qzLOGICAL_CLASS) v = calvora::readDoubles(a);
        v.resize(m * n, 0.0);
        return makeArray(cls, m, n, v);
    }

    static bool isFloating(const qzArray* a)
    {
        return qzGetClassID(a) == qzDOUBLE_CLASS || qzGetClassID(a) == qzSINGLE_CLASS;
    }

    static calvora::ArrayPtr emptyCell(std::size_t m, std::size_t n)
    {
        // The vector holds m * n null pointers: the cells exist, but are unset.
        return calvora::makeCell(m, n, std::vector<calvora::ArrayPtr>(m * n));
    }

    void newX(ByteReader& r)
    {
        // 0 to 40 rows; an X without rows is an intended draw.
        const unsigned nObs = r.below(maxRows + 1);
        unsigned nPred = tree_.nPred;
        // One column more or fewer than the tree was grown on. The test for 0 keeps the unsigned
        // count from wrapping.
        if (r.chance(32)) nPred = r.chance(128) ? nPred + 1 : (nPred > 0 ? nPred - 1 : 0);
        const qzClassID cls = r.chance(16) ? otherClass(r, qzDOUBLE_CLASS) : dataClass(r);
        std::vector<double> v(static_cast<std::size_t>(nObs) * nPred);
        // The column is compared with the tree's count before categorical[p] is read, as an extra
        // column has no flag there. Levels are drawn from 0 to 7 while the trees were grown on 1
        // to 6, so 0 and 7 are levels no tree has met.
        for (std::size_t p = 0; p < nPred; ++p)
            for (std::size_t i = 0; i < nObs; ++i)
                v[p * nObs + i] = p < tree_.nPred && tree_.categorical[p] && r.chance(192)
                                      ? static_cast<double>(r.below(8))
                                      : r.number();
        in_[inX] = makeArray(cls, nObs, nPred, v);
        note("X: " + std::to_string(nObs) + " x " + std::to_string(nPred) + " " + className(cls));
    }

    void pruning(ByteReader& r)
    {
        // 0 to 4 subtrees. Their levels are drawn one by one, so they may repeat or stand out of
        // order.
        const unsigned s = r.below(5);
        std::vector<double> levels;
        for (unsigned k = 0; k < s; ++k) levels.push_back(r.chance(32) ? ByteReader::special(r.byte()) : r.below(6));
        in_[inSubtreePruneLevels] = makeArray(r.chance(8) ? qzSINGLE_CLASS : qzDOUBLE_CLASS, 1, s, levels);
        // Without this step the node levels stay the empty array from the constructor, even when
        // subtrees are asked for.
        if (r.chance(128)) {
            std::size_t m = tree_.nNodes;
            // A vector one short of the node count, to disagree with the children array.
            if (r.chance(16)) m = m > 0 ? m - 1 : 0;
            std::vector<double> nodes;
            for (std::size_t n = 0; n < m; ++n)
                nodes.push_back(r.chance(16) ? ByteReader::special(r.byte()) : r.below(6));
            in_[inNodePruneLevels] = makeArray(r.chance(8) ? qzSINGLE_CLASS : qzDOUBLE_CLASS, m, 1, nodes);
        }
        note("pruning: " + std::to_string(s) + " subtrees, node levels " +
             std::to_string(qzGetNumberOfElements(in_[inNodePruneLevels].get())));
    }

    void mutate(ByteReader& r)
    {
        // The arrays whose numbers become indices come up most often.
        // clang-format off
        static const Input inputs[] = {inChildren,        inChildren,        inChildren,
                                       inCutVar,          inCutVar,          inCutVar,
                                       inSurrogateCutVar, inSurrogateCutVar, inSurrogateCutVar,
                                       inCutCategories,   inCutCategories,   inSurrogateCutCategories,
                                       inSurrogateCutCategories,             inSurrogateCutFlip,
                                       inSurrogateCutPoint, inCutPoint,      inX,
                                       inIsCategorical,   inNodePruneLevels, inSubtreePruneLevels,
                                       inVerbose};
        // clang-format on
        const Input input = inputs[r.below(sizeof inputs / sizeof inputs[0])];
        // Borrowed from the slot: once in_[input] is assigned, this pointer dangles, so a branch
        // that replaces the slot must not use it afterwards.
        qzArray* a = in_[input].get();
        // Changed elements are the common case, a whole input replaced the rare one.
        static const unsigned ops[] = {0, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7};
        // The meaning of op depends on the input. 7 replaces the whole array whatever it is; for
        // child numbers 0 to 3 pick one of four bad links; for the cell arrays 0 to 6 pick a case
        // of the last switch. The remaining numeric and logical inputs treat 0 to 6 alike.
        const unsigned op = ops[r.below(sizeof ops / sizeof ops[0])];
        const std::string name = "input " + std::to_string(input + 1);
        if (op == 7) {
            // A wrong class or shape for the whole input.
            const qzClassID cls = r.chance(160) ? qzGetClassID(a) : otherClass(r, qzGetClassID(a));
            const std::size_t count = qzGetNumberOfElements(a);
            std::size_t m = qzGetM(a), n = qzGetN(a);
            // A 2 x 9 array becomes 9 x 2, 0 x 0, 2 x 8 or 19 x 1, the last one element longer
            // than before. An empty array becomes 1 x 1 in the last case, and the test in the
            // third keeps n from wrapping.
            switch (r.below(4)) {
            case 0: std::swap(m, n); break;
            case 1: m = n = 0; break;
            case 2: n = n > 0 ? n - 1 : 0; break;
            default:
                m = count > 0 ? count + 1 : 1;
                n = 1;
                break;
            }
            // The new array is complete before the assignment frees the old one that it is read
            // from. A cell array that stays one keeps none of its contents, only unset cells in
            // the new shape.
            in_[input] = cls == qzCELL_CLASS && qzGetClassID(a) == qzCELL_CLASS ? emptyCell(m, n)
                                                                                : reshaped(a, cls, m, n);
            note(name + ": now " + std::to_string(m) + " x " + std::to_string(n) + " " + className(cls));
            return;
        }
        switch (input) {
        case inChildren:
        case inCutVar:
        case inCutPoint:
        case inNodePruneLevels:
        case inSubtreePruneLevels:
        case inX: {
            // The size is taken from the array as it is now, since newX(), pruning() or an earlier
            // mutation may have changed it. An empty array has no element to pick and is left as
            // it is.
            const std::size_t count = qzGetNumberOfElements(a);
            if (count == 0) return;
            const std::size_t e = r.below(static_cast<unsigned>(count));
            // Each node has two children, stored one after the other: elements 4 and 5 belong to
            // node 2 counted from 0, which is node 3 in the tree's own numbering.
            const std::size_t node = input == inChildren ? e / 2 : e;
            double v;
            if (input == inChildren && op < 4) {
                // Backwards, to itself, a cycle through the parent, or a sibling.
                const double self = static_cast<double>(node + 1);
                // Indexed by op. For node 3 the new child is 3 itself, 2, the root 1, or 3.5,
                // which lies between two nodes; for node 1 the second choice is 0, which is no
                // node.
                const double choices[] = {self, self - 1, 1, self + 0.5};
                v = choices[op];
            } else {
                // Cut points and predictors are plain data and get special or ordinary numbers.
                // Child numbers, cut variables and pruning levels get values around the limits of
                // an index instead.
                v = input == inCutPoint || input == inX ? (r.chance(128) ? ByteReader::special(r.byte()) : r.number())
                                                        : indexLike(r, node);
            }
            setElement(a, e, v);
            note(name + "[" + std::to_string(e) + "] = " + text(v));
            return;
        }
        case inIsCategorical: {
            const std::size_t count = qzGetNumberOfElements(a);
            // An earlier mutation may have given this input another class, and the flags can be
            // reached through qzGetLogicals() only while it is logical.
            if (count == 0 || qzGetClassID(a) != qzLOGICAL_CLASS) return;
            const std::size_t e = r.below(static_cast<unsigned>(count));
            // The splits stay as they were grown, so the flag now disagrees with any split on this
            // predictor.
            qzGetLogicals(a)[e] = !qzGetLogicals(a)[e];
            note(name + ": flag " + std::to_string(e) + " flipped");
            return;
        }
        case inVerbose: {
            const double levels[] = {1, 2, 3, -1, std::numeric_limits<double>::quiet_NaN(), 1.9};
            // verbose_ is set for whichever value is drawn, NaN and -1 included, so it tells that
            // the level was replaced, not that it asks for a trace.
            in_[inVerbose] = calvora::makeDoubleScalar(levels[r.below(6)]);
            verbose_ = true;
            note(name + ": trace level changed");
            return;
        }
        default: break;
        }
        // The cells: cutCategories (M x 2) and the four surrogate cells.
        if (qzGetClassID(a) != qzCELL_CLASS || qzGetNumberOfElements(a) == 0) return;
        // In the surrogate arrays e is the node counted from 0, which indexLike() relies on in
        // case 1.
        const std::size_t e = r.below(static_cast<unsigned>(qzGetNumberOfElements(a)));
        qzArray* entry = qzGetCell(a, e);
        const std::string where = name + " cell " + std::to_string(e);
        switch (op) {
        case 0:
            qzSetCell(a, e, nullptr);
            note(where + ": unset");
            return;
        case 1: {
            // An element of the entry (or of a categorical surrogate's level list).
            if (entry != nullptr && qzGetClassID(entry) == qzCELL_CLASS && qzGetNumberOfElements(entry) > 0) {
                // Goes down at most two levels: from a node's cell to one of its surrogates, and
                // from a pair of level lists to one list. A numeric entry is used directly; an
                // unset or empty one at the end of the way stops the mutation.
                const std::size_t i = r.below(static_cast<unsigned>(qzGetNumberOfElements(entry)));
                qzArray* inner = qzGetCell(entry, i);
                if (inner != nullptr && qzGetClassID(inner) == qzCELL_CLASS && qzGetNumberOfElements(inner) > 0)
                    inner = qzGetCell(inner, r.below(static_cast<unsigned>(qzGetNumberOfElements(inner))));
                entry = inner;
            }
            if (entry == nullptr || qzGetNumberOfElements(entry) == 0) return;
            const std::size_t i = r.below(static_cast<unsigned>(qzGetNumberOfElements(entry)));
            // Surrogate predictor numbers serve as indices, so they get values around those
            // limits; entries of the other cell arrays get special or ordinary numbers.
            const double v = input == inSurrogateCutVar ? indexLike(r, e)
                             : r.chance(128)            ? ByteReader::special(r.byte())
                                                        : r.number();
            setElement(entry, i, v);
            note(where + "[" + std::to_string(i) + "] = " + text(v));
            return;
        }
        case 2: {
            // One element more or fewer than the other surrogate cells have.
            if (entry == nullptr) return;
            const std::size_t count = qzGetNumberOfElements(entry);
            // Three elements become four or two. None becomes one, because count - 1 would wrap.
            const std::size_t k = r.chance(128) || count == 0 ? count + 1 : count - 1;
            // Built from the entry before the entry is replaced; release() then gives the array up
            // to the cell. Numeric values are kept and cut or padded with 0, while a nested cell
            // comes back with all its elements unset.
            calvora::ArrayPtr b = qzGetClassID(entry) == qzCELL_CLASS ? emptyCell(1, k)
                                                                      : reshaped(entry, qzGetClassID(entry), 1, k);
            qzSetCell(a, e, b.release());
            note(where + ": now " + std::to_string(k) + " elements");
            return;
        }
        case 3: {
            // A level list out of order, with NaN or repeated levels.
            if (entry == nullptr || !isFloating(entry)) return;
            std::vector<double> v = calvora::readDoubles(entry);
            // Gives the draw of a position and front() below an element to work on; an empty list
            // becomes 1, or 1, 1 for kind 2.
            if (v.empty()) v.push_back(1);
            const unsigned kind = r.below(3);
            // From the levels 2, 4, 5 the three kinds make 5, 4, 2, or the same list with one
            // level NaN, or 2, 4, 5, 2.
            if (kind == 0) std::reverse(v.begin(), v.end());
            if (kind == 1) v[r.below(static_cast<unsigned>(v.size()))] = std::numeric_limits<double>::quiet_NaN();
            if (kind == 2) v.push_back(v.front());
            qzSetCell(a, e, makeArray(qzGetClassID(entry), 1, v.size(), v).release());
            note(where + ": level list disordered (" + std::to_string(kind) + ")");
            return;
        }
        case 4: {
            // An entry of another class.
            const qzClassID own = entry != nullptr ? qzGetClassID(entry) : qzDOUBLE_CLASS;
            // An unset entry counts as a double with one element, so it turns into a single
            // element of some class other than double.
            const qzClassID cls = otherClass(r, own);
            const std::size_t count = entry != nullptr ? qzGetNumberOfElements(entry) : 1;
            calvora::ArrayPtr b = cls == qzCELL_CLASS ? emptyCell(1, count)
                                                      : makeArray(cls, 1, count, std::vector<double>(count, 1.0));
            qzSetCell(a, e, b.release());
            note(where + ": now of class " + std::string(className(cls)));
            return;
        }
        case 5: {
            // A categorical surrogate's pair of level lists broken, or a
            // level list where a pair belongs.
            if (input != inSurrogateCutCategories || entry == nullptr || qzGetNumberOfElements(entry) == 0) return;
            const std::size_t i = r.below(static_cast<unsigned>(qzGetNumberOfElements(entry)));
            const unsigned kind = r.below(3);
            calvora::ArrayPtr b;
            // Kind 0 puts a numeric row where a pair of lists belongs, and kind 1 a cell of three
            // unset elements instead of two lists.
            if (kind == 0) b = calvora::makeDoubleRow({1, 2});
            if (kind == 1) b = emptyCell(1, 3);
            // The shape of a pair is right here, but its two lists differ in class, one single and
            // one double.
            if (kind == 2) {
                std::vector<calvora::ArrayPtr> pair;
                pair.push_back(calvora::makeSingleRow({1.0f}));
                pair.push_back(calvora::makeDoubleRow({2.0}));
                b = calvora::makeCell(1, 2, std::move(pair));
            }
            if (qzGetClassID(entry) == qzCELL_CLASS) qzSetCell(entry, i, b.release());
            note(where + ": categorical surrogate " + std::to_string(i) + " entry broken (" + std::to_string(kind) +
                 ")");
            return;
        }
        default: {
            // Surrogates off, or an empty cell array for them.
            if (input == inSurrogateCutVar) {
                // Only the predictor numbers go; the flips, cut points and categories of the
                // surrogates stay, so the four arrays no longer agree. For the other cell arrays
                // this op changes nothing.
                in_[input] = emptyCell(0, 0);
                note(name + ": no surrogates");
            }
            return;
        }
        }
    }

    const GrownTrees::Tree& tree_;
    std::vector<calvora::ArrayPtr> in_;
    // The regular request, one output and 13 inputs; the end of the constructor may change either
    // number.
    int nlhs_ = 1, nrhs_ = 13;
    bool verbose_ = false;
    std::string log_;
};

} // namespace fuzz
} // namespace zezirodatree
