// Real trees grown by the sorvane module, damaged at random (fixed seeds) and
// handed to the keldup module: every call either routes, giving a result of
// the right shape in which each row stops at a node it can reach, or raises
// keldup:BadTreeArrays or keldup:BadInputClass; nothing else (no host error of
// another kind, no sanitizer report) and no host array outlives a call.
//
// A single damage of a sound tree has a known outcome, which is checked as
// well: a child number that points back (to the node itself or an ancestor,
// a cycle), out of range or off the whole numbers must be refused, naming
// the input and the node, and so must level lists that the routing's
// bisection cannot search (out of order, NaN) or that make no split (an
// empty list, a level in both); NaN cut points, odd flips and other values
// that the routing merely compares must route. Several damages at once only
// have to meet the first rule.
#include "calvora/host_api.h"
#include "common/CategoricalTrees.h"
#include "common/SorvaneRequest.h"
#include "common/SplitMix64.h"
#include "nodefinder/KeldupInput.h"

#include "KeldupModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using calvora::ArrayPtr;
using zezirodatree::inChildren, zezirodatree::inCutCategories, zezirodatree::inCutPoint, zezirodatree::inCutVar,
    zezirodatree::inIsCategorical, zezirodatree::inNodePruneLevels, zezirodatree::inSubtreePruneLevels,
    zezirodatree::inSurrogateCutCategories, zezirodatree::inSurrogateCutFlip, zezirodatree::inSurrogateCutPoint,
    zezirodatree::inSurrogateCutVar, zezirodatree::inVerbose, zezirodatree::inX, zezirodatree::nKeldupInputs;
namespace sorvane = zezirodatree::sorvane;

// NaN, the infinities and 2^32 are shared by the damage lists below. Adding 2^32 to a valid number
// gives one that a 32-bit conversion would wrap back to the valid one: 4294967296 + 3 becomes 3.
// Such a value can therefore tell a range check on the double from a check made after narrowing.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();
const double k2To32 = 4294967296.0;

using Rng = zt_test::SplitMix64;

// ---- Host arrays ----

bool isReal(const qzArray* a)
{
    // Tests the class alone, not the shape. Null counts as not real, so the result of entryOf can
    // be passed in unchecked.
    return a != nullptr && (qzGetClassID(a) == qzDOUBLE_CLASS || qzGetClassID(a) == qzSINGLE_CLASS);
}

// Narrows with overflow made explicit. In C++, casting a finite double beyond float's range is
// undefined, and a sanitizer would report it inside the test itself, so 1e300 is turned into
// infinity by hand. NaN, infinities and tiny values take the plain cast; 1e-320 ends as 0.
float toSingle(double v)
{
    if (std::isfinite(v) && std::fabs(v) > std::numeric_limits<float>::max()) return v > 0 ? HUGE_VALF : -HUGE_VALF;
    return static_cast<float>(v);
}

// Element i of a double or single array; false when a is neither or too short.
bool setNumber(const qzArray* a, std::size_t i, double v)
{
    // The index is linear and column-major, and the bound is checked against the array as it is
    // now, which an earlier damage may have replaced. The write goes through the data pointer of a
    // const array because Mutant hands out const views of arrays it owns.
    if (!isReal(a) || i >= qzGetNumberOfElements(a)) return false;
    if (qzGetClassID(a) == qzDOUBLE_CLASS)
        qzGetDoubles(a)[i] = v;
    else
        qzGetSingles(a)[i] = toSingle(v);
    return true;
}

// An m x n array of class c (double, single, int32, logical or char), filled
// from v (zeros past its end).
ArrayPtr makeArray(qzClassID c, std::size_t m, std::size_t n, const std::vector<double>& v = {})
{
    // A char array ignores v and is filled with 'x', since only its class and size matter to the
    // damages that ask for one.
    if (c == qzCHAR_CLASS) return calvora::makeString(m * n == 0 ? "" : std::string(m * n, 'x'));
    ArrayPtr a(c == qzLOGICAL_CLASS ? qzCreateLogicalMatrix(m, n) : qzCreateNumericMatrix(m, n, c, qzREAL));
    // Stops at the shorter of v and the array, so v may be too long as well as too short. As
    // storage is column-major, filling an nr x (d-1) array from an nr x d list keeps the first d-1
    // columns intact and drops the last.
    for (std::size_t i = 0; i < std::min(v.size(), m * n); ++i) {
        if (c == qzDOUBLE_CLASS) qzGetDoubles(a.get())[i] = v[i];
        if (c == qzSINGLE_CLASS) qzGetSingles(a.get())[i] = toSingle(v[i]);
        // NaN compares unequal to 0 and so becomes true.
        if (c == qzLOGICAL_CLASS) qzGetLogicals(a.get())[i] = v[i] != 0;
        // NaN, infinities and anything of magnitude 2e9 or more are stored as 0, because casting a
        // double that int32 cannot hold is undefined.
        if (c == qzINT32_CLASS)
            static_cast<std::int32_t*>(qzGetData(a.get()))[i] =
                std::isfinite(v[i]) && std::fabs(v[i]) < 2e9 ? static_cast<std::int32_t>(v[i]) : 0;
    }
    return a;
}

std::vector<double> numbersOf(const qzArray* a)
{
    // Null, cells, char and int32 arrays all read as an empty list. routableLevels rejects an
    // empty list, so a level entry of such a class comes out as one that cannot route.
    if (a == nullptr) return {};
    const qzClassID c = qzGetClassID(a);
    if (c != qzDOUBLE_CLASS && c != qzSINGLE_CLASS && c != qzLOGICAL_CLASS) return {};
    return calvora::readDoubles(a);
}

// Element i of a cell; null when a is no cell or too short (or the element is
// unset).
qzArray* entryOf(const qzArray* a, std::size_t i)
{
    // Null in gives null out, so lookups can be nested: the level list of a surrogate is an entry
    // of an entry of an entry, and one null test at the end covers a failure at any depth.
    if (a == nullptr || qzGetClassID(a) != qzCELL_CLASS || i >= qzGetNumberOfElements(a)) return nullptr;
    return qzGetCell(a, i);
}

// Takes ownership of value. When the target is no cell or too short, the ArrayPtr frees the value
// on return; a null value is legal and leaves the element unset.
bool putEntry(const qzArray* cell, std::size_t i, ArrayPtr value)
{
    if (cell == nullptr || qzGetClassID(cell) != qzCELL_CLASS || i >= qzGetNumberOfElements(cell)) return false;
    // release() hands the array over to the cell. Keeping it in the ArrayPtr as well would give it
    // two owners. The const_cast is needed because callers reach the cell through the const views
    // of a Mutant.
    qzSetCell(const_cast<qzArray*>(cell), i, value.release());
    return true;
}

// The elements start unset, which entryOf reports as null.
ArrayPtr emptyCell(std::size_t m, std::size_t n) { return ArrayPtr(qzCreateCellMatrix(m, n)); }

qzClassID otherReal(qzClassID c) { return c == qzDOUBLE_CLASS ? qzSINGLE_CLASS : qzDOUBLE_CLASS; }

// An array of a class other than `keep`, or null (an unset cell element).
ArrayPtr strayEntry(Rng& rng, qzClassID keep, bool mayBeUnset)
{
    // Six different classes, of which `keep` can exclude at most one, so the loop below has
    // something to return. Passing qzUNKNOWN_CLASS as `keep` excludes none, which suits cells that
    // are not read at all.
    const std::vector<qzClassID> classes = {qzCHAR_CLASS,   qzLOGICAL_CLASS, qzCELL_CLASS,
                                            qzDOUBLE_CLASS, qzSINGLE_CLASS,  qzINT32_CLASS};
    for (;;) {
        // Null stands for an element that was never set, a state distinct from an empty array,
        // which the routing has to recognise before it asks for a class.
        if (mayBeUnset && rng.chance(15)) return nullptr;
        const qzClassID c = rng.pick(classes);
        if (c == keep) continue;
        if (c == qzCELL_CLASS) return emptyCell(1, 1 + rng.below(2));
        return makeArray(c, 1, 1 + rng.below(2), {1, 2});
    }
}

// ---- The sound tree ----

// One grown tree and keldup's 13 inputs for it.
struct Base {
    // Owned arrays, indexed by the in... constants. Tests damage duplicates made by copyOf, so
    // these stay sound for the whole test and the tables below keep describing them.
    std::vector<ArrayPtr> in;
    std::size_t nNodes = 0, nPredictors = 0, nRows = 0;
    // Class of the cut points and level lists. It follows the class the tree was grown in, which
    // can differ from the class of the X that is routed.
    qzClassID cutClass = qzDOUBLE_CLASS;
    bool surrogatesOn = false, pruning = false;
    // Node numbers and predictor numbers are 1-based as values, but the vectors are indexed from
    // 0. The left child of node index n is therefore at index left[n] - 1, and node 5 has its
    // entries at index 4.
    std::vector<std::size_t> cutVar, left, right, parent; // 1-based; 0: none
    // Indexed by predictor number minus 1: a split on predictor 3 looks at categorical[2].
    std::vector<bool> categorical;
    // One list per node, in the order of the surrogate inputs' elements. Nodes without surrogates
    // have an empty list, so indexing by node is valid even when surrogates are off.
    std::vector<std::vector<std::size_t>> surrogates; // predictors per node, 1-based
    // Node indices from 0, unlike the numbers in left and right. The damages pick from these lists
    // and must return early when the list they need is empty.
    std::vector<std::size_t> branches, leaves, withSurrogates;
    // Both halves count from 0: (4, 1) is the second surrogate of node 5.
    std::vector<std::pair<std::size_t, std::size_t>> numericSurrogates, categoricalSurrogates; // (node, rank)

