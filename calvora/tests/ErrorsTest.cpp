/*
 * Checks how errors, warnings and text pass from the tree code to the host. Message identifiers
 * are turned into catalog text, thrown identifiers into a HostError, and wide strings into UTF-8.
 * The first table fixes exact wording, while the second, wider one looks for missing entries and a
 * wrong prefix. The throw test compares a caught error with the same catalog lookup, so a change
 * of wording shows up in the tables and not there. Recorded warnings are shared state that reading
 * empties, so the warning test drains them before it raises its own.
 */
#include "TestSupport.h"

#include "calvora/errors.h"
#include "calvora/host_api.h"
#include "calvora/treeutils_ids.h"
#include "host/HostString.h"
#include "host/HostTypes.h"
#include "host/throwError.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using calvora_test::expectHostError;
namespace ids = pontix::zeziroda::learning::treeutils;

namespace {

// The lookup uses the global locale, so the expected texts in this file hold for the locale the
// tests run under. The result is converted to UTF-8 so that it can be compared with narrow
// literals.
std::string catalogText(const resource_core::BaseMsgID& id)
{
    return fl::i18n::to_utf8(fl::i18n::MessageCatalog::get_message(id, fl::i18n::QoLocale::global()));
}

// Each row pairs an identifier, built with sample arguments, with the whole sentence it must give.
// A change of wording in the catalog has to be repeated here.
TEST(MessageCatalog, FillsArguments)
{
    namespace custom = ids::CustomClassificationSplitCriterion;
    // The identifiers have different types, so a row holds its identifier through a pointer to the
    // common base. The lookup sees just that base, as it does in the loop below.
    struct Case {
        std::shared_ptr<resource_core::BaseMsgID> id;
        std::string text;
    };
    // Several identifiers choose their text from the argument values. A count of 1 gives "1 output
    // argument" and 20 gives "20 output arguments". Node 4 is named in the text, while node 0
    // drops the "at node" part. Row -1 of BadWeights stands for the whole sum: 0 and infinity are
    // reported as not positive and finite, while the finite 3e38 gets the text about overflow. Row
    // -1 of BadResponse likewise switches from one row to the spread of all responses. The last
    // row shows the fallback for an identifier the catalog lacks.
    const Case cases[] = {
        {std::make_shared<ids::sorvane::BadNumberOfInputArgs>(17), "sorvane requires 17 input arguments."},
        {std::make_shared<ids::sorvane::BadNumberOfOutputArgs>(20), "sorvane returns at most 20 output arguments."},
        {std::make_shared<ids::keldup::BadNumberOfOutputArgs>(1), "keldup returns at most 1 output argument."},
        {std::make_shared<custom::parent::TypeMismatch>("f", "single"),
         "The function f used as the parent split criterion must return a result of class single."},
        {std::make_shared<custom::kids::TypeMismatch>("g", "double"),
         "The function g used as the children split criterion must return a result of class double."},
        {std::make_shared<custom::parent::BadUserFunctionCall>("f"),
         "Error evaluating the function f used as the parent split criterion."},
        {std::make_shared<ids::keldup::BadTreeArrays>("cutPoint", 4, "it is NaN"),
         "Tree array cutPoint is not valid at node 4: it is NaN."},
        {std::make_shared<ids::keldup::BadTreeArrays>("children", 0, "it has 3 rows"),
         "Tree array children is not valid: it has 3 rows."},
        {std::make_shared<ids::sorvane::BadInputClass>(4, "rows", "a double array"),
         "Input 4 (rows) of sorvane must be a double array."},
        {std::make_shared<ids::sorvane::BadClassLabel>(3, 2.5),
         "The response value 2.5 of row 3 (counted from 0) is not a valid class index."},
        {std::make_shared<ids::sorvane::BadWeights>(2, -1.5),
         "The weight -1.5 of row 2 (counted from 0) is not a finite non-negative number."},
        {std::make_shared<ids::sorvane::BadWeights>(-1, 0.0),
         "The weights of the observations sum to 0; their sum must be positive and finite."},
        {std::make_shared<ids::sorvane::BadWeights>(-1, std::numeric_limits<double>::infinity()),
         "The weights of the observations sum to inf; their sum must be positive and finite."},
        {std::make_shared<ids::sorvane::BadWeights>(-1, 3e38),
         "The weights of the observations sum to 3e+38, too much for the split criterion in the precision of the "
         "weights: a criterion value of the tree overflows."},
        {std::make_shared<ids::sorvane::BadResponse>(4, std::numeric_limits<double>::infinity()),
         "The response value inf of row 4 (counted from 0) is not a finite number in the precision of the weights."},
        {std::make_shared<ids::sorvane::BadResponse>(-1, std::numeric_limits<double>::infinity()),
         "The responses of the observations spread too far for the precision of the weights: their weighted sum of "
         "squared deviations is inf."},
        {std::make_shared<custom::parent::BadUserFunctionResult>("f", "must return a finite value, not NaN"),
         "The function f used as the parent split criterion must return a finite value, not NaN."},
        {std::make_shared<custom::kids::BadUserFunctionResult>("g", "must return a new array, not its argument"),
         "The function g used as the children split criterion must return a new array, not its argument."},
        {std::make_shared<ids::ClassificationNominalSplitFinder::pca::MemoryLessThanXBytes>(4096),
         "Unable to allocate 4096 bytes for the principal-component search for categorical splits."},
        {std::make_shared<resource_core::BaseMsgID>(
             "x:y:Unknown", std::vector<resource_core::MsgArg>{std::int64_t(1), std::string("b")}),
         "Message x:y:Unknown is not in the catalog (arguments: 1, b)."},
    };
    for (const Case& c : cases) {
        // All rows share the one check below, so the trace is what tells which identifier failed.
        SCOPED_TRACE(c.id->get_message_id());
        EXPECT_EQ(catalogText(*c.id), c.text);
    }
}

// The list is kept by hand: a new identifier is covered once a row is added for it.
TEST(MessageCatalog, KnowsEveryTreeIdentifier)
{
    namespace custom = ids::CustomClassificationSplitCriterion;
    namespace nominal = ids::ClassificationNominalSplitFinder;
    // BadWeights and BadResponse appear more than once because a row number of -1 selects a
    // different text from a real row, and for BadWeights the size of the sum matters too. 0.0 and
    // 1e300 reach different sentences.
    const std::vector<std::shared_ptr<resource_core::BaseMsgID>> all = {
        std::make_shared<ids::sorvane::BadNumberOfInputArgs>(17),
        std::make_shared<ids::sorvane::BadNumberOfOutputArgs>(20),
        std::make_shared<ids::sorvane::BadInputClass>(1, "X", "a single or double array"),
        std::make_shared<ids::sorvane::BadInputSize>(2, "Y", 10),
        std::make_shared<ids::sorvane::BadRowIndex>(10, 5),
        std::make_shared<ids::sorvane::BadCriterionCell>(),
        std::make_shared<ids::sorvane::BadMinLeaf>(),
        std::make_shared<ids::sorvane::BadCostMatrix>("must be a square matrix"),
        std::make_shared<ids::sorvane::BadClassLabel>(0, -1.0),
        std::make_shared<ids::sorvane::NoObservations>(),
        std::make_shared<ids::sorvane::BadWeights>(3, -1.0),
        std::make_shared<ids::sorvane::BadWeights>(-1, 0.0),
        std::make_shared<ids::sorvane::BadWeights>(-1, 1e300),
        std::make_shared<ids::sorvane::BadResponse>(0, 1e300),
        std::make_shared<ids::sorvane::BadResponse>(-1, 1e300),
        std::make_shared<ids::sorvane::TooLarge>("The number of rows", 2147483647),
        std::make_shared<ids::Tree::init::BadCrit>(),
        std::make_shared<ids::SplitCriteriaFactory::make::BadCriterion>(),
        std::make_shared<custom::parent::TypeMismatch>("f", "double"),
        std::make_shared<custom::parent::BadUserFunctionCall>("f"),
        std::make_shared<custom::kids::TypeMismatch>("f", "double"),
        std::make_shared<custom::kids::BadUserFunctionCall>("f"),
        std::make_shared<custom::parent::BadUserFunctionResult>("f", "must not destroy its argument"),
        std::make_shared<custom::kids::BadUserFunctionResult>("f", "must return a finite value, not Inf"),
        std::make_shared<ids::IndexedColumn::findNominalSplitWithBestGain::BadAlgCat>(),
        std::make_shared<nominal::exact::TooManyLevels>(32),
        std::make_shared<nominal::pca::MemoryLessThanXBytes>(100),
        std::make_shared<nominal::pca::BadDSYEVXInput>(),
        std::make_shared<nominal::pca::BadDSYEVXOutput>(),
        std::make_shared<ids::keldup::BadNumberOfInputArgs>(13),
        std::make_shared<ids::keldup::BadNumberOfOutputArgs>(1),
        std::make_shared<ids::keldup::BadInputClass>(3, "nodeLevels", "a double array"),
        std::make_shared<ids::keldup::BadTreeArrays>("cutVar", 2, "it is not a predictor number"),
    };
    for (const auto& id : all) {
        SCOPED_TRACE(id->get_message_id());
        const std::string text = catalogText(*id);
        // A lookup that fails does not throw but returns a sentence with this phrase, so a missing
        // entry can be found by searching for it.
        EXPECT_EQ(text.find("not in the catalog"), std::string::npos) << text;
        EXPECT_EQ(text.find('?'), std::string::npos) << text; // every argument used
        // The sample arguments above must stay free of question marks and opening braces, since
        // either character in the final text fails the row.
        EXPECT_EQ(text.find('{'), std::string::npos) << text;
        // Starting rfind at position 0 allows a match at the very beginning and nowhere else,
        // which makes this a prefix test.
        EXPECT_EQ(id->get_message_id().rfind(CALVORA_TREEUTILS_PREFIX, 0), 0u);
    }
}

TEST(ThrowError, ReachesTheHostWithIdentifierArgumentsAndMessage)
{
    // expectHostError checks the identifier and returns the caught error, so its other parts can
    // be examined afterwards. The prefix macro joins the literal next to it at compile time.
    const calvora::HostError e = expectHostError([] { zezirodatree::throwError(ids::sorvane::BadRowIndex(12, 10)); },
                                                 CALVORA_TREEUTILS_PREFIX "sorvane:BadRowIndex");
    // An ASSERT, because the next lines index the arguments and must not run if there are fewer
    // than two.
    ASSERT_EQ(e.arguments().size(), 2u);
    EXPECT_EQ(calvora_test::intArg(e, 0), 12);
    EXPECT_EQ(calvora_test::intArg(e, 1), 10);
    // The message is filled in from the same two arguments, so it must equal the text of a freshly
    // built identifier.
    EXPECT_EQ(e.message(), catalogText(ids::sorvane::BadRowIndex(12, 10)));
    EXPECT_EQ(std::string(e.what()), e.identifier() + ": " + e.message());

    // The braces matter: with round brackets this line would declare a function taking a function
    // instead of creating an object.
    const fl::except::Exception<ids::Tree::init::BadCrit> ex{ids::Tree::init::BadCrit()};
    EXPECT_EQ(ex.errorId(), CALVORA_TREEUTILS_PREFIX "Tree:init:BadCrit");
    // The caller owns the clone, hence the unique_ptr.
    std::unique_ptr<fl::except::IException> clone(ex.clone());
    using BadCritException = fl::except::Exception<ids::Tree::init::BadCrit>;
    // The rethrow goes through the base class pointer and must still produce the full exception
    // type, not a copy cut down to the base.
    EXPECT_THROW(clone->rethrow(), BadCritException);
}

// The smallest user exception: it supplies copying and rethrowing but no identifier of its own.
class AnonymousUserError : public fl::except::IUserException {
public:
    IException* clone() const override { return new AnonymousUserError(*this); }
    // "throw *this" throws the static type of this class, so a class derived from it would need
    // its own override to keep its type.
    void rethrow() const override { throw *this; }
};

TEST(ThrowError, UserErrorWithoutIdentifierIsUnknownError)
{
    // The conversion is called directly, without a throw before it. An error that cannot name
    // itself must still reach the host under a fixed identifier.
    expectHostError([] { matrix::detail::do_legacy_qz_error(AnonymousUserError()); }, "calvora:UnknownError");
}

TEST(Warnings, PrintedAndRecorded)
{
    // Throws away warnings recorded by earlier tests; otherwise the count of two below would
    // depend on the order of the tests.
    calvora::takeWarnings();
    // The capture must exist before the first warning, since the text is printed at the moment of
    // the call.
    calvora::OutputCapture capture;
    qzWarningMsgId(ids::ClassificationNominalSplitFinder::pca::BadDSYEVXOutput());
    qzWarningMsgId(ids::sorvane::BadMinLeaf());
    const std::vector<calvora::HostError> w = calvora::takeWarnings();
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].identifier(), CALVORA_TREEUTILS_PREFIX "ClassificationNominalSplitFinder:pca:BadDSYEVXOutput");
    // Both warnings are printed in the order they were raised, one line each, with the same
    // message text that was recorded.
    EXPECT_EQ(capture.text(), "Warning: " + w[0].message() + "\nWarning: " + w[1].message() + "\n");
    // The first call handed over the records and cleared them, so a second one finds nothing.
    EXPECT_TRUE(calvora::takeWarnings().empty());
}

