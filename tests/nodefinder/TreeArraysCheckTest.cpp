// keldup's checks of damaged tree arrays, through the module.
#include "calvora/host_api.h"
#include "nodefinder/HandMadeTree.h"
#include "nodefinder/KeldupModule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using namespace handmade;

using Damage = std::function<void(KeldupInputs&)>;

// The sample tree with single cut points and single X:
//   node 1 numeric on x1, surrogates x3 (numeric) and x2 (categorical);
//   node 3 categorical on x2, surrogate x1 (numeric); D = 3, M = 5.
KeldupInputs sampleInputs()
{
    // Row 1 goes left at node 1 on x1 = 1; row 2 goes right on x1 = 3 and meets the level split of
    // node 3. Rows 3 and 4 lack x1 and so depend on surrogates: row 3 has x3 = 12 for the numeric
    // one, while row 4 has only x2 = 7, which is in neither level set of the categorical one, {1}
    // or {2, 3}. The closing {0, 1} asks for two subtree pruning levels.
    return makeInputs<float>(sampleTree(),
                             observations<float>({{1, 9, 0}, {3, 2, 0}, {nan(), 2, 12}, {nan(), 7, nan()}}, 3), {0, 1});
}

// Gives the non-const pointer that qzSetCell needs. The array still belongs to the inputs.
qzArray* mutableInput(KeldupInputs& in, std::size_t i) { return in.arrays[i].get(); }

// Replaces element `index` of the cell at `path` (input, then cell indices).
Damage setCell(std::size_t input, std::vector<std::size_t> path, std::function<ArrayPtr()> make)
{
    // Captures by value, because the returned Damage sits in a case table after these arguments
    // are gone.
    return [=](KeldupInputs& in) {
        qzArray* cell = mutableInput(in, input);
        // Stops one index short, since the last index names the slot to fill, not a cell to enter:
        // {0, 1, 0} enters cell 0, then cell 1, and replaces element 0 there. The path needs at
        // least one index, or path.back() has nothing to read.
        for (std::size_t i = 0; i + 1 < path.size(); ++i) cell = qzGetCell(cell, path[i]);
        ArrayPtr value;
        // A null make leaves value empty, so release() yields a null pointer and the slot becomes
        // unset. The cases named "unset" are built this way.
        if (make) value = make();
        // release() gives up ownership here, so from now on the new array belongs to the cell.
        qzSetCell(cell, path.back(), value.release());
    };
}

// Sets one element of a double input (or of a double array in a cell).
Damage setDouble(std::size_t input, std::vector<std::size_t> path, std::size_t element, double value)
{
    return [=](KeldupInputs& in) {
        const qzArray* a = in[input];
        // An empty path edits the input itself, while {0} edits the array held in its first cell.
        for (std::size_t i : path) a = qzGetCell(a, i);
        // The element counts from 0 in column order and is not range-checked here, so it must lie
        // inside the array. In the 2 x 5 children, node n has its left child at 2(n - 1) and its
        // right child one further, which makes elements 4 and 5 those of node 3.
        qzGetDoubles(a)[element] = value;
    };
}

// Swaps a whole input. make runs when the damage is applied, not when the table is built, so the
// array is created after the live arrays have been counted.
Damage replace(std::size_t input, std::function<ArrayPtr()> make)
{
    return [=](KeldupInputs& in) { in.set(input, make()); };
}

// A size such as 2^32 x 0 has no elements, so the cases with huge dimensions need no storage for
// them.
ArrayPtr numeric(std::size_t m, std::size_t n, qzClassID c) { return ArrayPtr(qzCreateNumericMatrix(m, n, c, qzREAL)); }
ArrayPtr doubles(std::size_t m, std::size_t n) { return numeric(m, n, qzDOUBLE_CLASS); }
ArrayPtr singles(std::size_t m, std::size_t n) { return numeric(m, n, qzSINGLE_CLASS); }
ArrayPtr cells(std::size_t m, std::size_t n) { return ArrayPtr(qzCreateCellMatrix(m, n)); }
// Also passed by name as a make function, for places where a char array is the wrong class.
ArrayPtr text() { return calvora::makeString("abc"); }
// A level list of the sample tree's class (single).
ArrayPtr levels(std::vector<float> v) { return calvora::makeSingleRow(v); }
float nanf() { return std::numeric_limits<float>::quiet_NaN(); }

