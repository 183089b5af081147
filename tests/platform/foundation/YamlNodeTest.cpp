#include "platform/foundation/YamlDecoding.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/YamlNode.h"

#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <limits>
#include <optional>

using namespace quorvel;
using namespace quorvel::yaml;

namespace {

YamlNodePtr compose(const char *text, const YamlLimits &limits = {}) { return composeYaml(QByteArray(text), limits); }

YamlError composeError(const QByteArray &text, const YamlLimits &limits = {})
{
    try {
        composeYaml(text, limits);
    } catch (const YamlError &error) {
        return error;
    }
    ADD_FAILURE() << "no error for: " << text.constData();
    return YamlError(YamlError::Kind::parser, {});
}

// Runs the work on a thread with a 1 MiB stack, as small as a thread of ours may get.
template <typename Work>
void onSmallStack(Work work)
{
    std::unique_ptr<QThread> thread(QThread::create(std::move(work)));
    thread->setStackSize(1024 * 1024);
    thread->start();
    ASSERT_TRUE(thread->wait(60000));
}

} // namespace

TEST(YamlNodeTest, ComposesMappingsInDocumentOrderWithStylesTagsAndPositions)
{
    const YamlNodePtr root = compose("zeta: 1\nalpha: 'two'\nmid:\n  - 3.5\n  - true\n  - ~\n  - \"x\"\n");
    ASSERT_EQ(root->kind, YamlNodeKind::mapping);
    ASSERT_EQ(root->pairs.size(), 3u);
    EXPECT_EQ(root->pairs[0].first->value, "zeta");
    EXPECT_EQ(root->pairs[1].first->value, "alpha");
    EXPECT_EQ(root->pairs[2].first->value, "mid");
    EXPECT_EQ(root->pairs[0].second->tag(), YamlTag::integer);
    const YamlNode &quoted = *root->pairs[1].second;
    EXPECT_EQ(quoted.scalarStyle, YamlScalarStyle::singleQuoted);
    EXPECT_EQ(quoted.tag(), YamlTag::string);
    EXPECT_EQ(quoted.start, (YamlMark{2, 8}));
    const YamlNode &list = *root->pairs[2].second;
    ASSERT_EQ(list.items.size(), 4u);
    EXPECT_EQ(list.items[0]->tag(), YamlTag::floating);
    EXPECT_EQ(list.items[1]->tag(), YamlTag::boolean);
    EXPECT_TRUE(list.items[2]->isNull());
    EXPECT_EQ(list.items[3]->scalarStyle, YamlScalarStyle::doubleQuoted);
    EXPECT_EQ(list.items[0]->start, (YamlMark{4, 5}));
}

TEST(YamlNodeTest, AliasesPointAtTheirAnchoredNode)
{
    const YamlNodePtr root = compose("base: &b {x: 1}\ncopy: *b\n");
    const YamlNode &alias = *root->pairs[1].second;
    EXPECT_EQ(alias.kind, YamlNodeKind::alias);
    EXPECT_EQ(alias.anchor(), "b");
    EXPECT_EQ(root->pairs[0].second->anchor(), "b");
    EXPECT_EQ(alias.target(), root->pairs[0].second.get());
    EXPECT_EQ(alias.resolved().kind, YamlNodeKind::mapping);
    EXPECT_EQ(alias.resolved().valueFor("x")->value, "1");
}