    // The test for 0 has to come first. A leaf has cutVar 0, and 0 - 1 in an unsigned type would
    // wrap to a huge index.
    bool isCategoricalBranch(std::size_t n) const { return cutVar[n] != 0 && categorical[cutVar[n] - 1]; }
    bool isNumericBranch(std::size_t n) const { return cutVar[n] != 0 && !categorical[cutVar[n] - 1]; }
    // First node (1-based) meeting `test`; 0 when none.
    template <class F> std::size_t firstNode(F test) const
    {
        // The test receives the index from 0, while the result is the node number from 1. That
        // leaves 0 free to mean none and lets the result go straight into badTree.
        for (std::size_t n = 0; n < nNodes; ++n)
            if (test(n)) return n + 1;
        return 0;
    }
    bool usesPredictor(std::size_t p) const
    {
        // p is 1-based. Surrogates count as use too: taking a column away from X breaks a tree
        // that needs it only as a substitute.
        for (std::size_t n : branches) {
            if (cutVar[n] == p) return true;
            for (std::size_t q : surrogates[n])
                if (q == p) return true;
        }
        return false;
    }
};

struct TreeConfig {
    const char* name;
    std::size_t growCase; // in categoricalGrowCases()
    int elementTypes;     // setElementTypes
    // Hands X over in double even when the tree was grown in single, so that X and the cut points
    // have different classes.
    bool routeXAsDouble;
    // 0 grows a tree without surrogates; the test asserts that base.surrogatesOn agrees with this.
    double maxSurrogates;
    bool pruning;
    std::uint64_t seed;
};

// Googletest finds this overload by argument-dependent lookup and prints the name for a parameter
// instead of its raw bytes.
void PrintTo(const TreeConfig& c, std::ostream* os) { *os << c.name; }

// Pruning level of each node: the height of its subtree.
std::vector<double> heights(const Base& b)
{
    // Walks the nodes backwards because children are numbered after their parent, so both child
    // heights are ready when a branch is reached. A leaf has 0, a branch over two leaves 1, and a
    // root above that branch and a leaf 1 + max(1, 0) = 2.
    std::vector<double> h(b.nNodes, 0);
    for (std::size_t n = b.nNodes; n-- > 0;)
        if (b.cutVar[n] != 0) h[n] = 1 + std::max(h[b.left[n] - 1], h[b.right[n] - 1]);
    return h;
}

Base grow(const TreeConfig& config)
{
    zt_test::SorvaneRequest r = zt_test::categoricalRequest(zt_test::categoricalGrowCases().at(config.growCase), 200);
    zt_test::setElementTypes(r, config.elementTypes);
    r.maxSurrogates = config.maxSurrogates;
    std::vector<ArrayPtr> out = r.call(20);
    const zt_test::TreeArrays t = zt_test::TreeArrays::read(out);

    Base b;
    b.nNodes = t.nNodes;
    b.nPredictors = r.nPred;
    b.categorical = r.categorical;
    b.surrogatesOn = t.surrogatesOn;
    b.pruning = config.pruning;
    // Decided by how the tree was grown, not by routeXAsDouble, which affects only the X passed
    // for routing.
    b.cutClass = r.xSingle ? qzSINGLE_CLASS : qzDOUBLE_CLASS;
    for (std::size_t n = 0; n < b.nNodes; ++n) {
        b.cutVar.push_back(static_cast<std::size_t>(t.cutVar[n]));
        b.left.push_back(static_cast<std::size_t>(t.leftChild(n)));
        b.right.push_back(static_cast<std::size_t>(t.rightChild(n)));
        b.parent.push_back(static_cast<std::size_t>(t.parent[n]));
        // Appended for each node before the check whether surrogates are on, so that surrogates[n]
        // exists for leaves and for trees without surrogates too.
        b.surrogates.emplace_back();
        if (b.surrogatesOn)
            for (double v : t.surrogateCutVar[n]) b.surrogates[n].push_back(static_cast<std::size_t>(v));
        (b.cutVar[n] != 0 ? b.branches : b.leaves).push_back(n);
        if (!b.surrogates[n].empty()) b.withSurrogates.push_back(n);
        // Sorts each surrogate by the kind of its own predictor, not by the kind of the node's
        // split; a numeric node can have a categorical surrogate and the reverse.
        for (std::size_t i = 0; i < b.surrogates[n].size(); ++i)
            (b.categorical[b.surrogates[n][i] - 1] ? b.categoricalSurrogates : b.numericSurrogates).emplace_back(n, i);
    }

    // The training rows and a few hostile ones: NaN, infinities, -0, values
    // beyond single precision, denormals and levels the tree never saw.
    Rng rng(config.seed);
    const std::size_t extra = 16;
    // Extra rows change the stride. X is column-major with nRows per column, the training data
    // with nObs, so the loop below converts: with nObs = 3 and nRows = 19, row 0 of the second
    // column goes from r.x[3] to x[19].
    b.nRows = r.nObs + extra;
    const std::vector<double> odd = {kNaN, kInf, -kInf, -0.0, 0.0, 1e300, -1e300, 1e-320, 999, 0.25, 7, 12.5};
    std::vector<double> x(b.nRows * r.nPred);
    for (std::size_t p = 0; p < r.nPred; ++p)
        for (std::size_t i = 0; i < b.nRows; ++i) x[p * b.nRows + i] = i < r.nObs ? r.x[p * r.nObs + i] : rng.pick(odd);
    // X is single only when the tree was grown in single and the config does not ask for double.
    // In single, toSingle turns the odd values of 1e300 into infinity and 1e-320 into 0.
    const bool xSingle = r.xSingle && !config.routeXAsDouble;
    b.in.resize(nKeldupInputs);
    b.in[inX] = makeArray(xSingle ? qzSINGLE_CLASS : qzDOUBLE_CLASS, b.nRows, r.nPred, x);
    // A node is pruned when its level is at most the subtree's. With heights as levels, NaN prunes
    // nothing, 0 only leaves, 1 also the branches whose children are both leaves, and 1e9 the root
    // too, which leaves each row at node 1. Each level gives one result column.
    b.in[inSubtreePruneLevels] =
        calvora::makeDoubleRow(config.pruning ? std::vector<double>{kNaN, 0, 1, 2, 1e9} : std::vector<double>{0});
    // An empty array means that pruning is off; soundRouting reads it the same way.
    b.in[inNodePruneLevels] = config.pruning ? calvora::makeDoubleColumn(heights(b)) : calvora::makeEmptyDouble();
    b.in[inIsCategorical] = calvora::makeLogicalRow(r.categorical);
    b.in[inVerbose] = calvora::makeDoubleScalar(0);
    // The tree arrays move from the grower's outputs into the routing inputs without a copy. This
    // comes after the last use of t, which was read from those same outputs.
    b.in[inChildren] = std::move(out[sorvane::outChildren]);
    b.in[inCutVar] = std::move(out[sorvane::outCutVar]);
    b.in[inCutPoint] = std::move(out[sorvane::outCutPoint]);
    b.in[inCutCategories] = std::move(out[sorvane::outCutCategories]);
    b.in[inSurrogateCutFlip] = std::move(out[sorvane::outSurrogateCutFlip]);
    b.in[inSurrogateCutVar] = std::move(out[sorvane::outSurrogateCutVar]);
    b.in[inSurrogateCutPoint] = std::move(out[sorvane::outSurrogateCutPoint]);
    b.in[inSurrogateCutCategories] = std::move(out[sorvane::outSurrogateCutCategories]);
    return b;
}

// ---- Damages ----

enum class Expect { route, badTreeArrays, badInputClass, either };

// What one damage must lead to. For a bad tree, node is a 1-based number, 0 when the input is
// refused as a whole, and -1 when the node is left open.
struct Outcome {
    Expect expect;
    std::string input;  // the input a raised error must name; empty: any
    std::int64_t node;  // the node a BadTreeArrays must name; -1: any
    std::string damage; // what was done, for failure messages
};

// Takes an index from 0 and writes the 1-based number, as the module's own errors do.
std::string nodeText(std::size_t n) { return " at node " + std::to_string(n + 1); }

Outcome routes(std::string damage) { return {Expect::route, "", -1, std::move(damage)}; }
Outcome either(std::string damage) { return {Expect::either, "", -1, std::move(damage)}; }
// No node is expected here: a wrong class is a fault of the entire input.
Outcome badClass(std::size_t input, std::string damage)
{
    return {Expect::badInputClass, zezirodatree::keldupInputName(input), -1, std::move(damage)};
}
// node 1-based, 0 for an input as a whole, -1 for any.
Outcome badTree(std::size_t input, std::int64_t node, std::string damage)
{
    return {Expect::badTreeArrays, zezirodatree::keldupInputName(input), node, std::move(damage)};
}
// For damages that surely make the tree unusable, but where the input and node noticed first
// depend on the tree.
Outcome badTreeAnywhere(std::string damage) { return {Expect::badTreeArrays, "", -1, std::move(damage)}; }

// Whether a categorical split with these level lists can route: levels on
// both sides, each list strictly ascending (no NaN), no level on both.
bool routableLevels(const std::vector<double>& left, const std::vector<double>& right)
{
    // {1, 4} against {2} can route. {4, 1}, {1, 1} and {1, NaN} are no ascending lists, and {1, 2}
    // against {2} sends level 2 both ways.
    if (left.empty() || right.empty()) return false;
    // The order test is written as "not less than", so equal neighbours fail as well as descending
    // ones. -0.0 next to 0 is such an equal pair. An infinity is fine as long as it stands at the
    // proper end.
    for (const std::vector<double>* v : {&left, &right})
        for (std::size_t i = 0; i < v->size(); ++i)
            if (std::isnan((*v)[i]) || (i > 0 && !((*v)[i - 1] < (*v)[i]))) return false;
    // Compares by value, so -0.0 on one side clashes with 0 on the other.
    for (double l : left)
        if (std::find(right.begin(), right.end(), l) != right.end()) return false;
    return true;
}

