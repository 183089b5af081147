/*
 * Checks a line-based scan that records the order of keys in a YAML text, which a parsed map would
 * lose. For each text the result holds the top-level keys, the entries of some sections in written
 * order, and whether such a section is a list or a mapping. The table is mostly about lines at the
 * edges: odd indentation, quotes, comments, document markers and unusual line breaks or spaces.
 * The last test sends the result through JSON and back, where each of the three parts is required.
 */
#include "shared/workspace/YAMLOrderMetadata.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

using Styles = QMap<QString, YAMLSectionStyle>;
using Orders = QMap<QString, QStringList>;

// Entries and styles are recorded for draft, assets and pipeline in these cases, while steps and
// tracks appear among the top-level keys alone.
TEST(YAMLOrderMetadata, Scan)
{
    const struct {
        const char *name;
        QString yaml;
        QStringList topLevel;
        Orders entries;
        Styles styles;
    } cases[] = {
        {"top-level keys once each", QStringLiteral("draft:\n  a: 1\nassets: {}\ntracks: []\nsteps: []\ndraft: 2\n"),
         {"draft", "assets", "tracks", "steps"}, {{"draft", {"a"}}}, {{"draft", YAMLSectionStyle::mapping}}},
        {"assets as a mapping", QStringLiteral("assets:\n  intro: a.mov\n  outro: b.mov\n"), {"assets"},
         {{"assets", {"intro", "outro"}}}, {{"assets", YAMLSectionStyle::mapping}}},
        {"assets as a list repeats keys", QStringLiteral("assets:\n  - name: a\n    path: x\n  - name: b\n"), {"assets"},
         {{"assets", {"name", "name"}}}, {{"assets", YAMLSectionStyle::list}}},
        {"first entry decides the style", QStringLiteral("pipeline:\n  - step\n  run: x\n"), {"pipeline"},
         {{"pipeline", {"run"}}}, {{"pipeline", YAMLSectionStyle::list}}},
        {"untracked sections", QStringLiteral("steps:\n  - add_video: x\ntracks:\n  main: 1\n"), {"steps", "tracks"}, {}, {}},
        {"deeper and stray lines", QStringLiteral("draft:\n    a: 1\n      b: 2\n  c: 3\n    d: 4\n"), {"draft"},
         {{"draft", {"a", "d"}}}, {{"draft", YAMLSectionStyle::mapping}}},
        {"tab-indented line is top level", QStringLiteral("\tdraft: 1\n  a: 2\n"), {"draft"}, {{"draft", {"a"}}},
         {{"draft", YAMLSectionStyle::mapping}}},
        {"quoted keys", QStringLiteral("assets:\n  \"my clip\": x\n  'other': y\n"), {"assets"},
         {{"assets", {"my clip", "other"}}}, {{"assets", YAMLSectionStyle::mapping}}},
        {"apostrophe hides the colon", QStringLiteral("assets:\n  don't: x\n  ok: y\n"), {"assets"}, {{"assets", {"ok"}}},
         {{"assets", YAMLSectionStyle::mapping}}},
        {"comments", QStringLiteral("# head\ndraft:#c\n  \"a#b\": 1\n  c#: 2\n"), {"draft"}, {{"draft", {"a#b"}}},
         {{"draft", YAMLSectionStyle::mapping}}},
        {"empty key", QStringLiteral("draft:\n  : value\n"), {"draft"}, {{"draft", {""}}},
         {{"draft", YAMLSectionStyle::mapping}}},
        {"document markers end the section", QStringLiteral("draft:\n---\n  a: 1\n...\n  b: 2\n"), {"draft"}, {}, {}},
        {"CRLF and other line breaks", QStringLiteral("draft:\r\n  a: 1\r  b: 2") + QChar(0x2028) + QStringLiteral("  c: 3"),
         {"draft"}, {{"draft", {"a", "b", "c"}}}, {{"draft", YAMLSectionStyle::mapping}}},
        {"a line of other space separators is blank", QStringLiteral("assets:\n  a: 1\n\u00a0\u3000\n  b: 2\n"), {"assets"},
         {{"assets", {"a", "b"}}}, {{"assets", YAMLSectionStyle::mapping}}},
        {"keys trimmed of every space separator", QStringLiteral("\u00a0draft\u00a0:\n  x\u2003: 1\n"), {"draft"},
         {{"draft", {"x"}}}, {{"draft", YAMLSectionStyle::mapping}}},
        {"empty text", QString(), {}, {}, {}},
    };
    // The first entry sets the level of a section. In "deeper and stray lines" that is a at four
    // spaces, so b at six and c at two are passed over and d at four is taken. In the comments
    // case the "#" in "c#: 2" cuts the line before its colon and leaves no key, while the quoted
    // "a#b" survives.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const YAMLOrderMetadata metadata = YAMLOrderMetadata::fromYAMLText(c.yaml);
        // A key written twice keeps its first place: the second "draft" in the first case adds
        // nothing.
        EXPECT_EQ(metadata.topLevelKeys, c.topLevel);
        // Entries, unlike top-level keys, may repeat. A list whose two items both start with name
        // gives name twice, and the deeper path is not recorded.
        EXPECT_EQ(metadata.sectionEntryOrder, c.entries);
        // A section without entries has no style, as in the document marker case, where "---"
        // closes draft before "a: 1" is read.
        EXPECT_EQ(metadata.sectionStyle, c.styles);
    }
}