// Tags outside the core schema are kept as written (an alias takes its anchor's), beside anchors,
// and a node built by code changes between its own tag and the schema's.
TEST(YamlNodeTest, TagsOutsideTheCoreSchemaAreKeptBesideAnchors)
{
    const YamlNodePtr root = compose("base: &b !thing {x: 1}\ncopy: *b\nset: !!set {a: null}\nplain: !local &p text\nbare: ! 12\n");
    const struct {
        const char *key;
        const char *tag;
        const char *anchor;
    } rows[] = {
        {"base", "!thing", "b"},
        {"copy", "!thing", "b"},
        {"set", "tag:yaml.org,2002:set", ""},
        {"plain", "!local", "p"},
        {"bare", YamlTag::string, ""},
    };
    for (const auto &row : rows) {
        const YamlNode *node = root->valueFor(QString::fromLatin1(row.key));
        ASSERT_TRUE(node) << row.key;
        EXPECT_EQ(node->tag(), row.tag) << row.key;
        EXPECT_TRUE(node->hasTag(row.tag)) << row.key;
        EXPECT_EQ(node->anchor(), row.anchor) << row.key;
    }
    EXPECT_FALSE(root->valueFor("base")->hasTag(YamlTag::mapping));
    EXPECT_TRUE(root->valueFor("bare")->hasTag(YamlTag::string));

    auto built = std::make_shared<YamlNode>(*YamlNode::scalar("x", "!mine"));
    EXPECT_EQ(built->tag(), "!mine");
    built->setTag(QString::fromLatin1(YamlTag::integer));
    EXPECT_TRUE(built->hasTag(YamlTag::integer));
    EXPECT_EQ(built->tag(), YamlTag::integer);
    EXPECT_FALSE(built->extras);
}