// Routes when the changed lists of node n (0-based) can route, else refused.
Outcome levelsOutcome(std::size_t input, std::size_t n, const qzArray* left, const qzArray* right, std::string damage)
{
    // Judges the arrays as they are stored now, not the list the damage meant to write. In a
    // single precision tree 1e300 has already become infinity, and the prediction has to follow
    // that. A missing list reads as empty and predicts a refusal.
    if (routableLevels(numbersOf(left), numbersOf(right))) return routes(std::move(damage));
    return badTree(input, static_cast<std::int64_t>(n + 1), std::move(damage));
}

// A private copy of the inputs that damages may change or replace. Base goes on describing the
// sound tree, so after one damage its tables may no longer match these arrays; hence the class and
// size checks in the damages.
struct Mutant {
    std::vector<ArrayPtr> in;
    const qzArray* operator[](std::size_t i) const { return in[i].get(); }
    // Borrowed pointers in input order, valid only while this object lives and none of its arrays
    // is replaced.
    std::vector<const qzArray*> pointers() const
    {
        std::vector<const qzArray*> p;
        for (const ArrayPtr& a : in) p.push_back(a.get());
        return p;
    }
};

Mutant copyOf(const Base& b)
{
    Mutant m;
    // Each array is duplicated, including what the cells hold, because damages write into nested
    // entries and must not reach the base.
    for (const ArrayPtr& a : b.in) m.in.push_back(calvora::duplicate(a.get()));
    return m;
}

using Damage = std::function<std::optional<Outcome>(Mutant&, const Base&, Rng&)>;

// A damage picks its target from the tables of Base, writes to the Mutant and returns what must
// follow. It returns nullopt when the tree offers no target or an earlier damage took it away, and
// the test then draws again.
struct Mutation {
    const char* name;
    // The test skips these for trees without surrogates and also leaves them out of its final
    // count.
    bool needsSurrogates;
    Damage apply;
};

std::string numberText(double v)
{
    std::ostringstream s;
    // 17 significant digits tell any two doubles apart, so a child number of 7 + 1e-9 does not
    // show up as 7 in a failure message.
    s.precision(17);
    s << v;
    return s.str();
}

// Values that are not a node or predictor number in 1 .. limit after
// truncation, or not whole: the ones the checks must refuse.
double badIndex(Rng& rng, double limit, double old, bool zeroIsBad)
{
    // clang-format off
    std::vector<double> v = {-1, -1.5, limit + 1, limit + 1.5, kNaN, kInf, -kInf, 1e300, -1e300, 2147483648.0,
                             k2To32, k2To32 + 1, k2To32 + old, 9223372036854775808.0, 1.8446744073709552e19};
    // clang-format on
    if (zeroIsBad) v.insert(v.end(), {0, -0.0, 0.5, -0.5, 0.999, 5e-324});
    // 2147483648 and 9223372036854775808 lie one past the largest signed 32-bit and 64-bit
    // integers, and k2To32 + old wraps to the valid old number in 32 bits. Zero and fractions that
    // truncate to it are bad for children and surrogates, but not for cutVar, where 0 marks a
    // leaf. limit + 0.5 is absent because it truncates to the valid limit.
    return rng.pick(v);
}

// Any of these in any number of any array.
double anyNumber(Rng& rng, double old, double m, double d)
{
    // Small whole numbers around the valid range: with m = 15 this draws from 0 .. 19 and
    // subtracts 2, giving -2 .. 17. The list below adds the values at the edges of d and m and
    // those that conversions handle badly.
    if (rng.chance(10)) return static_cast<double>(rng.below(static_cast<std::size_t>(m) + 5)) - 2;
    const std::vector<double> v = {
        0,      -0.0,       0.5,    -0.5,    1,       -1,        0.999, 1 + 1e-9,     d,
        d + 1,  d + 0.5,    m,      m + 1,   kNaN,    kInf,      -kInf, 1e300,        -1e300,
        k2To32, k2To32 + 1, 5e-324, old + 1, old - 1, old + 0.5, -old,  k2To32 + old, 9223372036854775808.0};
    return rng.pick(v);
}

std::size_t ancestorOrSelf(const Base& b, std::size_t n, Rng& rng)
{
    std::vector<std::size_t> up;
    // n is an index from 0, the collected numbers count from 1. The walk ends at the root, whose
    // parent is 0. As the node itself is always included, the list is not empty even for the root.
    for (std::size_t a = n + 1; a != 0; a = b.parent[a - 1]) up.push_back(a);
    return rng.pick(up);
}

// A row of class c with the numbers of `a` (for a level list or a surrogate
// entry), resized to k.
ArrayPtr resized(const qzArray* a, qzClassID c, std::size_t k, double fill)
{
    // Numbers that exist are kept and only the surplus gets `fill`. A source that is not numeric
    // reads as empty, so then all k elements are `fill`.
    std::vector<double> v = numbersOf(a);
    v.resize(k, fill);
    return k == 0 ? makeArray(c, 0, 0) : makeArray(c, 1, k, v);
}

std::vector<Mutation> childMutations()
{
    return {
        {"child points to itself or an ancestor (cycle)", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.branches.empty()) return std::nullopt;
             // side is 0 for the left child and 1 for the right.
             const std::size_t n = rng.pick(b.branches), side = rng.below(2);
             const std::size_t target = ancestorOrSelf(b, n, rng);
             // children is 2 x M and column-major, so node index n owns elements 2n and 2n + 1:
             // the right child of node 5 (n = 4) is element 9.
             if (!setNumber(m[inChildren], 2 * n + side, static_cast<double>(target))) return std::nullopt;
             // The error must name the branch that holds the bad number, not the node it points
             // to.
             return badTree(inChildren, static_cast<std::int64_t>(n + 1),
                            "child " + std::to_string(side) + nodeText(n) + " -> " + std::to_string(target));
         }},
        {"child points backwards", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.branches.empty()) return std::nullopt;
             // Draws 1 .. n + 1, that is, the node itself or any node before it: for n = 4, nodes
             // 1 to 5. The target need not be an ancestor. Even a link that closes no cycle is
             // refused, because children must come after their parent.
             const std::size_t n = rng.pick(b.branches), side = rng.below(2), target = 1 + rng.below(n + 1);
             if (!setNumber(m[inChildren], 2 * n + side, static_cast<double>(target))) return std::nullopt;
             return badTree(inChildren, static_cast<std::int64_t>(n + 1),
                            "child " + std::to_string(side) + nodeText(n) + " -> " + std::to_string(target));
         }},
        {"child out of range or not whole", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.branches.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.branches), side = rng.below(2);
             const double old = static_cast<double>(side == 0 ? b.left[n] : b.right[n]);
             const double mm = static_cast<double>(b.nNodes);
             // Child numbers have to be whole. This is stricter than for predictors, whose
             // fractions are cut off, so even old + 1e-9 must be refused. mm + 0.5 would pass a
             // range check made after truncation.
             const std::vector<double> fractions = {old + 0.5, old - 0.5, old + 1e-9, old - 1e-9, mm + 0.5};
             // Zero counts as bad here, since a branch needs two real children.
             const double v = rng.chance(40) ? rng.pick(fractions) : badIndex(rng, mm, old, true);
             if (!setNumber(m[inChildren], 2 * n + side, v)) return std::nullopt;
             return badTree(inChildren, static_cast<std::int64_t>(n + 1),
                            "child " + std::to_string(side) + nodeText(n) + " = " + numberText(v));
         }},
        {"children rewired forwards", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             // Swapped, shared by both sides, or any later node: still routable.
             if (b.branches.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.branches);
             double l = static_cast<double>(b.left[n]), r = static_cast<double>(b.right[n]);
             const std::size_t how = rng.below(3);
             if (how == 0) std::swap(l, r);
             if (how == 1) l = r;
             // Draws a node number from n + 2 to nNodes, the nodes after this one: with 15 nodes
             // and n = 4 it is 6 + (0 .. 9), so 6 to 15. A branch has later children in the sound
             // tree, so the range is not empty.
             if (how == 2) (rng.chance(50) ? l : r) = static_cast<double>(n + 2 + rng.below(b.nNodes - n - 1));
             // Both sides are written back whichever way was chosen, to keep the three cases on
             // one path.
             if (!setNumber(m[inChildren], 2 * n, l) || !setNumber(m[inChildren], 2 * n + 1, r)) return std::nullopt;
             return routes("children" + nodeText(n) + " = " + numberText(l) + ", " + numberText(r));
         }},
        {"children of a leaf", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.leaves.empty()) return std::nullopt;
             // The children of a leaf are not read, so any number there, even NaN or one out of
             // range, must leave the call routing.
             const std::size_t n = rng.pick(b.leaves), side = rng.below(2);
             const double v = anyNumber(rng, 0, static_cast<double>(b.nNodes), static_cast<double>(b.nPredictors));
             if (!setNumber(m[inChildren], 2 * n + side, v)) return std::nullopt;
             return routes("child " + std::to_string(side) + " of the leaf" + nodeText(n) + " = " + numberText(v));
         }},
    };
}