TEST(TextConversion, Utf16ToUtf8)
{
    // A surrogate pair from char16_t data arrives as two wchar_t values.
    const std::wstring pair = {L'a', static_cast<wchar_t>(0xD83D), static_cast<wchar_t>(0xDE00), L'\u00E9'};
    // A low surrogate with no high one before it stands for no character, so it has no valid UTF-8
    // form.
    const std::wstring lone = {L'a', static_cast<wchar_t>(0xDC00), L'b'};
    // The second constructor argument picks what happens to such input: true replaces it, false
    // raises an error.
    fl::i18n::codecvt_ustring_to_string replacing("", true);
    fl::i18n::codecvt_ustring_to_string strict("UTF-8", false);
    // 0xD83D and 0xDE00 combine to U+1F600, which takes the four bytes F0 9F 98 80. Converting the
    // halves separately would give six bytes that are not valid UTF-8.
    EXPECT_EQ(replacing.convert(pair), "a\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(strict.convert(pair), "a\xF0\x9F\x98\x80\xC3\xA9");
    // The bad unit becomes a single question mark and its neighbours are kept.
    EXPECT_EQ(replacing.convert(lone), "a?b");
    expectHostError([&] { strict.convert(lone); }, "calvora:i18n:InvalidCharacter");
    // An unknown encoding name fails in the constructor, before any text is converted and even
    // with replacement switched on.
    expectHostError([] { fl::i18n::codecvt_ustring_to_string("EBCDIC", true); }, "calvora:i18n:UnknownEncoding");
    // The expected literal is split because a hex escape takes in all hex digits that follow:
    // written together, the 1 would become part of \xAC.
    EXPECT_EQ(fl::i18n::to_utf8(L"\u20AC1"), "\xE2\x82\xAC"
                                             "1");
}

TEST(HostLayer, ClassIdsAndTypeNames)
{
    // The ids are compared with plain numbers, so renumbering the class ids fails here even if the
    // code still agrees with itself.
    EXPECT_EQ(zezirodatree::hostClassIdFor<float>(), 7u);
    EXPECT_EQ(zezirodatree::hostClassIdFor<double>(), 6u);
    EXPECT_EQ(zezirodatree::hostTypeName<float>(), "single");
    EXPECT_EQ(zezirodatree::hostTypeName<double>(), "double");
}

TEST(HostLayer, StringOfACharArray)
{
    // The temporary array lives until the end of the full expression, so the raw pointer stays
    // valid during the conversion.
    EXPECT_EQ(zezirodatree::hostStringToStdString(calvora::makeString("gini").get()), "gini");
    EXPECT_EQ(zezirodatree::hostStringToStdString(calvora::makeString("").get()), "");
    // The name holds a two-byte and a four-byte character. The second needs a surrogate pair in
    // UTF-16, so the round trip also covers joining the halves.
    const std::string name = "crit\xC3\xA8re_\xF0\x9D\x9C\x8B";
    EXPECT_EQ(zezirodatree::hostStringToStdString(calvora::makeString(name).get()), name);
    // A number is not turned into text: an array of another class raises an error.
    const calvora::ArrayPtr notText = calvora::makeDoubleScalar(1);
    expectHostError([&] { zezirodatree::hostStringToStdString(notText.get()); }, "calvora:array:WrongClass");
}

} // namespace