TEST(YamlNodeTest, LibraryErrorsCarryPositionsAndContext)
{
    struct Case {
        const char *name;
        QByteArray text;
        YamlError::Kind kind;
        QString description;
    };
    const Case cases[] = {
        {"parser", "a:\n  b: 1\n c: 2\n", YamlError::Kind::parser,
         "line 3, column 2 - did not find expected key - note (line 1, column 1): while parsing a block mapping"},
        {"scanner", "a: \"open\n", YamlError::Kind::scanner,
         "line 2, column 1 - found unexpected end of stream - note (line 1, column 4): while scanning a quoted scalar"},
        {"undefined alias", "a: *nothing\n", YamlError::Kind::composer, "line 1, column 4 - found undefined alias 'nothing'"},
        {"duplicate key", "a: 1\na: 2\n", YamlError::Kind::duplicatedKeys,
         "line 2, column 1 - found duplicated key 'a' - note (line 1, column 1): while constructing a mapping"},
        {"two documents", "a: 1\n---\nb: 2\n", YamlError::Kind::composer,
         "line 2, column 1 - but found another document - note (line 1, column 1): expected a single document in the stream"},
        {"reader", QByteArray("a: \x01\n"), YamlError::Kind::reader,
         "control characters are not allowed - byte offset: 3 - character: 1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const YamlError error = composeError(c.text);
        EXPECT_EQ(error.kind(), c.kind);
        EXPECT_EQ(error.description(), c.description);
    }
}

TEST(YamlNodeTest, LimitsRefuseHostileText)
{
    // Fourteen levels of ten aliases each would expand to 10^14 nodes, more than any machine holds.
    QByteArray bomb = "a: &a [x, x, x, x, x, x, x, x, x, x]\n";
    char previous = 'a';
    for (char name = 'b'; name <= 'n'; ++name) {
        bomb += QByteArray(1, name) + ": &" + QByteArray(1, name) + " [";
        for (int i = 0; i < 10; ++i)
            bomb += QByteArray(i ? ", *" : "*") + QByteArray(1, previous);
        bomb += "]\n";
        previous = name;
    }
    EXPECT_EQ(composeError(bomb).kind(), YamlError::Kind::limit);

    EXPECT_EQ(composeError(QByteArray(300, '[') + QByteArray(300, ']')).kind(), YamlError::Kind::limit);
    EXPECT_EQ(composeError(QByteArray(64, 'a'), {.maxBytes = 32}).kind(), YamlError::Kind::limit);

    // Few nodes, but every alias repeats a long text.
    const QByteArray repeated = "t: &t " + QByteArray(1000, 'x') + "\nall: [*t, *t, *t, *t]\n";
    const YamlError text = composeError(repeated, {.maxExpandedText = 3500});
    EXPECT_EQ(text.kind(), YamlError::Kind::limit);
    EXPECT_EQ(text.description(), "line 2, column 19 - document text expands to more than 3500 characters");
    EXPECT_NO_THROW(composeYaml(repeated, {.maxExpandedText = 5004})); // the keys count too
}

// A project's text is read whatever its size while the machine can hold what it makes: a
// timeline of 100,000 clips writes about 20 MB. Text whose nodes would not fit is refused in
// words, naming the machine's memory.
TEST(YamlNodeTest, TextIsReadUpToWhatTheMachinesMemoryHolds)
{
    QByteArray steps = "steps:\n";
    for (int i = 0; steps.size() < 20 * 1024 * 1024; ++i)
        steps += "  - add_video: {resource: clip.mp4, start: " + QByteArray::number(i) + ", duration: 2}\n";
    const YamlNodePtr read = composeYaml(steps);
    ASSERT_TRUE(read);
    EXPECT_GT(read->valueFor("steps")->items.size(), 300000u);

    MachineMemory::setPhysicalBytesForTesting(qint64(64) << 20);
    const YamlError refused = composeError(steps);
    MachineMemory::setPhysicalBytesForTesting(std::nullopt);
    EXPECT_EQ(refused.kind(), YamlError::Kind::limit);
    EXPECT_EQ(refused.description(),
              QStringLiteral("YAML text of %1 bytes would take more memory to read than this machine's 64.0 MB").arg(steps.size()));
}

// A document may refer to its anchors as often as it likes: 20,000 titles that share one style
// are read, each alias reaching the style. Only what the aliases expand to is bounded.
TEST(YamlNodeTest, ADocumentMayUseAnyNumberOfAliases)
{
    QByteArray titles = "style: &style {font: Helvetica, size: 40}\nsteps:\n";
    for (int i = 0; i < 20000; ++i)
        titles += "  - {add_text: Title " + QByteArray::number(i) + ", start: " + QByteArray::number(i) + ", look: *style}\n";
    const YamlNodePtr read = composeYaml(titles);
    ASSERT_TRUE(read);
    const auto &steps = read->valueFor("steps")->items;
    ASSERT_EQ(steps.size(), 20000u);
    EXPECT_EQ(steps.back()->valueFor("look")->resolved().valueFor("size")->value, "40");
}

// Each anchor keeps within the cap, but every one holds the one before it at its bottom, so the
// document as every reader walks it is 80 times deeper.
TEST(YamlNodeTest, AliasesCannotDeepenATreePastTheCap)
{
    QByteArray chain;
    for (int anchor = 0; anchor < 80; ++anchor) {
        const QByteArray name = "a" + QByteArray::number(anchor);
        const QByteArray bottom = anchor == 0 ? QByteArray("x") : "*a" + QByteArray::number(anchor - 1);
        chain += name + ": &" + name + " " + QByteArray(249, '[') + bottom + QByteArray(249, ']') + "\n";
    }
    ASSERT_GT(chain.size(), 40 * 1024);
    std::optional<YamlError> refused;
    onSmallStack([&] {
        try {
            composeYaml(chain);
        } catch (const YamlError &error) {
            refused = error;
        }
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), YamlError::Kind::limit);
    EXPECT_EQ(refused->description(), "line 2, column 258 - document nests deeper than 256 levels");

    // An alias whose tree still fits where it stands is read as before.
    const YamlNodePtr fits = compose("a: &a [[[x]]]\nb: [[*a]]\n");
    EXPECT_EQ(fits->valueFor("b")->items[0]->items[0]->resolved().items[0]->items[0]->items[0]->value, "x");
    EXPECT_EQ(composeError("a: &a [[[x]]]\nb: [[*a]]\n", {.maxDepth = 6}).description(),
              "line 2, column 6 - document nests deeper than 6 levels");
}

// A tree built by code has no depth cap; letting it go must not recurse once per level.
TEST(YamlNodeTest, ADeepTreeIsReleasedWithoutRecursion)
{
    onSmallStack([] {
        auto root = YamlNode::sequence();
        std::shared_ptr<YamlNode> bottom = root;
        for (int level = 0; level < 200000; ++level) {
            auto next = YamlNode::sequence();
            bottom->items.push_back(next);
            bottom = next;
        }
        bottom->items.push_back(YamlNode::scalar("x"));
        bottom.reset();
        root.reset();
    });
}

TEST(YamlNodeTest, LargeMappingsAreCheckedAndReadKeyByKey)
{
    // 80,000 keys: a duplicate at the end is still found, and every key reads its own value.
    constexpr int keys = 80000;
    QByteArray text;
    for (int i = 0; i < keys; ++i)
        text += "key" + QByteArray::number(i) + ": " + QByteArray::number(i * 2) + "\n";
    const YamlNodePtr root = composeYaml(text);
    const YamlKeyedContainer mapping = YamlValue::root(root).keyed();
    const QStringList names = mapping.allKeys();
    ASSERT_EQ(names.size(), keys);
    for (int i = 0; i < keys; ++i)
        ASSERT_EQ(mapping.decode<qint64>(names.at(i)), i * 2) << names.at(i).toStdString();
    EXPECT_FALSE(mapping.contains("key80000"));
    // A node taken from the tree outlives the rest of it.
    YamlNodePtr root2 = composeYaml(text);
    const YamlNodePtr last = root2->pairs.back().second;
    root2.reset();
    EXPECT_EQ(last->value, QString::number((keys - 1) * 2));

    const YamlError duplicate = composeError(text + "key7: again\n");
    EXPECT_EQ(duplicate.kind(), YamlError::Kind::duplicatedKeys);
    EXPECT_EQ(duplicate.description(),
              "line 80001, column 1 - found duplicated key 'key7' - note (line 1, column 1): while constructing a mapping");
}

TEST(YamlNodeTest, DecodingFollowsCodingPathsAndReportsTheFourKinds)
{
    const YamlNodePtr root = compose("steps:\n  - add_video: {start: x, count: 1.5, flag: 1, nothing: null}\n");
    const YamlValue step = YamlValue::root(root).keyed().value("steps").unkeyed().at(0).keyed().value("add_video");
    const YamlKeyedContainer c = step.keyed();
    const auto errorOf = [](auto read) -> coding::DecodingError {
        try {
            read();
        } catch (const coding::DecodingError &error) {
            return error;
        }
        ADD_FAILURE() << "no error";
        return coding::DecodingError::dataCorrupted({}, {});
    };
    const auto mismatch = errorOf([&] { c.decode<double>("start"); });
    EXPECT_EQ(mismatch.kind(), coding::DecodingError::Kind::typeMismatch);
    EXPECT_EQ(coding::codingPathText(mismatch.codingPath()), "steps.Index 0.add_video.start");
    EXPECT_EQ(errorOf([&] { c.decode<qint64>("count"); }).kind(), coding::DecodingError::Kind::typeMismatch);
    EXPECT_EQ(errorOf([&] { c.decode<bool>("flag"); }).kind(), coding::DecodingError::Kind::typeMismatch);
    EXPECT_EQ(errorOf([&] { c.decode<QString>("nothing"); }).kind(), coding::DecodingError::Kind::valueNotFound);
    const auto missing = errorOf([&] { c.decode<QString>("resource"); });
    EXPECT_EQ(missing.kind(), coding::DecodingError::Kind::keyNotFound);
    EXPECT_EQ(missing.key()->stringValue, "resource");
    EXPECT_FALSE(c.decodeIfPresent<double>("nothing"));
    EXPECT_EQ(c.decode<QString>("flag"), "1");
}

TEST(YamlNodeTest, NumbersThatAreNotFiniteAreRefusedWithTheirKeyPath)
{
    for (const char *number : {".nan", ".NaN", ".inf", "-.inf", "+.Inf", "1e999", "-1e999", "'1e999'"}) {
        SCOPED_TRACE(number);
        const QByteArray text = QByteArray("steps:\n  - add_video: {start: ") + number + "}\n";
        const YamlNodePtr root = compose(text.constData());
        const YamlValue start = YamlValue::root(root, {.unquoteNumericMappingValues = true})
                                    .keyed().value("steps").unkeyed().at(0).keyed().value("add_video").keyed().value("start");
        try {
            start.decodeDouble();
            ADD_FAILURE() << "decoded";
        } catch (const coding::DecodingError &error) {
            EXPECT_EQ(error.kind(), coding::DecodingError::Kind::dataCorrupted);
            EXPECT_TRUE(error.debugDescription().contains("at steps[0].add_video.start is not a finite number"))
                << error.debugDescription().toStdString();
        }
    }
    // Large but finite, and integers, still read.
    const YamlNodePtr finite = compose("big: 1e308\nwhole: 3\n");
    const YamlKeyedContainer numbers = YamlValue::root(finite).keyed();
    EXPECT_EQ(numbers.decode<double>("big"), 1e308);
    EXPECT_EQ(numbers.decode<double>("whole"), 3.0);
}

TEST(YamlNodeTest, QuotedNumbersReadAsNumbersOnlyAsMappingValuesWhenAsked)
{
    const YamlNodePtr root = compose("fps: '30'\nrate: \"1.5\"\nlist: ['7']\nname: 'at: 3'\n");
    const YamlKeyedContainer plain = YamlValue::root(root).keyed();
    EXPECT_THROW(plain.decode<qint64>("fps"), coding::DecodingError);
    const YamlKeyedContainer unquoting = YamlValue::root(root, {.unquoteNumericMappingValues = true}).keyed();
    EXPECT_EQ(unquoting.decode<qint64>("fps"), 30);
    EXPECT_EQ(unquoting.decode<double>("rate"), 1.5);
    EXPECT_EQ(unquoting.decode<QString>("fps"), "30");
    EXPECT_THROW(unquoting.value("list").unkeyed().at(0).decodeInt(), coding::DecodingError);
    EXPECT_EQ(unquoting.decode<QString>("name"), "at: 3");
}

TEST(YamlNodeTest, EmittedTextReadsBackWithTheSameTypes)
{
    auto root = YamlNode::mapping();
    root->pairs.emplace_back(YamlNode::scalar("text"), YamlNode::scalar("30"));
    root->pairs.emplace_back(YamlNode::scalar("number"), YamlNode::number(2));
    root->pairs.emplace_back(YamlNode::scalar("flag"), YamlNode::boolean(true));
    auto list = YamlNode::sequence();
    root->pairs.emplace_back(YamlNode::scalar("empty"), list);
    const QByteArray text = emitYaml(*root);
    EXPECT_EQ(text, "text: '30'\nnumber: 2.0\nflag: true\nempty: []\n");
    const YamlNodePtr back = composeYaml(text);
    EXPECT_EQ(back->valueFor("text")->tag(), YamlTag::string);
    EXPECT_EQ(back->valueFor("number")->tag(), YamlTag::floating);
}

// Children grow past their room one at a time, an item of the list itself appended as it grows,
// and a copy of a composed tree is a tree of its own that writes the same text.
TEST(YamlNodeTest, BuiltListsGrowAndCopiedTreesWriteTheSameText)
{
    auto list = YamlNode::sequence();
    list->items.push_back(YamlNode::integer(0));
    for (int i = 1; i < 9; ++i)
        list->items.push_back(list->items.front());
    ASSERT_EQ(list->items.size(), 9u);
    EXPECT_EQ(emitYaml(*list), "- 0\n- 0\n- 0\n- 0\n- 0\n- 0\n- 0\n- 0\n- 0\n");

    const YamlNodePtr composed = compose("a: &x [1, {b: 2}]\nc: *x\n");
    auto copy = std::make_shared<YamlNode>(*composed);
    copy->pairs.emplace_back(YamlNode::scalar("d"), YamlNode::null());
    EXPECT_EQ(emitYaml(*copy), "a: [1, {b: 2}]\nc: [1, {b: 2}]\nd: null\n");
    EXPECT_EQ(composed->pairs.size(), 2u);
    EXPECT_EQ(copy->pairs[1].second->target(), composed->pairs[0].second.get());
}

TEST(YamlNode, EmitOptionsEscapeUnicodeAndKeepNumericTextPlainButNeverNullOrBoolean)
{
    auto root = YamlNode::mapping();
    for (const char *text : {"", "~", "null", "true", "123", "é"})
        root->pairs.emplace_back(YamlNode::scalar(QString(QChar(char16_t(u'a' + root->pairs.size())))), YamlNode::scalar(QString::fromUtf8(text)));
    YamlEmitOptions options;
    options.allowUnicode = false;
    options.quoteTextThatReadsAsNumber = false;
    const QByteArray text = emitYaml(*root, options);
    EXPECT_EQ(text, QByteArray("a: ''\nb: '~'\nc: 'null'\nd: 'true'\ne: 123\nf: \"\\xE9\"\n"));
}

namespace {

// How a plain scalar reads: its resolved tag, and what each typed read gives (none: the read is
// refused). Null and text rows read as neither number nor truth value.
struct PlainScalarCase {
    const char *text;
    const char *tag;
    std::optional<qint64> asInt;
    std::optional<double> asDouble;
    std::optional<bool> asBool;
};

const PlainScalarCase plainScalarCases[] = {
    // Null: the empty text, ~ and three spellings of null; no other capitalisation.
    {"", YamlTag::null, {}, {}, {}},
    {"~", YamlTag::null, {}, {}, {}},
    {"null", YamlTag::null, {}, {}, {}},
    {"Null", YamlTag::null, {}, {}, {}},
    {"NULL", YamlTag::null, {}, {}, {}},
    {"nULL", YamlTag::string, {}, {}, {}},
    {"~~", YamlTag::string, {}, {}, {}},
    // Truth values: three spellings each; the words of older YAML are text.
    {"true", YamlTag::boolean, {}, {}, true},
    {"True", YamlTag::boolean, {}, {}, true},
    {"TRUE", YamlTag::boolean, {}, {}, true},
    {"false", YamlTag::boolean, {}, {}, false},
    {"FALSE", YamlTag::boolean, {}, {}, false},
    {"tRUE", YamlTag::string, {}, {}, {}},
    {"yes", YamlTag::string, {}, {}, {}},
    {"on", YamlTag::string, {}, {}, {}},
    {"n", YamlTag::string, {}, {}, {}},
    // Integers: signed decimal, 0o octal and 0x hexadecimal (lower-case prefixes, no sign).
    {"0", YamlTag::integer, 0, 0.0, {}},
    {"-0", YamlTag::integer, 0, 0.0, {}},
    {"+12", YamlTag::integer, 12, 12.0, {}},
    {"-12", YamlTag::integer, -12, -12.0, {}},
    {"007", YamlTag::integer, 7, 7.0, {}},
    {"0o17", YamlTag::integer, 15, 15.0, {}},
    {"0o8", YamlTag::string, {}, {}, {}},
    {"0o", YamlTag::string, {}, {}, {}},
    {"-0o17", YamlTag::string, {}, {}, {}},
    {"0O17", YamlTag::string, {}, {}, {}},
    {"0x1F", YamlTag::integer, 31, 31.0, {}},
    {"0xff", YamlTag::integer, 255, 255.0, {}},
    {"0X1F", YamlTag::string, {}, {}, {}},
    {"0x", YamlTag::string, {}, {}, {}},
    {"0xG", YamlTag::string, {}, {}, {}},
    {"-0x1F", YamlTag::string, {}, {}, {}},
    {"+0x1F", YamlTag::string, {}, {}, {}},
    {"0b101", YamlTag::string, {}, {}, {}},
    {"1_000", YamlTag::string, {}, {}, {}},
    {"1,000", YamlTag::string, {}, {}, {}},
    {"+", YamlTag::string, {}, {}, {}},
    {"1:20", YamlTag::string, {}, {}, {}},
    {"2001-12-14", YamlTag::string, {}, {}, {}},
    // The ends of a 64-bit integer; one past them is still an integer, read as a double only.
    {"9223372036854775807", YamlTag::integer, std::numeric_limits<qint64>::max(), 9223372036854775807.0, {}},
    {"-9223372036854775808", YamlTag::integer, std::numeric_limits<qint64>::min(), -9223372036854775808.0, {}},
    {"9223372036854775808", YamlTag::integer, {}, 9223372036854775808.0, {}},
    {"0x7FFFFFFFFFFFFFFF", YamlTag::integer, std::numeric_limits<qint64>::max(), 9223372036854775807.0, {}},
    {"0x8000000000000000", YamlTag::integer, {}, 9223372036854775808.0, {}},
    // Longer than the texts a document shares, so resolved on the other path.
    {"0x000000000000000000000000000000001F", YamlTag::integer, 31, 31.0, {}},
    {"1.000000000000000000000000000000000000", YamlTag::floating, {}, 1.0, {}},
    {"0x00000000000000000000000000000000G", YamlTag::string, {}, {}, {}},
    // Floats: a point or an exponent makes one; infinities with any sign, NaN with none.
    {"1e3", YamlTag::floating, {}, 1000.0, {}},
    {"1E3", YamlTag::floating, {}, 1000.0, {}},
    {"1e+3", YamlTag::floating, {}, 1000.0, {}},
    {"-1e-3", YamlTag::floating, {}, -0.001, {}},
    {"1.", YamlTag::floating, {}, 1.0, {}},
    {".5", YamlTag::floating, {}, 0.5, {}},
    {"-.5", YamlTag::floating, {}, -0.5, {}},
    {"+1.5e2", YamlTag::floating, {}, 150.0, {}},
    {"1.e3", YamlTag::floating, {}, 1000.0, {}},
    {"1e999", YamlTag::floating, {}, {}, {}},
    {".", YamlTag::string, {}, {}, {}},
    {".e3", YamlTag::string, {}, {}, {}},
    {"1e", YamlTag::string, {}, {}, {}},
    {"1e+", YamlTag::string, {}, {}, {}},
    {"e3", YamlTag::string, {}, {}, {}},
    {"1.2.3", YamlTag::string, {}, {}, {}},
    {"0x1.8p1", YamlTag::string, {}, {}, {}},
    {".inf", YamlTag::floating, {}, {}, {}},
    {"-.Inf", YamlTag::floating, {}, {}, {}},
    {"+.INF", YamlTag::floating, {}, {}, {}},
    {".iNf", YamlTag::string, {}, {}, {}},
    {"inf", YamlTag::string, {}, {}, {}},
    {"-inf", YamlTag::string, {}, {}, {}},
    {"Infinity", YamlTag::string, {}, {}, {}},
    {".nan", YamlTag::floating, {}, {}, {}},
    {".NaN", YamlTag::floating, {}, {}, {}},
    {".NAN", YamlTag::floating, {}, {}, {}},
    {".nAn", YamlTag::string, {}, {}, {}},
    {"-.nan", YamlTag::string, {}, {}, {}},
    {"nan", YamlTag::string, {}, {}, {}},
};

// The plain-scalar rules of the YAML 1.2 core schema as the patterns the resolver once matched,
// each held to the whole text: the table above and the resolver are both held to them.
QString coreSchemaTagOf(const QString &text)
{
    static const QRegularExpression nullPattern(QStringLiteral("\\A(?:~|null|Null|NULL|)\\z"));
    static const QRegularExpression boolPattern(QStringLiteral("\\A(?:true|True|TRUE|false|False|FALSE)\\z"));
    static const QRegularExpression intPattern(QStringLiteral("\\A(?:[-+]?[0-9]+|0o[0-7]+|0x[0-9a-fA-F]+)\\z"));
    static const QRegularExpression floatPattern(QStringLiteral(
        "\\A(?:[-+]?(?:\\.[0-9]+|[0-9]+(?:\\.[0-9]*)?)(?:[eE][-+]?[0-9]+)?|[-+]?\\.(?:inf|Inf|INF)|\\.(?:nan|NaN|NAN))\\z"));
    for (const auto &[pattern, tag] : {std::pair{&nullPattern, YamlTag::null}, std::pair{&boolPattern, YamlTag::boolean},
                                       std::pair{&intPattern, YamlTag::integer}, std::pair{&floatPattern, YamlTag::floating}}) {
        if (pattern->match(text).hasMatch())
            return QString::fromLatin1(tag);
    }
    return QString::fromLatin1(YamlTag::string);
}

template <typename Read>
bool refused(Read read)
{
    try {
        read();
    } catch (const coding::DecodingError &) {
        return true;
    }
    return false;
}

} // namespace

TEST(YamlNodeTest, PlainScalarsResolveToTheCoreSchemaTypesAndRead)
{
    // Each text is written three times: twice plain (the second meets the text the document
    // already shares) and once quoted, which is always text.
    QByteArray text;
    for (const PlainScalarCase &row : plainScalarCases)
        text += QByteArray("- - ") + row.text + "\n  - " + row.text + "\n  - '" + row.text + "'\n";
    const YamlNodePtr root = composeYaml(text);
    const YamlUnkeyedContainer rows = YamlValue::root(root).unkeyed();
    ASSERT_EQ(rows.count(), qsizetype(std::size(plainScalarCases)));
    for (qsizetype index = 0; index < rows.count(); ++index) {
        const PlainScalarCase &row = plainScalarCases[index];
        SCOPED_TRACE(row.text);
        EXPECT_EQ(coreSchemaTagOf(QString::fromUtf8(row.text)), row.tag);
        const YamlUnkeyedContainer forms = rows.at(index).unkeyed();
        for (qsizetype form = 0; form < 2; ++form) {
            const YamlValue plain = forms.at(form);
            const YamlNode &node = *root->items[size_t(index)]->items[size_t(form)];
            EXPECT_EQ(node.tag(), row.tag);
            EXPECT_EQ(node.value, row.text);
            EXPECT_EQ(plain.isNull(), row.tag == std::string_view(YamlTag::null));
            if (row.asInt)
                EXPECT_EQ(plain.decodeInt(), *row.asInt);
            else
                EXPECT_TRUE(refused([&] { plain.decodeInt(); }));
            if (row.asDouble)
                EXPECT_EQ(plain.decodeDouble(), *row.asDouble);
            else
                EXPECT_TRUE(refused([&] { plain.decodeDouble(); }));
            if (row.asBool)
                EXPECT_EQ(plain.decodeBool(), *row.asBool);
            else
                EXPECT_TRUE(refused([&] { plain.decodeBool(); }));
        }
        const YamlNode &quoted = *root->items[size_t(index)]->items[2];
        EXPECT_EQ(quoted.tag(), YamlTag::string);
        EXPECT_EQ(forms.at(2).decodeString(), row.text);
        // Text that would read as another type is written so that it reads back as text.
        const QByteArray emitted = emitYaml(*YamlNode::scalar(QString::fromUtf8(row.text)));
        EXPECT_EQ(composeYaml(emitted)->tag(), YamlTag::string) << emitted.constData();
        EXPECT_EQ(composeYaml(emitted)->value, row.text);
    }
}

TEST(YamlNodeTest, PlainScalarTagsFollowTheCoreSchemaForEveryShortText)
{
    // Every text of up to four characters over the characters the rules turn on, and the same
    // texts before a final line break, which makes any of them text.
    const QString alphabet = QStringLiteral("0o7x.eE+-_9aFinN~");
    std::vector<QString> texts{QString()};
    for (std::size_t from = 0, length = 0; length < 4; ++length) {
        const std::size_t to = texts.size();
        for (std::size_t at = from; at < to; ++at) {
            for (const QChar c : alphabet)
                texts.push_back(texts[at] + c);
        }
        from = to;
    }
    for (const char *word : {"null", "True", "FALSE", ".inf", "-.Inf", ".NaN", "0x1F", "0o17", "+12", "1e3"})
        texts.push_back(QString::fromLatin1(word));
    std::size_t differing = 0;
    for (const QString &text : texts) {
        for (const QString &candidate : {text, text + u'\n'}) {
            const QString expected = coreSchemaTagOf(candidate);
            if (resolvePlainScalarTag(candidate) != expected && ++differing <= 10)
                ADD_FAILURE() << "'" << candidate.toStdString() << "' should resolve to " << expected.toStdString();
        }
    }
    EXPECT_EQ(differing, 0u);
    for (const char *text : {"null\n", "12\n", "\n", "true\n\n"}) {
        const QByteArray emitted = emitYaml(*YamlNode::scalar(QString::fromLatin1(text)));
        EXPECT_EQ(composeYaml(emitted)->value, text) << emitted.constData();
    }
}