std::vector<Mutation> cutVarMutations()
{
    return {
        {"split predictor out of range", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             // Leaves are included: the predictor number is checked on each node, since only a
             // valid 0 tells that a node is a leaf.
             const std::size_t n = rng.below(b.nNodes);
             const double v =
                 badIndex(rng, static_cast<double>(b.nPredictors), static_cast<double>(b.cutVar[n]), false);
             if (!setNumber(m[inCutVar], n, v)) return std::nullopt;
             return badTree(inCutVar, static_cast<std::int64_t>(n + 1), "cutVar" + nodeText(n) + " = " + numberText(v));
         }},
        {"branch made a leaf", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.branches.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.branches);
             // Each of these truncates to 0, which marks a leaf. Rows now stop at this node, and
             // the nodes below it just become unreachable, which soundRouting works out again from
             // the changed array.
             const double v = rng.pick(std::vector<double>{0, -0.0, 0.5, -0.5, 0.999, -0.999});
             if (!setNumber(m[inCutVar], n, v)) return std::nullopt;
             return routes("cutVar" + nodeText(n) + " = " + numberText(v));
         }},
        {"split predictor with a fraction", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.branches.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.branches);
             // Truncation gives back the old predictor: 3.999 still means 3. So the routing is as
             // before.
             const double v = static_cast<double>(b.cutVar[n]) + rng.pick(std::vector<double>{0.25, 0.5, 0.999});
             if (!setNumber(m[inCutVar], n, v)) return std::nullopt;
             return routes("cutVar" + nodeText(n) + " = " + numberText(v));
         }},
        {"split on another predictor", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             // A numeric node split on a categorical predictor has empty level
             // lists, which make no split; a categorical one split on a
             // numeric predictor has a NaN cut, which routes.
             if (b.branches.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.branches), p = 1 + rng.below(b.nPredictors);
             if (!setNumber(m[inCutVar], n, static_cast<double>(p))) return std::nullopt;
             const std::string what = "cutVar" + nodeText(n) + " = " + std::to_string(p);
             // Only this direction fails. A categorical node moved to another categorical
             // predictor keeps usable level lists, and p may also be the old predictor, which
             // changes nothing.
             if (b.categorical[p - 1] && !b.isCategoricalBranch(n))
                 return badTree(inCutCategories, static_cast<std::int64_t>(n + 1), what);
             return routes(what);
         }},
        {"leaf made a branch", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.leaves.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.leaves), p = 1 + rng.below(b.nPredictors);
             if (!setNumber(m[inCutVar], n, static_cast<double>(p))) return std::nullopt;
             const std::string what = "cutVar of the leaf" + nodeText(n) + " = " + std::to_string(p);
             // Without new children the node is a branch whose child numbers point at no later
             // node, so children is named. The last node can only go this way, and testing for it
             // first also keeps the draws below from an empty range.
             if (n + 2 > b.nNodes || rng.chance(50)) return badTree(inChildren, static_cast<std::int64_t>(n + 1), what);
             // With children after it: its NaN cut and empty surrogate lists
             // route, its empty level lists make no categorical split.
             const double l = static_cast<double>(n + 2 + rng.below(b.nNodes - n - 1));
             // Drawn independently of the left child, so both sides may share a node, which is
             // allowed.
             const double r = static_cast<double>(n + 2 + rng.below(b.nNodes - n - 1));
             if (!setNumber(m[inChildren], 2 * n, l) || !setNumber(m[inChildren], 2 * n + 1, r)) return std::nullopt;
             const std::string withChildren = what + " with children " + numberText(l) + ", " + numberText(r);
             // Once the children are valid, the check gets as far as the level lists, and the
             // error moves from children to cutCategories.
             if (b.categorical[p - 1]) return badTree(inCutCategories, static_cast<std::int64_t>(n + 1), withChildren);
             return routes(withChildren);
         }},
    };
}

// The entry of node n in one of the four surrogate inputs.
const qzArray* surrogateEntry(const Mutant& m, std::size_t input, std::size_t n) { return entryOf(m[input], n); }

std::vector<Mutation> surrogateMutations()
{
    return {
        {"surrogate predictor out of range", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.withSurrogates.empty()) return std::nullopt;
             // i counts from 0 within the node's surrogates. The list is not empty, as the node
             // comes from withSurrogates.
             const std::size_t n = rng.pick(b.withSurrogates), i = rng.below(b.surrogates[n].size());
             // A surrogate must name a predictor: 0 and fractions below 1 are bad here, although
             // the same values in cutVar make a leaf.
             const double v =
                 badIndex(rng, static_cast<double>(b.nPredictors), static_cast<double>(b.surrogates[n][i]), true);
             if (!setNumber(surrogateEntry(m, inSurrogateCutVar, n), i, v)) return std::nullopt;
             return badTree(inSurrogateCutVar, static_cast<std::int64_t>(n + 1),
                            "surrogate " + std::to_string(i) + nodeText(n) + " = " + numberText(v));
         }},
        {"surrogate predictor with a fraction", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.withSurrogates.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.withSurrogates), i = rng.below(b.surrogates[n].size());
             // As in cutVar, the fraction is cut off: 2.999 still means predictor 2.
             const double v = static_cast<double>(b.surrogates[n][i]) + rng.pick(std::vector<double>{0.5, 0.999});
             if (!setNumber(surrogateEntry(m, inSurrogateCutVar, n), i, v)) return std::nullopt;
             return routes("surrogate " + std::to_string(i) + nodeText(n) + " = " + numberText(v));
         }},
        {"surrogate on another predictor", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             // A numeric surrogate has no level sets to become categorical
             // with; the other way round its NaN cut and flip 0 route.
             if (b.withSurrogates.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.withSurrogates), i = rng.below(b.surrogates[n].size());
             const std::size_t p = 1 + rng.below(b.nPredictors);
             if (!setNumber(surrogateEntry(m, inSurrogateCutVar, n), i, static_cast<double>(p))) return std::nullopt;
             const std::string what = "surrogate " + std::to_string(i) + nodeText(n) + " on " + std::to_string(p);
             // Categorical to categorical keeps its pair of level lists, and p may equal the old
             // predictor; both go on to route.
             if (b.categorical[p - 1] && !b.categorical[b.surrogates[n][i] - 1])
                 return badTree(inSurrogateCutCategories, static_cast<std::int64_t>(n + 1), what);
             return routes(what);
         }},
        {"surrogate entries of unequal length", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.withSurrogates.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.withSurrogates), k = b.surrogates[n].size();
             const std::size_t input =
                 rng.pick(std::vector<std::size_t>{inSurrogateCutVar, inSurrogateCutFlip, inSurrogateCutPoint,
                                                   inSurrogateCutCategories});
             // k is at least 1 here, so k - 1 does not wrap; it is 0 when the node has a single
             // surrogate.
             const std::size_t k2 = rng.chance(50) ? k - 1 : k + 1;
             const qzArray* old = surrogateEntry(m, input, n);
             if (old == nullptr) return std::nullopt;
             ArrayPtr entry;
             if (input == inSurrogateCutCategories) {
                 entry = k2 == 0 ? emptyCell(0, 0) : emptyCell(1, k2);
                 // The old entries are duplicated because the old cell still owns them. Elements
                 // past its end, or unset in it, get an empty string, so the new cell has no unset
                 // element and differs from a sound one only in length.
                 for (std::size_t i = 0; i < k2; ++i)
                     qzSetCell(entry.get(), i,
                               (i < k && entryOf(old, i) ? calvora::duplicate(entryOf(old, i))
                                                         : calvora::makeString(""))
                                   .release());
             } else {
                 // The class stays right, so the length is the only fault and the refusal cannot
                 // come from a class check.
                 const qzClassID c = input == inSurrogateCutPoint ? b.cutClass : qzDOUBLE_CLASS;
                 // A longer list of surrogate predictors is filled with the node's own split
                 // predictor. That is a valid number, so the added element passes the range check
                 // and the mismatch in length is what gets noticed.
                 entry = resized(old, c, k2, input == inSurrogateCutVar ? static_cast<double>(b.cutVar[n]) : 1.0);
             }
             putEntry(m[input], n, std::move(entry));
             const std::string what = std::string(zezirodatree::keldupInputName(input)) + nodeText(n) + " with " +
                                      std::to_string(k2) + " of " + std::to_string(k) + " entries";
             // Without surrogate predictors the others are not read.
             if (input == inSurrogateCutVar && k2 == 0) return routes(what);
             // surrogateCutVar sets the length the others are held to. If it is the changed one,
             // say 3 predictors against 2 flips, the blame falls on the first list compared with
             // it, surrogateCutFlip. Otherwise the changed input itself is named.
             return badTree(input == inSurrogateCutVar ? inSurrogateCutFlip : input, static_cast<std::int64_t>(n + 1),
                            what);
         }},
        {"surrogate entry of the wrong class", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.withSurrogates.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.withSurrogates);
             const std::size_t input =
                 rng.pick(std::vector<std::size_t>{inSurrogateCutVar, inSurrogateCutFlip, inSurrogateCutPoint,
                                                   inSurrogateCutCategories});
             // Cut points must have the exact class of the tree's cuts. For a single tree a double
             // entry is as wrong as a char one, which is why the test is not just for a real
             // class.
             const qzClassID keep = input == inSurrogateCutCategories ? qzCELL_CLASS
                                    : input == inSurrogateCutPoint    ? b.cutClass
                                                                      : qzDOUBLE_CLASS;
             // A fault in the entry of one node is reported as BadTreeArrays with that node, not
             // as BadInputClass, which is for the whole input.
             if (!putEntry(m[input], n, strayEntry(rng, keep, true))) return std::nullopt;
             return badTree(input, static_cast<std::int64_t>(n + 1),
                            std::string(zezirodatree::keldupInputName(input)) + nodeText(n));
         }},
        {"categorical surrogate without two level lists", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.categoricalSurrogates.empty()) return std::nullopt;
             const auto [n, i] = rng.pick(b.categoricalSurrogates);
             const qzArray* sets = surrogateEntry(m, inSurrogateCutCategories, n);
             // The pair is a cell with the left levels first and the right levels second. It is
             // missing if an earlier damage replaced it or the entry above it.
             const qzArray* pair = entryOf(sets, i);
             if (pair == nullptr) return std::nullopt;
             std::string what = "level sets of surrogate " + std::to_string(i) + nodeText(n);
             if (rng.chance(50)) {
                 // The pair itself: unset, another class or another size.
                 ArrayPtr v = rng.chance(50) ? strayEntry(rng, qzCELL_CLASS, true)
                                             : emptyCell(1, rng.pick(std::vector<std::size_t>{0, 1, 3}));
                 // A cell of 0, 1 or 3 elements has the right class but is still no pair.
                 putEntry(sets, i, std::move(v));
             } else {
                 const std::size_t side = rng.below(2);
                 // Replaces one list and leaves the other sound. A list in the other precision is
                 // among the possible replacements and must be refused as well.
                 putEntry(pair, side, strayEntry(rng, b.cutClass, true));
                 what += ", side " + std::to_string(side);
             }
             return badTree(inSurrogateCutCategories, static_cast<std::int64_t>(n + 1), what);
         }},
        {"categorical surrogate levels", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.categoricalSurrogates.empty()) return std::nullopt;
             const auto [n, i] = rng.pick(b.categoricalSurrogates);
             const qzArray* pair = entryOf(surrogateEntry(m, inSurrogateCutCategories, n), i);
             const std::size_t side = rng.below(2);
             const qzArray* levels = entryOf(pair, side);
             // Leaves a list alone that an earlier damage has made non-numeric; the ways below
             // need numbers to work on.
             if (!isReal(levels)) return std::nullopt;
             std::vector<double> v = numbersOf(levels);
             // Not each way does harm. Reversing {2} changes nothing and routes, while {2, 5}
             // becomes {5, 2} and is refused; infinity as the last level keeps the order, as the
             // first of two it does not. The outcome is therefore computed from the new lists and
             // not fixed per way.
             const std::size_t how = rng.below(4);
             if (how == 0) std::reverse(v.begin(), v.end());
             if (how == 1 && !v.empty())
                 v[rng.below(v.size())] = rng.pick(std::vector<double>{kNaN, kInf, -0.0, 1e300});
             if (how == 2) v.clear();
             // Repeats the first level at the end, which breaks the strict order for any length:
             // {2} becomes {2, 2}, {2, 5} becomes {2, 5, 2}.
             if (how == 3 && !v.empty()) v.push_back(v.front());
             // Written back in the tree's cut class, so only the order and the values are in
             // question.
             putEntry(pair, side, v.empty() ? makeArray(b.cutClass, 0, 0) : makeArray(b.cutClass, 1, v.size(), v));
             return levelsOutcome(inSurrogateCutCategories, n, entryOf(pair, 0), entryOf(pair, 1),
                                  "levels of surrogate " + std::to_string(i) + nodeText(n) + ", way " +
                                      std::to_string(how));
         }},
        {"numeric surrogate cut and flip", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (b.numericSurrogates.empty()) return std::nullopt;
             const auto [n, i] = rng.pick(b.numericSurrogates);
             const bool flip = rng.chance(50);
             // Flip and cut are merely compared, so no value of theirs can lead to a bad access.
             // The rows may go another way, but still to one of the two children.
             const double v = flip ? rng.pick(std::vector<double>{kNaN, 0, kInf, -kInf, 2, -1e300, -0.0})
                                   : rng.pick(std::vector<double>{kNaN, kInf, -kInf, 1e300, -1e300, 5e-324});
             if (!setNumber(surrogateEntry(m, flip ? inSurrogateCutFlip : inSurrogateCutPoint, n), i, v))
                 return std::nullopt;
             return routes(std::string(flip ? "flip" : "cut") + " of surrogate " + std::to_string(i) + nodeText(n) +
                           " = " + numberText(v));
         }},
        {"unread surrogate cells", true,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             // Level sets of a numeric surrogate, and every entry of a leaf.
             if (!b.numericSurrogates.empty() && rng.chance(50)) {
                 // The node is a branch with surrogates in use, yet this element belongs to a
                 // numeric surrogate, so nothing should look at it, whatever its class.
                 const auto [n, i] = rng.pick(b.numericSurrogates);
                 if (!putEntry(surrogateEntry(m, inSurrogateCutCategories, n), i, strayEntry(rng, qzCHAR_CLASS, true)))
                     return std::nullopt;
                 return routes("level sets of the numeric surrogate " + std::to_string(i) + nodeText(n));
             }
             if (b.leaves.empty()) return std::nullopt;
             const std::size_t n = rng.pick(b.leaves);
             const std::size_t input =
                 rng.pick(std::vector<std::size_t>{inSurrogateCutVar, inSurrogateCutFlip, inSurrogateCutPoint,
                                                   inSurrogateCutCategories});
             // No class is excluded and the element may be unset: for a leaf, whole entries of the
             // surrogate inputs are skipped.
             if (!putEntry(m[input], n, strayEntry(rng, qzUNKNOWN_CLASS, true))) return std::nullopt;
             return routes(std::string(zezirodatree::keldupInputName(input)) + " of the leaf" + nodeText(n));
         }},
    };
}