TEST(YAMLOrderMetadata, ManyTopLevelKeysAreEachListedOnce)
{
    // 200,000 top-level keys, the first written again at the end.
    QString yaml;
    QStringList keys;
    // Looking through a plain list for each new key would take about 20 billion comparisons at
    // this size, so the check for repeated keys needs a faster lookup.
    for (int i = 0; i < 200000; ++i) {
        keys.append(QStringLiteral("key%1").arg(i));
        yaml += keys.last() + QStringLiteral(": 1\n");
    }
    yaml += QStringLiteral("key0: 2\n");
    EXPECT_EQ(YAMLOrderMetadata::fromYAMLText(yaml).topLevelKeys, keys);
}

TEST(YAMLOrderMetadata, JsonRoundTripAndRequiredKeys)
{
    // The text has both styles, with assets as the list, so the round trip covers the two of them.
    const YAMLOrderMetadata metadata =
        YAMLOrderMetadata::fromYAMLText(QStringLiteral("draft:\n  name: a\nassets:\n  - b: 1\npipeline:\n  x: 1\n"));
    const nlohmann::json json = coding::encodeValue(metadata);
    EXPECT_EQ(json.at("sectionStyle").at("assets"), "list");
    EXPECT_EQ(coding::decodeValue<YAMLOrderMetadata>(json), metadata);
    // Hashes have to match too, since the decoded value is equal to the first one.
    EXPECT_EQ(qHash(coding::decodeValue<YAMLOrderMetadata>(json)), qHash(metadata));
    for (const char *key : {"topLevelKeys", "sectionEntryOrder", "sectionStyle"}) {
        SCOPED_TRACE(key);
        // Each round removes one key from a fresh copy, so the error can come from that key alone.
        // A missing part is not read as an empty one.
        nlohmann::json missing = json;
        missing.erase(key);
        EXPECT_THROW(coding::decodeValue<YAMLOrderMetadata>(missing), coding::DecodingError);
    }
    nlohmann::json badStyle = json;
    // Style names are matched exactly, so a capital letter is enough to fail the decoding; there
    // is no fallback to a default style.
    badStyle["sectionStyle"]["draft"] = "Mapping";
    EXPECT_THROW(coding::decodeValue<YAMLOrderMetadata>(badStyle), coding::DecodingError);
}

} // namespace