// Both level lists of a split at once.
Damage replaceLevels(std::size_t input, std::vector<std::size_t> leftPath, std::vector<float> left,
                     std::vector<std::size_t> rightPath, std::vector<float> right)
{
    // Applies two setCell damages in turn, for faults that show only when the lists are taken as a
    // pair, or for a new cell that needs both. With five rows, node 3 has its left list at index 2
    // and its right list at 2 + 5 = 7.
    return [=](KeldupInputs& in) {
        setCell(input, leftPath, [left] { return levels(left); })(in);
        setCell(input, rightPath, [right] { return levels(right); })(in);
    };
}

// Pairs one input of a wrong class with the three arguments that the error must carry.
struct ClassCase {
    const char* name;
    Damage damage;
    // Position in the argument list, counted from 1.
    std::int64_t input;
    std::string inputName;
    // Wording of what is accepted, compared in full, so a reworded error argument needs a change
    // here too.
    std::string mustBe;
};

TEST(KeldupInputCheck, InputsOfTheWrongClass)
{
    // The replacements for X, children and the per-node vectors keep the sample's sizes, such as 4
    // x 3 for X and 2 x 5 for children, so that the class alone is what gets refused. The empty
    // verbose is different: its class is numeric, but it is no scalar, and that too counts as a
    // wrong class.
    const ClassCase cases[] = {
        {"X int32", replace(inX, [] { return numeric(4, 3, qzINT32_CLASS); }), 1, "X", "single or double"},
        {"X cell", replace(inX, [] { return cells(4, 3); }), 1, "X", "single or double"},
        {"subtree levels single", replace(inSubtreePruneLevels, [] { return singles(1, 2); }), 2, "subtreePruneLevels",
         "double"},
        {"node levels single", replace(inNodePruneLevels, [] { return singles(5, 1); }), 3, "nodePruneLevels",
         "double"},
        {"children single", replace(inChildren, [] { return singles(2, 5); }), 4, "children", "double"},
        {"mask double", replace(inIsCategorical, [] { return doubles(1, 3); }), 5, "isCategorical", "logical"},
        {"cutVar single", replace(inCutVar, [] { return singles(5, 1); }), 6, "cutVar", "double"},
        {"cutPoint int32", replace(inCutPoint, [] { return numeric(5, 1, qzINT32_CLASS); }), 7, "cutPoint",
         "single or double"},
        {"cutPoint logical",
         replace(inCutPoint,
                 [] {
                     // Five elements, one per node, so the length gives no ground for refusal.
                     return calvora::makeLogicalRow({0, 0, 0, 0, 0});
                 }),
         7, "cutPoint", "single or double"},
        {"cutCategories double", replace(inCutCategories, [] { return doubles(5, 2); }), 8, "cutCategories",
         "a cell array"},
        {"surrogateCutFlip double", replace(inSurrogateCutFlip, [] { return doubles(5, 1); }), 9, "surrogateCutFlip",
         "a cell array"},
        {"surrogateCutVar double", replace(inSurrogateCutVar, [] { return doubles(5, 1); }), 10, "surrogateCutVar",
         "a cell array"},
        {"surrogateCutPoint single", replace(inSurrogateCutPoint, [] { return singles(5, 1); }), 11,
         "surrogateCutPoint", "a cell array"},
        {"surrogateCutCategories text", replace(inSurrogateCutCategories, text), 12, "surrogateCutCategories",
         "a cell array"},
        {"verbose text", replace(inVerbose, text), 13, "verbose", "a numeric scalar"},
        {"verbose empty", replace(inVerbose, [] { return doubles(0, 0); }), 13, "verbose", "a numeric scalar"},
    };
    // Taken after the table is built, so arrays made by a damage or by the call have to be gone
    // again by the end of their case.
    const std::size_t before = calvora::liveArrayCount();
    for (const ClassCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // Built afresh for each case, because a damage changes the inputs in place and would
            // otherwise carry over to the next case.
            KeldupInputs in = sampleInputs();
            c.damage(in);
            const calvora::HostError e = keldupError(1, in.pointers());
            EXPECT_EQ(e.identifier(), kKeldupIdPrefix + "BadInputClass");
            // An assertion rather than an expectation: it leaves the test before the indexing
            // below could run past a shorter argument list.
            ASSERT_EQ(e.arguments().size(), 3u);
            EXPECT_EQ(std::get<std::int64_t>(e.arguments()[0]), c.input);
            EXPECT_EQ(std::get<std::string>(e.arguments()[1]), c.inputName);
            EXPECT_EQ(std::get<std::string>(e.arguments()[2]), c.mustBe);
        }
        // Compared once the block has destroyed the inputs and the error, so a surplus means that
        // the refused call left an array behind.
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

// Pairs one damage to the tree with the place where the error must locate it.
struct TreeCase {
    const char* name;
    Damage damage;
    std::string inputName;
    // Counted from 1, with 0 when the report concerns the input as a whole. A wrong size can still
    // be charged to a node: an empty cutPoint is reported at node 1, the numeric split that needs
    // it, and a misshapen cutCategories at node 3, the categorical one.
    std::int64_t node;
};

TEST(KeldupInputCheck, DamagedTreeArrays)
{
    // Element and cell indices count from 0, expected nodes from 1, so cutVar element 2 is
    // reported as node 3. Predictor numbers are judged after truncation: 4.5 becomes 4, beyond D =
    // 3, and -1.5 becomes -1. Child numbers get no such leeway: they must be whole, greater than
    // their parent's number and at most M = 5. That is why 2 is refused as a child of node 3, and
    // 2.5 as a child of node 1. Children that always have higher numbers than their parent also
    // rule out cycles.
    const TreeCase cases[] = {
        // Sizes of whole inputs.
        {"X with 2^32 rows", replace(inX, [] { return singles(std::size_t(1) << 32, 0); }), "X", 0},
        {"X with 2^31 columns", replace(inX, [] { return singles(0, std::size_t(1) << 31); }), "X", 0},
        {"children with 3 rows", replace(inChildren, [] { return doubles(3, 5); }), "children", 0},
        {"children without nodes", replace(inChildren, [] { return doubles(2, 0); }), "children", 0},
        {"node levels short", replace(inNodePruneLevels, [] { return doubles(4, 1); }), "nodePruneLevels", 0},
        {"mask shorter than D",
         replace(inIsCategorical,
                 [] {
                     // Two flags for the three columns of X, so x3 would have none.
                     return calvora::makeLogicalRow({0, 1});
                 }),
         "isCategorical", 0},
        {"cutVar short", replace(inCutVar, [] { return doubles(4, 1); }), "cutVar", 0},
        {"cutPoint short", replace(inCutPoint, [] { return singles(0, 0); }), "cutPoint", 1},
        {"cutCategories 5 x 1", replace(inCutCategories, [] { return cells(5, 1); }), "cutCategories", 3},
        // Node 3's levels at the places a cell of one row per node holds
        // them, in a cell of six rows: its right list would be read from the
        // row of node 2.
        {"cutCategories 6 x 2",
         [](KeldupInputs& in) {
             // In six rows, index 7 is row 1 of the second column (7 = 6 + 1), counting from 0; in
             // five rows it is row 2 (7 = 5 + 2), which is node 3.
             in.set(inCutCategories, cells(6, 2));
             replaceLevels(inCutCategories, {2}, {2}, {7}, {7})(in);
         },
         "cutCategories", 3},
        {"cutCategories 2 x 5", replace(inCutCategories, [] { return cells(2, 5); }), "cutCategories", 3},
        {"surrogateCutVar short", replace(inSurrogateCutVar, [] { return cells(4, 1); }), "surrogateCutVar", 0},
        {"surrogateCutFlip short", replace(inSurrogateCutFlip, [] { return cells(1, 4); }), "surrogateCutFlip", 0},
        {"surrogateCutPoint short", replace(inSurrogateCutPoint, [] { return cells(0, 0); }), "surrogateCutPoint", 0},
        {"surrogateCutCategories short", replace(inSurrogateCutCategories, [] { return cells(2, 2); }),
         "surrogateCutCategories", 0},
        // Split predictors.
        {"cutVar D + 1", setDouble(inCutVar, {}, 0, 4), "cutVar", 1},
        {"cutVar -1", setDouble(inCutVar, {}, 2, -1), "cutVar", 3},
        {"cutVar NaN", setDouble(inCutVar, {}, 0, nan()), "cutVar", 1},
        {"cutVar inf at a leaf", setDouble(inCutVar, {}, 4, inf()), "cutVar", 5},
        {"cutVar -inf", setDouble(inCutVar, {}, 0, -inf()), "cutVar", 1},
        {"cutVar -1e300", setDouble(inCutVar, {}, 0, -1e300), "cutVar", 1},
        {"cutVar 2^63", setDouble(inCutVar, {}, 2, 9223372036854775808.0), "cutVar", 3},
        {"cutVar D + 1 truncated", setDouble(inCutVar, {}, 0, 4.5), "cutVar", 1},
        {"cutVar -1 truncated", setDouble(inCutVar, {}, 2, -1.5), "cutVar", 3},
        // Child numbers of branch nodes.
        {"left child is the node itself", setDouble(inChildren, {}, 0, 1), "children", 1},
        {"child beyond M", setDouble(inChildren, {}, 1, 6), "children", 1},
        {"child not whole", setDouble(inChildren, {}, 0, 2.5), "children", 1},
        {"child NaN", setDouble(inChildren, {}, 1, nan()), "children", 1},
        {"child inf", setDouble(inChildren, {}, 0, inf()), "children", 1},
        {"child just below 2", setDouble(inChildren, {}, 0, 1.999), "children", 1},
        {"child just above M", setDouble(inChildren, {}, 5, 5.001), "children", 3},
        {"child -0", setDouble(inChildren, {}, 4, -0.0), "children", 3},
        {"child before its parent", setDouble(inChildren, {}, 4, 2), "children", 3},
        {"child 0 at a branch", setDouble(inChildren, {}, 5, 0), "children", 3},
        // Level lists of a categorical primary split (node 3).
        {"left levels double", setCell(inCutCategories, {2}, [] { return doubles(1, 2); }), "cutCategories", 3},
        {"right levels unset", setCell(inCutCategories, {7}, nullptr), "cutCategories", 3},
        {"right levels a cell", setCell(inCutCategories, {7}, [] { return cells(1, 1); }), "cutCategories", 3},
        // Lists the bisection cannot search, or that send a level nowhere or
        // both ways (node 3 sends {1, 3} left and {2} right).
        {"left levels empty", setCell(inCutCategories, {2}, [] { return singles(0, 0); }), "cutCategories", 3},
        {"right levels 1 x 0", setCell(inCutCategories, {7}, [] { return singles(1, 0); }), "cutCategories", 3},
        {"left levels descending",
         setCell(inCutCategories, {2},
                 [] {
                     // The same levels as in the sound list, so the order alone is at fault.
                     return levels({3, 1});
                 }),
         "cutCategories", 3},
        {"left levels repeated",
         setCell(inCutCategories, {2},
                 [] {
                     // Equal neighbours are refused as well: the order must be strictly ascending.
                     return levels({1, 1, 3});
                 }),
         "cutCategories", 3},
        {"-0 and +0, one level, both listed",
         setCell(inCutCategories, {2},
                 [] {
                     // -0.0f and 0 compare equal, so this pair counts as a repeat although the
                     // bits differ.
                     return levels({-0.0f, 0, 1});
                 }),
         "cutCategories", 3},
        {"NaN among the levels",
         setCell(inCutCategories, {2},
                 [] {
                     // 1 and 3 are in order around the NaN, and comparisons with NaN are false, so
                     // a check that merely looks for a descending or equal pair would let this
                     // list through.
                     return levels({1, nanf(), 3});
                 }),
         "cutCategories", 3},
        {"NaN as the only level", setCell(inCutCategories, {7}, [] { return levels({nanf()}); }), "cutCategories", 3},
        {"a level in both lists",
         setCell(inCutCategories, {7},
                 [] {
                     // Ascending in itself; the fault is that 3 is in the left list {1, 3} too,
                     // which shows only when the two lists are compared.
                     return levels({2, 3});
                 }),
         "cutCategories", 3},
        {"-0 left and +0 right", replaceLevels(inCutCategories, {2}, {-0.0f, 1}, {7}, {0}), "cutCategories", 3},
        // Surrogates of node 1 (x3 numeric, x2 categorical) and node 3 (x1).
        {"surrogate predictors single", setCell(inSurrogateCutVar, {0}, [] { return singles(1, 2); }),
         "surrogateCutVar", 1},
        {"surrogate predictors unset", setCell(inSurrogateCutVar, {2}, nullptr), "surrogateCutVar", 3},
        {"surrogate predictor 0", setDouble(inSurrogateCutVar, {0}, 1, 0), "surrogateCutVar", 1},
        {"surrogate predictor D + 1", setDouble(inSurrogateCutVar, {0}, 0, 4), "surrogateCutVar", 1},
        {"surrogate predictor NaN", setDouble(inSurrogateCutVar, {2}, 0, nan()), "surrogateCutVar", 3},
        {"surrogate predictor -inf", setDouble(inSurrogateCutVar, {2}, 0, -inf()), "surrogateCutVar", 3},
        {"surrogate predictor inf", setDouble(inSurrogateCutVar, {0}, 0, inf()), "surrogateCutVar", 1},
        {"surrogate predictor 1e300", setDouble(inSurrogateCutVar, {0}, 1, 1e300), "surrogateCutVar", 1},
        // Fractions that truncate to predictor 0, which does not exist.
        {"surrogate predictor 0.5", setDouble(inSurrogateCutVar, {0}, 1, 0.5), "surrogateCutVar", 1},
        {"surrogate predictor 0.999", setDouble(inSurrogateCutVar, {2}, 0, 0.999), "surrogateCutVar", 3},
        {"surrogate predictor -0", setDouble(inSurrogateCutVar, {0}, 0, -0.0), "surrogateCutVar", 1},
        {"surrogate predictor -0.5", setDouble(inSurrogateCutVar, {2}, 0, -0.5), "surrogateCutVar", 3},
        {"flips too few", setCell(inSurrogateCutFlip, {0}, [] { return doubles(1, 1); }), "surrogateCutFlip", 1},
        {"flips single", setCell(inSurrogateCutFlip, {0}, [] { return singles(1, 2); }), "surrogateCutFlip", 1},
        {"cut points too many", setCell(inSurrogateCutPoint, {2}, [] { return singles(1, 2); }), "surrogateCutPoint",
         3},
        {"cut points double", setCell(inSurrogateCutPoint, {2}, [] { return doubles(1, 1); }), "surrogateCutPoint", 3},
        {"cut points unset", setCell(inSurrogateCutPoint, {0}, nullptr), "surrogateCutPoint", 1},
        {"level sets too few", setCell(inSurrogateCutCategories, {0}, [] { return cells(1, 1); }),
         "surrogateCutCategories", 1},
        {"level sets not a cell", setCell(inSurrogateCutCategories, {0}, [] { return doubles(1, 2); }),
         "surrogateCutCategories", 1},
        {"categorical surrogate entry a char array", setCell(inSurrogateCutCategories, {0, 1}, text),
         "surrogateCutCategories", 1},
        {"categorical surrogate entry 1 x 3", setCell(inSurrogateCutCategories, {0, 1}, [] { return cells(1, 3); }),
         "surrogateCutCategories", 1},
        {"surrogate left levels double", setCell(inSurrogateCutCategories, {0, 1, 0}, [] { return doubles(1, 1); }),
         "surrogateCutCategories", 1},
        {"surrogate right levels unset", setCell(inSurrogateCutCategories, {0, 1, 1}, nullptr),
         "surrogateCutCategories", 1},
        // Node 1's categorical surrogate sends {1} left and {2, 3} right.
        {"surrogate left levels empty", setCell(inSurrogateCutCategories, {0, 1, 0}, [] { return singles(1, 0); }),
         "surrogateCutCategories", 1},
        {"surrogate right levels descending",
         setCell(inSurrogateCutCategories, {0, 1, 1},
                 [] {
                     // Surrogate lists are held to the same order as primary ones, and the error
                     // names the surrogate input and node 1, which owns the surrogate.
                     return levels({3, 2});
                 }),
         "surrogateCutCategories", 1},
        {"surrogate level in both lists",
         setCell(inSurrogateCutCategories, {0, 1, 0},
                 [] {
                     // 2 is also in this surrogate's right list {2, 3}.
                     return levels({1, 2});
                 }),
         "surrogateCutCategories", 1},
    };
    const std::size_t before = calvora::liveArrayCount();
    for (const TreeCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            KeldupInputs in = sampleInputs();
            c.damage(in);
            // The first argument is the number of outputs asked for; the error that the call
            // raises comes back as a value.
            const calvora::HostError e = keldupError(1, in.pointers());
            EXPECT_EQ(e.identifier(), kKeldupIdPrefix + "BadTreeArrays");
            ASSERT_EQ(e.arguments().size(), 3u);
            EXPECT_EQ(std::get<std::string>(e.arguments()[0]), c.inputName);
            EXPECT_EQ(std::get<std::int64_t>(e.arguments()[1]), c.node);
            // The third argument is a free-text reason, so the test asks only that there is one.
            EXPECT_FALSE(std::get<std::string>(e.arguments()[2]).empty());
            // The input's name must also reach the formatted message, not just the argument list.
            EXPECT_NE(e.message().find(c.inputName), std::string::npos) << e.message();
        }
        EXPECT_EQ(calvora::liveArrayCount(), before);
    }
}