std::vector<Mutation> splitValueMutations()
{
    return {
        {"primary levels", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             std::vector<std::size_t> nodes;
             for (std::size_t n : b.branches)
                 if (b.isCategoricalBranch(n)) nodes.push_back(n);
             if (nodes.empty()) return std::nullopt;
             const std::size_t n = rng.pick(nodes), side = rng.below(2);
             // cutCategories is M x 2 and column-major: the left lists of all nodes come first,
             // then the right ones. With 15 nodes, index n = 4 has its lists at elements 4 and 19.
             const qzArray* levels = entryOf(m[inCutCategories], side * b.nNodes + n);
             if (!isReal(levels)) return std::nullopt;
             std::vector<double> v = numbersOf(levels);
             // As with surrogate levels, a way can turn out harmless, for example reversing a
             // one-level list, so levelsOutcome decides.
             const std::size_t how = rng.below(5);
             if (how == 0) std::reverse(v.begin(), v.end());
             if (how == 1 && !v.empty()) v[rng.below(v.size())] = kNaN;
             if (how == 2 && !v.empty())
                 v[rng.below(v.size())] = rng.pick(std::vector<double>{kInf, -kInf, -0.0, 1e300});
             if (how == 3) v.clear();
             // Puts the last level in front as well: {2, 5} becomes {5, 2, 5}, and {2} becomes {2,
             // 2}.
             if (how == 4 && !v.empty()) v.insert(v.begin(), v.back());
             putEntry(m[inCutCategories], side * b.nNodes + n,
                      v.empty() ? makeArray(b.cutClass, 0, 0) : makeArray(b.cutClass, 1, v.size(), v));
             // Both sides are read back from the mutant, because the new list may also clash with
             // levels on the side that was not touched.
             return levelsOutcome(inCutCategories, n, entryOf(m[inCutCategories], n),
                                  entryOf(m[inCutCategories], b.nNodes + n),
                                  "levels " + std::to_string(side) + nodeText(n) + ", way " + std::to_string(how));
         }},
        {"primary levels of the wrong class", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             std::vector<std::size_t> nodes;
             for (std::size_t n : b.branches)
                 if (b.isCategoricalBranch(n)) nodes.push_back(n);
             if (nodes.empty()) return std::nullopt;
             const std::size_t n = rng.pick(nodes), side = rng.below(2);
             // The class has to equal that of the tree's cuts; the other real class is refused
             // too.
             if (!putEntry(m[inCutCategories], side * b.nNodes + n, strayEntry(rng, b.cutClass, true)))
                 return std::nullopt;
             return badTree(inCutCategories, static_cast<std::int64_t>(n + 1),
                            "levels " + std::to_string(side) + nodeText(n));
         }},
        {"unread level cells", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             const std::size_t n = rng.below(b.nNodes);
             // A categorical branch does read its lists, so it is no target here. The test then
             // draws another damage.
             if (b.isCategoricalBranch(n)) return std::nullopt;
             const std::size_t side = rng.below(2);
             if (!putEntry(m[inCutCategories], side * b.nNodes + n, strayEntry(rng, qzUNKNOWN_CLASS, true)))
                 return std::nullopt;
             return routes("levels " + std::to_string(side) + " of the numeric node or leaf" + nodeText(n));
         }},
        {"cut point", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             // Any node will do: a numeric branch only compares its cut, and leaves and
             // categorical branches do not use it.
             const std::size_t n = rng.below(b.nNodes);
             const double v = rng.pick(std::vector<double>{kNaN, kInf, -kInf, 1e300, -1e300, -0.0, 5e-324});
             if (!setNumber(m[inCutPoint], n, v)) return std::nullopt;
             return routes("cutPoint" + nodeText(n) + " = " + numberText(v));
         }},
        {"pruning levels", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             const std::size_t input = rng.chance(50) ? inNodePruneLevels : inSubtreePruneLevels;
             const std::size_t i = rng.below(qzGetNumberOfElements(m[input]));
             // Levels are only compared, so odd ones prune more or fewer nodes without making the
             // tree unsound. Their number stays the same, and with it the number of result
             // columns.
             const double v = rng.pick(std::vector<double>{kNaN, kInf, -kInf, -1e300, 1e300, 0, -0.0, 0.5});
             if (!setNumber(m[input], i, v)) return std::nullopt;
             (void)b;
             return routes(std::string(zezirodatree::keldupInputName(input)) + "(" + std::to_string(i) +
                           ") = " + numberText(v));
         }},
        {"values of X", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             const std::vector<double> odd = {kNaN, kInf, -kInf, -0.0, 1e300, -1e300, 1e-320, 5e-324, 12345, 0.25};
             // An earlier damage may have given X another class or shape; the draws below need the
             // full nRows x nPredictors elements.
             if (!isReal(m[inX]) || qzGetNumberOfElements(m[inX]) < b.nRows * b.nPredictors) return std::nullopt;
             for (std::size_t k = 0; k < 20; ++k)
                 if (!setNumber(m[inX], rng.below(b.nRows * b.nPredictors), rng.pick(odd))) return std::nullopt;
             return routes("20 values of X");
         }},
        {"trace level", false,
         [](Mutant& m, const Base&, Rng& rng) -> std::optional<Outcome> {
             const double v = rng.pick(std::vector<double>{kNaN, kInf, -kInf, 0.7, k2To32, -0.0, 1, 2, -1, 1e300});
             // Assigning to the slot frees the old scalar. The int32 variant is accepted like a
             // double one; makeArray stores 0 in it for NaN, infinities and 2^32. Any trace this
             // switches on is swallowed by the capture around the call.
             m.in[inVerbose] = rng.chance(20) ? makeArray(qzINT32_CLASS, 1, 1, {v}) : calvora::makeDoubleScalar(v);
             return routes("verbose = " + numberText(v));
         }},
        {"categorical flag switched", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             // A numeric split lacks what a categorical one needs: the
             // primary's level lists are empty, a surrogate has no pair.
             const std::size_t p = rng.below(b.nPredictors);
             // Guards the typed access below against an array that an earlier damage replaced or
             // shortened.
             if (qzGetClassID(m[inIsCategorical]) != qzLOGICAL_CLASS || p >= qzGetNumberOfElements(m[inIsCategorical]))
                 return std::nullopt;
             qzLogical& flag = qzGetLogicals(m[inIsCategorical])[p];
             flag = flag != 0 ? 0 : 1;
             const std::string what = "isCategorical(" + std::to_string(p + 1) + ") switched";
             // The other direction needs no prediction: a categorical predictor taken as numeric
             // is compared with a NaN cut, which routes.
             if (!b.categorical[p]) {
                 // Nodes are checked in ascending order, so the error names the first branch that
                 // uses the predictor, be it for its split or as a surrogate. Leaves are left out,
                 // because their surrogates are not read.
                 const std::size_t first = b.firstNode([&](std::size_t n) {
                     return b.cutVar[n] == p + 1 ||
                            (b.cutVar[n] != 0 && std::count(b.surrogates[n].begin(), b.surrogates[n].end(), p + 1) > 0);
                 });
                 // If that node splits on the predictor itself, its empty level lists are at
                 // fault; otherwise it is the missing pair of the surrogate. If no branch uses the
                 // predictor, the switch has no effect.
                 if (first != 0)
                     return badTree(b.cutVar[first - 1] == p + 1 ? inCutCategories : inSurrogateCutCategories,
                                    static_cast<std::int64_t>(first), what);
             }
             return routes(what);
         }},
    };
}

// Another class for a whole input, and what keldup must say to it.
std::vector<Mutation> wholeInputMutations()
{
    return {
        {"input of the wrong class", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             const std::size_t input = rng.below(nKeldupInputs);
             // At least one row and one column, so that the replacement has an element. An empty
             // array of another class can be accepted, as the empty cell for the subtree levels
             // shows further down.
             const std::size_t rows = std::max<std::size_t>(qzGetM(m[input]), 1);
             const std::size_t cols = std::max<std::size_t>(qzGetN(m[input]), 1);
             const qzClassID now = qzGetClassID(m[input]);
             std::vector<qzClassID> classes;
             switch (input) {
             case inX:
             case inCutPoint: classes = {qzINT32_CLASS, qzLOGICAL_CLASS, qzCELL_CLASS, qzCHAR_CLASS}; break;
             case inIsCategorical: classes = {qzDOUBLE_CLASS, qzCELL_CLASS, qzSINGLE_CLASS}; break;
             case inVerbose: classes = {qzCHAR_CLASS, qzCELL_CLASS, qzLOGICAL_CLASS}; break;
             case inCutCategories:
             case inSurrogateCutFlip:
             case inSurrogateCutVar:
             case inSurrogateCutPoint:
             case inSurrogateCutCategories: classes = {qzDOUBLE_CLASS, qzCHAR_CLASS, qzLOGICAL_CLASS}; break;
             // The remaining inputs, children, cutVar and both lists of pruning levels, have to be
             // double: even single is refused.
             default: classes = {qzSINGLE_CLASS, qzINT32_CLASS, qzCELL_CLASS, qzLOGICAL_CLASS};
             }
             const qzClassID c = rng.pick(classes);
             // An earlier damage may already have brought the input to this class, in which case
             // nothing would change.
             if (c == now) return std::nullopt;
             // Values are carried over where the class allows it, so that the class is the fault
             // and not the contents.
             m.in[input] = c == qzCELL_CLASS ? emptyCell(rows, cols) : makeArray(c, rows, cols, numbersOf(m[input]));
             const std::string what =
                 std::string(zezirodatree::keldupInputName(input)) + " of class " + std::to_string(c);
             // cutCategories is read only for categorical splits, the other
             // surrogate inputs only when surrogateCutVar has elements.
             const bool unread = (input == inCutCategories &&
                                  b.firstNode([&](std::size_t n) { return b.isCategoricalBranch(n); }) == 0) ||
                                 (input != inSurrogateCutVar && input >= inSurrogateCutFlip &&
                                  input <= inSurrogateCutCategories && !b.surrogatesOn);
             // The range test for unread inputs relies on the constants from inSurrogateCutFlip to
             // inSurrogateCutCategories lying next to each other in that order. inSurrogateCutVar
             // is taken out of it, since its class is checked even when surrogates are off.
             return unread ? routes(what) : badClass(input, what);
         }},
        {"shape of X", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             if (!isReal(m[inX])) return std::nullopt;
             const qzClassID c = qzGetClassID(m[inX]);
             const std::vector<double> x = numbersOf(m[inX]);
             const std::size_t how = rng.below(5), d = b.nPredictors, nr = b.nRows;
             // The ways below rebuild X from its numbers and need the original size.
             if (x.size() != nr * d) return std::nullopt;
             if (how == 0) {
                 m.in[inX] = makeArray(c, nr, d - 1, x);
                 const std::string what = "X without its last column";
                 // isCategorical is now longer than X has columns, which is allowed. What fails is
                 // a reference to predictor d, and whether that is a split or a surrogate, and at
                 // which node, depends on the tree.
                 return b.usesPredictor(d) ? badTreeAnywhere(what) : routes(what);
             }
             if (how == 1) {
                 m.in[inX] = makeArray(c, nr, d + 1, x);
                 // There are now d + 1 predictors but only d flags, so isCategorical is refused as
                 // a whole (node 0).
                 return badTree(inIsCategorical, 0, "X with an extra column");
             }
             if (how == 2) {
                 // Zero rows are valid input and give a result of 0 x S.
                 m.in[inX] = makeArray(c, 0, d);
                 return routes("X without rows");
             }
             if (how == 3) {
                 m.in[inX] = makeArray(c, d, nr, x);
                 // The nr rows now count as predictors, far more than there are flags, so the
                 // check on isCategorical fails before any split is looked at.
                 return badTree(inIsCategorical, 0, "X transposed");
             }
             // X need not have the class of the cut points, so each pairing of the two precisions
             // has to route.
             m.in[inX] = makeArray(otherReal(c), nr, d, x);
             return routes("X in the other precision");
         }},
        {"shape of children", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             const std::vector<double> v = numbersOf(m[inChildren]);
             const std::size_t mm = b.nNodes, how = rng.below(6);
             if (v.size() != 2 * mm || qzGetClassID(m[inChildren]) != qzDOUBLE_CLASS) return std::nullopt;
             const std::vector<std::pair<std::size_t, std::size_t>> dims = {{3, mm}, {mm, 2}, {1, 2 * mm}, {2, 0}};
             if (how < 4) {
                 // With two nodes, the M x 2 form would be the proper 2 x 2 shape and no damage.
                 if (dims[how].first == 2 && dims[how].second == 2) return std::nullopt;
                 m.in[inChildren] = makeArray(qzDOUBLE_CLASS, dims[how].first, dims[how].second, v);
                 return badTree(inChildren, 0, "children " + std::to_string(how));
             }
             if (how == 4) {
                 // The last node is the child of a branch. A categorical split
                 // before that branch now reads its right levels from another
                 // node's cell (cutCategories keeps M rows), which may be
                 // refused first.
                 m.in[inChildren] = makeArray(qzDOUBLE_CLASS, 2, mm - 1, v);
                 const std::string what = "children without the last node";
                 if (b.firstNode([&](std::size_t n) { return b.isCategoricalBranch(n); }) != 0)
                     return badTreeAnywhere(what);
                 // Without categorical splits, the branch that points to the lost node is the
                 // first thing to fail. Its number depends on the tree and is left open.
                 return badTree(inChildren, -1, what);
             }
             m.in[inChildren] = makeArray(qzDOUBLE_CLASS, 2, mm + 1, v);
             // The number of nodes is taken from the columns of children, so it is now the
             // per-node inputs that are one short. The pruning levels are checked before cutVar,
             // but only when there are any.
             return badTree(b.pruning ? inNodePruneLevels : inCutVar, 0, "children with an extra node");
         }},
        {"length of a per-node input", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             const std::size_t input =
                 rng.pick(std::vector<std::size_t>{inNodePruneLevels, inIsCategorical, inCutVar, inCutPoint});
             // The length the input needs for this tree. For nodePruneLevels it is the node count
             // even when pruning is off and the input is empty.
             const std::size_t full = input == inIsCategorical ? b.nPredictors : b.nNodes;
             // Goes on only if the length is still the sound one. With pruning off,
             // nodePruneLevels is empty, and the new array then switches pruning on: one element
             // short it is refused, longer it holds zeros and routes.
             if (qzGetNumberOfElements(m[input]) != (input == inNodePruneLevels && !b.pruning ? 0 : full))
                 return std::nullopt;
             // An earlier step may have made the input a cell of the same size.
             const qzClassID c = qzGetClassID(m[input]);
             if (c == qzCELL_CLASS) return std::nullopt;
             const bool shorter = rng.chance(60);
             const std::size_t k = shorter ? full - 1 : full + 3;
             // The numbers are kept in order, cut off or followed by zeros, and laid out as a
             // column; these inputs are read by element, so the orientation does not matter.
             m.in[input] = makeArray(c, k, 1, numbersOf(m[input]));
             const std::string what =
                 std::string(zezirodatree::keldupInputName(input)) + " with " + std::to_string(k) + " elements";
             if (!shorter) return routes(what);
             // A short cutPoint is noticed only when a numeric split needs it, and the error names
             // that split's node and not the one whose cut is gone. With 14 cuts for 15 nodes and
             // the first numeric split at node 2, node 2 is named.
             if (input == inCutPoint) {
                 const std::size_t first = b.firstNode([&](std::size_t n) { return b.isNumericBranch(n); });
                 return first == 0 ? routes(what) : badTree(input, static_cast<std::int64_t>(first), what);
             }
             return badTree(input, 0, what);
         }},
        {"pruning switched or resized", false,
         [](Mutant& m, const Base&, Rng& rng) -> std::optional<Outcome> {
             // All four ways are legal. Empty node levels turn pruning off; empty subtree levels,
             // even as a cell, ask for no subtree and give a result with no columns; seven levels
             // give seven columns, whichever values they have.
             const std::size_t how = rng.below(4);
             if (how == 0) m.in[inNodePruneLevels] = calvora::makeEmptyDouble();
             if (how == 1) m.in[inSubtreePruneLevels] = calvora::makeEmptyDouble();
             if (how == 2) m.in[inSubtreePruneLevels] = emptyCell(0, 0);
             if (how == 3)
                 m.in[inSubtreePruneLevels] = makeArray(qzDOUBLE_CLASS, 7, 1, {kNaN, -kInf, 0, 1, 3, 1e300, -0.0});
             return routes("pruning levels, way " + std::to_string(how));
         }},
        {"shape of a cell input", false,
         [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
             const std::size_t input =
                 rng.pick(std::vector<std::size_t>{inCutCategories, inSurrogateCutFlip, inSurrogateCutVar,
                                                   inSurrogateCutPoint, inSurrogateCutCategories});
             const std::size_t how = rng.below(3);
             const std::string what =
                 std::string(zezirodatree::keldupInputName(input)) + " reshaped, way " + std::to_string(how);
             if (input == inCutCategories) {
                 if (how == 2) return std::nullopt;
                 const std::size_t first = b.firstNode([&](std::size_t n) { return b.isCategoricalBranch(n); });
                 // Either half the elements (M x 1) or one row too few. The size of cutCategories
                 // is checked only at a categorical split, so the first such node is named, and a
                 // tree without one routes.
                 m.in[input] = emptyCell(how == 0 ? b.nNodes : b.nNodes - 1, how == 0 ? 1 : 2);
                 return first == 0 ? routes(what) : badTree(input, static_cast<std::int64_t>(first), what);
             }
             if (!b.surrogatesOn) return std::nullopt;
             if (how == 0) {
                 m.in[input] = emptyCell(b.nNodes - 1, 1);
                 // Unlike cutCategories, the surrogate inputs are measured once for the whole
                 // tree, hence node 0.
                 return badTree(input, 0, what);
             }
             if (how == 1) {
                 // A row instead of a column: read by element, the same.
                 ArrayPtr row = emptyCell(1, b.nNodes);
                 // Unset elements stay unset in the copy. The entries are duplicated, as the old
                 // cell still owns its own until it is replaced.
                 for (std::size_t n = 0; n < b.nNodes; ++n)
                     if (const qzArray* e = entryOf(m[input], n))
                         qzSetCell(row.get(), n, calvora::duplicate(e).release());
                 m.in[input] = std::move(row);
                 return routes(what);
             }
             // Only an empty surrogateCutVar switches surrogates off. The other three are then not
             // read, although they keep their entries.
             if (input != inSurrogateCutVar) return std::nullopt;
             m.in[input] = emptyCell(0, 0);
             return routes("surrogates switched off");
         }},
    };
}