// With no output requested the arrays must still be checked: predictor 7 at node 1 exceeds D = 3.
TEST(KeldupInputCheck, NoOutputStillChecks)
{
    KeldupInputs in = sampleInputs();
    setDouble(inCutVar, {}, 0, 7)(in);
    EXPECT_EQ(keldupError(0, in.pointers()).identifier(), kKeldupIdPrefix + "BadTreeArrays");
}

// What the routing never reads may be anything: such inputs give the same
// result as the sound ones.
TEST(KeldupInputCheck, UnreadPartsAreNotChecked)
{
    // The temporary inputs live until the end of this full expression, so the pointers stay valid
    // during the call.
    const std::vector<ArrayPtr> sound = keldupModule().call(1, sampleInputs().pointers());
    const std::vector<double> expected = calvora::readDoubles(sound[0].get());

    struct Case {
        const char* name;
        Damage damage;
    };
    // Nodes 2, 4 and 5 are leaves, so children element 2 (left of node 2) and element 9 (right of
    // node 5) are never followed. Likewise, index 6 of the five-row cutCategories is the right
    // list of node 2. A cutVar of 0.5 truncates to 0, which marks a leaf, and node 2 is one
    // already.
    const Case cases[] = {
        {"leaf children", setDouble(inChildren, {}, 2, nan())},
        {"leaf children negative", setDouble(inChildren, {}, 9, -3)},
        {"fraction below 1 in cutVar is a leaf", setDouble(inCutVar, {}, 1, 0.5)},
        {"cutCategories of a numeric node", setCell(inCutCategories, {0}, text)},
        {"cutCategories of a leaf", setCell(inCutCategories, {6}, nullptr)},
        {"surrogate entries of a leaf",
         [](KeldupInputs& in) {
             // Cell 1 belongs to node 2, a leaf, so text there goes unnoticed in all four
             // surrogate inputs, whereas the same kind of content under a branch node is refused.
             for (std::size_t input :
                  {inSurrogateCutFlip, inSurrogateCutVar, inSurrogateCutPoint, inSurrogateCutCategories})
                 setCell(input, {1}, text)(in);
         }},
        {"level-set entry of a numeric surrogate",
         setCell(inSurrogateCutCategories, {0, 0}, [] { return doubles(3, 3); })},
        {"longer mask", replace(inIsCategorical,
                                [] {
                                    // The first three flags are the sample's. The two extra ones
                                    // belong to no column of X, so a mask may be longer than D but
                                    // not shorter.
                                    return calvora::makeLogicalRow({0, 1, 0, 1, 1});
                                })},
        {"longer per-node arrays",
         [](KeldupInputs& in) {
             // children fixes the node count at five, so the trailing 3, 3 never become splits of
             // nodes 6 and 7.
             in.set(inCutVar, calvora::makeDoubleRow({1, 0, 2, 0, 0, 3, 3}));
             // Six elements beside the seven of cutVar: the arrays need not agree in length, they
             // need only cover the nodes. Just the 2.5 of node 1 is used as a cut, since node 3
             // splits on levels.
             in.set(inCutPoint, calvora::makeSingleRow({2.5f, 0, 0, 0, 0, 0}));
         }},
        {"NaN prune level at a leaf", setDouble(inNodePruneLevels, {}, 1, nan())},
        // Levels no row holds, infinities included, still make ascending lists.
        {"infinite levels at both ends",
         replaceLevels(inCutCategories, {2}, {-std::numeric_limits<float>::infinity(), 1, 3}, {7},
                       {2, std::numeric_limits<float>::infinity()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeldupInputs in = sampleInputs();
        c.damage(in);
        const std::vector<ArrayPtr> out = keldupModule().call(1, in.pointers());
        // Being accepted is not enough; the result must equal that of the undamaged inputs, which
        // shows that the damaged part had no influence.
        EXPECT_EQ(calvora::readDoubles(out[0].get()), expected);
    }
}

// The routing truncates predictor numbers toward zero, so a fraction names
// the predictor it truncates to: it routes like that whole number.
TEST(KeldupInputCheck, FractionalPredictorNumbersRouteAsTruncated)
{
    // Rows that each split of nodes 1 and 3 routes, the surrogates included.
    auto inputs = [] {
        // The fourth row has only x2 = 2, which makes node 1 fall back on its categorical
        // surrogate, where 2 goes right. The fifth goes right on x1 = 4 and then lacks x2, so node
        // 3 needs its surrogate on x1. Without these rows, a misread surrogate number could pass
        // unnoticed.
        return makeInputs<float>(
            sampleTree(),
            observations<float>({{1, 9, 0}, {3, 2, 0}, {nan(), 2, 12}, {nan(), 2, nan()}, {4, nan(), 0}}, 3), {0, 1});
    };
    const std::vector<ArrayPtr> sound = keldupModule().call(1, inputs().pointers());
    const std::vector<double> expected = calvora::readDoubles(sound[0].get());

    struct Case {
        const char* name;
        Damage damage;
    };
    // The values tell truncation from other conversions: rounding would turn 1.9 into 2 and 3.99
    // into 4, which exceeds D, and rounding down would turn -0.9 into -1, which is refused.
    // Truncated, -0.9 becomes 0 and node 4 stays a leaf.
    const Case cases[] = {
        {"cutVar 1.9", setDouble(inCutVar, {}, 0, 1.9)},
        {"categorical cutVar 2.5", setDouble(inCutVar, {}, 2, 2.5)},
        {"leaf cutVar -0", setDouble(inCutVar, {}, 1, -0.0)},
        {"leaf cutVar -0.9", setDouble(inCutVar, {}, 3, -0.9)},
        {"numeric surrogate 3.99", setDouble(inSurrogateCutVar, {0}, 0, 3.99)},
        {"categorical surrogate 2.5", setDouble(inSurrogateCutVar, {0}, 1, 2.5)},
        {"surrogate 1.000001", setDouble(inSurrogateCutVar, {2}, 0, 1.000001)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeldupInputs in = inputs();
        c.damage(in);
        const std::vector<ArrayPtr> out = keldupModule().call(1, in.pointers());
        EXPECT_EQ(calvora::readDoubles(out[0].get()), expected);
    }
}

TEST(KeldupInputCheck, SwitchedOffInputsAreNotRead)
{
    // With surrogates and pruning off, the inputs that serve them must not even have their class
    // checked.
    TreeSpec noSurrogates = sampleTree();
    noSurrogates.surrogates = false;
    noSurrogates.pruning = false;
    const KeldupInputs plain =
        makeInputs<float>(noSurrogates, observations<float>({{1, 9, 0}, {nan(), 2, 12}}, 3), {0});
    const std::vector<ArrayPtr> sound = keldupModule().call(1, plain.pointers());
    const std::vector<double> expected = calvora::readDoubles(sound[0].get());
    // Row 1 goes left on x1 = 1 and ends in node 2. Row 2 lacks x1 and, with no surrogate to turn
    // to, stays at node 1.
    EXPECT_EQ(expected, (std::vector<double>{2, 1}));

    // A second, equal set to damage, because plain is const and stands for the sound result.
    KeldupInputs in = makeInputs<float>(noSurrogates, observations<float>({{1, 9, 0}, {nan(), 2, 12}}, 3), {0});
    in.set(inSurrogateCutVar, doubles(0, 3));
    // A char array here, like the double and logical arrays around it, would be a wrong class if
    // surrogates were on.
    in.set(inSurrogateCutFlip, text());
    in.set(inSurrogateCutPoint, doubles(1, 1));
    in.set(inSurrogateCutCategories, calvora::makeLogicalRow({1}));
    // The class of nodePruneLevels is checked when pruning is on, but not here.
    in.set(inNodePruneLevels, calvora::makeString(""));
    EXPECT_EQ(calvora::readDoubles(keldupModule().call(1, in.pointers())[0].get()), expected);

    // No subtrees: the levels are not read, whatever their class.
    in.set(inSubtreePruneLevels, cells(0, 0));
    const std::vector<ArrayPtr> none = keldupModule().call(1, in.pointers());
    // One row per observation and one column per subtree, so an empty level list gives 2 x 0
    // rather than an error.
    EXPECT_EQ(calvora::dimensionsOf(none[0].get()), (std::vector<std::size_t>{2, 0}));

    // A tree split only on categorical predictors never reads cutPoint's
    // elements, only its class.
    TreeSpec nominalOnly;
    // Node 1 splits x1 by level: {1} goes left to node 2 and {2} goes right to node 3. With no
    // numeric split in the tree, no cut point is needed.
    nominalOnly.nodes = {nominalNode(1, {1}, {2}, 2, 3), leaf(), leaf()};
    nominalOnly.isCategorical = {true};
    KeldupInputs nominal = makeInputs<double>(nominalOnly, observations<double>({{2}, {1}}, 1), {0});
    // Empty but still double. In the sample tree an empty cutPoint is refused at node 1, because
    // that node is numeric.
    nominal.set(inCutPoint, doubles(0, 0));
    // The rows hold 2 and then 1, so they end in node 3 and then node 2.
    EXPECT_EQ(calvora::readDoubles(keldupModule().call(1, nominal.pointers())[0].get()), (std::vector<double>{3, 2}));
}

} // namespace