// Anything anywhere: a number, or an array replaced by one of any class or
// size, at any depth of the cells.
Mutation havoc()
{
    return {"havoc", false, [](Mutant& m, const Base& b, Rng& rng) -> std::optional<Outcome> {
                const std::size_t input = rng.below(nKeldupInputs);
                const qzArray* parent = nullptr;
                std::size_t index = 0;
                const qzArray* a = m[input];
                std::string where = zezirodatree::keldupInputName(input);
                // Goes down into nested cells by chance, remembering the parent and the position
                // so that the element can be replaced there. It stops at an array that is no cell,
                // at an empty cell or at an unset element.
                while (a != nullptr && qzGetClassID(a) == qzCELL_CLASS && qzGetNumberOfElements(a) > 0 &&
                       rng.chance(80)) {
                    parent = a;
                    index = rng.below(qzGetNumberOfElements(a));
                    a = qzGetCell(a, index);
                    where += "{" + std::to_string(index) + "}";
                }
                // Overwrites one number in place and otherwise falls through to a replacement.
                // Arrays that are not real, empty or unset can only be replaced.
                if (isReal(a) && qzGetNumberOfElements(a) > 0 && rng.chance(60)) {
                    const std::size_t i = rng.below(qzGetNumberOfElements(a));
                    const double v = anyNumber(rng, numbersOf(a)[i], static_cast<double>(b.nNodes),
                                               static_cast<double>(b.nPredictors));
                    setNumber(a, i, v);
                    // Whether this still routes depends on what was hit, so only the general rule
                    // is asked for.
                    return either(where + "(" + std::to_string(i) + ") = " + numberText(v));
                }
                // Each size is 0 to 3, so empty arrays occur on purpose.
                const std::size_t rows = rng.below(4), cols = rng.below(4);
                const qzClassID c = rng.pick(std::vector<qzClassID>{qzDOUBLE_CLASS, qzSINGLE_CLASS, qzCELL_CLASS,
                                                                    qzCHAR_CLASS, qzLOGICAL_CLASS, qzINT32_CLASS});
                ArrayPtr v = c == qzCELL_CLASS ? emptyCell(rows, cols) : makeArray(c, rows, cols, {1, 2, 3});
                // No parent means that the walk did not leave the top level, so the whole input is
                // exchanged; otherwise the new array, or null for an unset element, goes into the
                // cell.
                if (parent == nullptr) {
                    m.in[input] = std::move(v);
                } else {
                    putEntry(parent, index, rng.chance(20) ? nullptr : std::move(v));
                }
                return either(where + " replaced");
            }};
}

std::vector<Mutation> allMutations()
{
    std::vector<Mutation> all;
    // Each part is a copy of the list element, so moving its members out is allowed. All damages
    // end up in one flat list and are drawn with equal weight, however many their group has.
    for (auto part :
         {childMutations(), cutVarMutations(), surrogateMutations(), splitValueMutations(), wholeInputMutations()})
        for (Mutation& mu : part) all.push_back(std::move(mu));
    all.push_back(havoc());
    return all;
}

// ---- Checks ----

const std::string kTreeArraysId = handmade::kKeldupIdPrefix + "BadTreeArrays";
// These two identifiers are the only ones meets accepts; an error with any other counts as a
// failure even where a refusal was due.
const std::string kInputClassId = handmade::kKeldupIdPrefix + "BadInputClass";

// A routed result: N x S, and every row at a node it can reach in subtree s
// (from the root through unpruned branch nodes). The inputs passed keldup's
// checks, so they are read as sound here.
::testing::AssertionResult soundRouting(const Mutant& m, const qzArray* result)
{
    const std::size_t nRows = qzGetM(m[inX]);
    const std::size_t nSub = qzGetNumberOfElements(m[inSubtreePruneLevels]);
    // The null test comes first. No rows or no subtree levels give a result with a zero dimension,
    // which is correct, and the loops below then have nothing to check.
    if (result == nullptr || calvora::dimensionsOf(result) != std::vector<std::size_t>{nRows, nSub})
        return ::testing::AssertionFailure() << "result of the wrong shape";
    // Sizes are read from the mutant and not from Base, as a damage may have changed them legally.
    const std::size_t nNodes = qzGetN(m[inChildren]);
    const double* children = qzGetDoubles(m[inChildren]);
    const double* cutVar = qzGetDoubles(m[inCutVar]);
    const bool pruning = !qzIsEmpty(m[inNodePruneLevels]);
    const std::vector<double> nodes = calvora::readDoubles(result);
    for (std::size_t s = 0; s < nSub; ++s) {
        const double level = qzGetDoubles(m[inSubtreePruneLevels])[s];
        std::vector<bool> reachable(nNodes, false);
        reachable[0] = true;
        // One pass is enough: children come after their parent, so a node's mark is final by the
        // time the loop reaches it.
        for (std::size_t n = 0; n < nNodes; ++n) {
            // A NaN level makes the comparison false and prunes nothing. A pruned node stays
            // reachable itself, but its children are not marked through it.
            const bool pruned = pruning && qzGetDoubles(m[inNodePruneLevels])[n] <= level;
            // Uses the same truncation as the routing, so a cutVar of 0.5 is a leaf. Children are
            // read only after this test, as those of a leaf may be any number.
            if (!reachable[n] || std::trunc(cutVar[n]) == 0 || pruned) continue;
            reachable[static_cast<std::size_t>(children[2 * n]) - 1] = true;
            reachable[static_cast<std::size_t>(children[2 * n + 1]) - 1] = true;
        }
        for (std::size_t r = 0; r < nRows; ++r) {
            const double v = nodes[s * nRows + r];
            // The range and wholeness tests protect the index that follows; written with a
            // negation, they also catch NaN. Reaching an inner node is accepted. Which way a split
            // ought to send a row is not examined here, only that the node lies on an open path.
            if (!(v >= 1 && v <= static_cast<double>(nNodes) && v == std::trunc(v)) ||
                !reachable[static_cast<std::size_t>(v) - 1])
                return ::testing::AssertionFailure()
                       << "row " << r << " of subtree " << s << " at node " << v << ", which it cannot reach";
        }
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult meets(const Outcome& o, const calvora::HostError* error)
{
    // No error was raised, so a definite refusal was missed. The shape and the nodes of the result
    // are checked separately by soundRouting.
    if (error == nullptr) {
        if (o.expect == Expect::route || o.expect == Expect::either) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "routed, but an error naming " << (o.input.empty() ? "any input" : o.input) << " was due";
    }
    // Errors are told apart by identifier first, so an unexpected kind fails whatever the outcome
    // was.
    const std::string& id = error->identifier();
    if (id != kTreeArraysId && id != kInputClassId) return ::testing::AssertionFailure() << "raised " << error->what();
    if (o.expect == Expect::either) return ::testing::AssertionSuccess();
    if (o.expect == Expect::route) return ::testing::AssertionFailure() << "refused: " << error->what();
    if (id != (o.expect == Expect::badTreeArrays ? kTreeArraysId : kInputClassId))
        return ::testing::AssertionFailure() << "raised the other error: " << error->what();
    // The two errors order their arguments differently: BadTreeArrays has the input's name at 0
    // and the node at 1, BadInputClass has the name at 1. Any other argument count reads as an
    // empty name, which then fails the comparison with a named input.
    const auto& args = error->arguments();
    const std::string named = args.size() == 3 ? std::get<std::string>(args[o.expect == Expect::badTreeArrays ? 0 : 1])
                                               : "";
    if (!o.input.empty() && named != o.input)
        return ::testing::AssertionFailure() << "named " << named << " instead of " << o.input << ": " << error->what();
    // Outcomes that fix a node also fix an input, so by now the name has matched and the argument
    // list is known to have three elements. Node 0 is compared as well; only -1 skips this.
    if (o.expect == Expect::badTreeArrays && o.node >= 0 && std::get<std::int64_t>(args[1]) != o.node)
        return ::testing::AssertionFailure()
               << "named node " << std::get<std::int64_t>(args[1]) << " instead of " << o.node << ": " << error->what();
    return ::testing::AssertionSuccess();
}

// What the damages of one test did, to show that they reached their mark.
struct Tally {
    // Counts by the name of the mutation. The check at the end needs each name to have occurred.
    std::map<std::string, std::size_t> applied;
    std::size_t routed = 0, badTreeArrays = 0, badInputClass = 0, failures = 0;
};

class TreeMutation : public ::testing::TestWithParam<TreeConfig> {};

// Mutations per tree: with four trees, about 4000 calls of keldup.
const std::size_t kMutationsPerTree = 1000;

TEST_P(TreeMutation, EveryCallRoutesOrRaisesATreeError)
{
    const TreeConfig& config = GetParam();
    const Base base = grow(config);
    // A tree that is too small would leave many damages without a target, and the run would pass
    // while testing little.
    ASSERT_GE(base.nNodes, 15u);
    ASSERT_EQ(base.surrogatesOn, config.maxSurrogates > 0);
    if (base.surrogatesOn) {
        // The surrogate damages need surrogates of both kinds; without them they would decline
        // each time.
        ASSERT_FALSE(base.categoricalSurrogates.empty());
        ASSERT_FALSE(base.numericSurrogates.empty());
    }
    {
        // The sound tree routes.
        const std::vector<ArrayPtr> out = handmade::keldupModule().call(1, copyOf(base).pointers());
        // Runs before any damage, so that a fault in the setup is not mistaken for the effect of
        // one.
        ASSERT_TRUE(soundRouting(copyOf(base), out[0].get()));
    }

    const std::vector<Mutation> mutations = allMutations();
    Rng rng(config.seed);
    Tally tally;
    // Taken after the first call, with the base arrays alive and the copies above freed. Each
    // iteration has to come back to exactly this number.
    const std::size_t live = calvora::liveArrayCount();
    // Ends after ten failures, to keep a systematic fault from flooding the log.
    for (std::size_t iteration = 0; iteration < kMutationsPerTree && tally.failures < 10; ++iteration) {
        Outcome expected = routes("");
        std::string damages;
        {
            // The mutant and the result live in this inner block, so both are gone when the arrays
            // are counted after it.
            Mutant m = copyOf(base);
            // One damage keeps its exact prediction. Otherwise there are two to four, which can
            // hide or combine with each other.
            const std::size_t steps = rng.chance(60) ? 1 : 2 + rng.below(3);
            for (std::size_t step = 0; step < steps; ++step) {
                // A damage that declines costs an attempt and another is drawn. The limit keeps
                // the loop finite when earlier damages have removed most targets.
                for (std::size_t attempt = 0; attempt < 100; ++attempt) {
                    const Mutation& mu = rng.pick(mutations);
                    if (mu.needsSurrogates && !base.surrogatesOn) continue;
                    const std::optional<Outcome> o = mu.apply(m, base, rng);
                    if (!o) continue;
                    ++tally.applied[mu.name];
                    damages += std::string(damages.empty() ? "" : "; ") + mu.name + ": " + o->damage;
                    // The last damage wins, which matters only for a single step; with more steps
                    // the expectation is loosened below.
                    expected = *o;
                    break;
                }
            }
            if (steps > 1) expected.expect = Expect::either;

            std::optional<calvora::HostError> error;
            std::vector<ArrayPtr> out;
            {
                // Swallows the trace output that a damaged verbose can switch on. It ends with its
                // block, before any failure is reported.
                calvora::OutputCapture quiet;
                try {
                    out = handmade::keldupModule().call(1, m.pointers());
                } catch (const calvora::HostError& e) {
                    // Only host errors are caught. Any other exception leaves the loop and fails
                    // the test through googletest.
                    error = e;
                }
            }
            ::testing::AssertionResult ok = meets(expected, error ? &*error : nullptr);
            // Checked only after a call that routed and was meant to be able to. soundRouting uses
            // the child numbers as indices, which is valid only for a tree that passed the
            // module's checks.
            if (ok && !error) ok = soundRouting(m, out.at(0).get());
            if (!ok) {
                ++tally.failures;
                ADD_FAILURE() << "mutation " << iteration << " (" << damages << "): " << ok.message();
            }
            if (!error) ++tally.routed;
            if (error && error->identifier() == kTreeArraysId) ++tally.badTreeArrays;
            if (error && error->identifier() == kInputClassId) ++tally.badInputClass;
        }
        // Catches an array lost on the error path as well as after a normal result. Later
        // iterations are compared with the same start value, so a leak is reported again until the
        // failure limit ends the loop.
        if (calvora::liveArrayCount() != live) {
            ++tally.failures;
            ADD_FAILURE() << "mutation " << iteration << " (" << damages << ") left "
                          << calvora::liveArrayCount() - live << " host arrays alive";
        }
    }

    // Written to the test report, where the mix of outcomes can be followed when mutations are
    // added or seeds changed.
    RecordProperty("routed", static_cast<int>(tally.routed));
    RecordProperty("badTreeArrays", static_cast<int>(tally.badTreeArrays));
    RecordProperty("badInputClass", static_cast<int>(tally.badInputClass));
    // More than 100 of the 1000 calls have to end each way. Otherwise the damages would be too
    // mild, or so severe that the routing itself is hardly exercised.
    EXPECT_GT(tally.routed, kMutationsPerTree / 10);
    EXPECT_GT(tally.badTreeArrays, kMutationsPerTree / 10);
    EXPECT_GT(tally.badInputClass, 0u);
    // Shows that each mutation found a target at least once. Looking up a name that never occurred
    // inserts a count of 0, which then fails with the name in the message. Surrogate damages are
    // excused where surrogates are off.
    for (const Mutation& mu : mutations)
        if (!mu.needsSurrogates || base.surrogatesOn) {
            EXPECT_GT(tally.applied[mu.name], 0u) << mu.name;
        }
}

// Trees with surrogates (categorical and numeric ones), missing values and
// categorical splits; cut points of either class, X routed in either.
const TreeConfig kTrees[] = {
    // name                          case type  X as double  surrogates pruning seed
    {"threeClassExact_double_pruned", 2, 0, false, 3, true, 101},
    {"threeClassPullLeft_single", 5, 1, false, 2, false, 202},
    {"regression_singleCuts_doubleX", 11, 7, true, 3, true, 303},
    {"twoClass_noSurrogates_pruned", 0, 0, false, 0, true, 404},
};

// The config names become part of the test names, so they may hold only letters, digits and
// underscores and must differ from each other.
INSTANTIATE_TEST_SUITE_P(Trees, TreeMutation, ::testing::ValuesIn(kTrees),
                         [](const ::testing::TestParamInfo<TreeConfig>& info) { return info.param.name; });

} // namespace
