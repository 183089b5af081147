/*
 * Pins the exact strings that the asset manifest helpers and the tool status label return. Most
 * inputs sit in tables whose rows run through one loop, with the row's name in the trace so a
 * failure tells which row broke. The tests share no state and touch no files: strings, ids and
 * times go in, and the returned text is compared whole, down to spaces and escapes.
 */
#include "shared/workspace-base/AssetManifestHelpers.h"
#include "shared/workspace-base/ToolStatusLabel.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// `name` goes to the trace alone; `assetPath` is the input, and the other two are the folders
// expected for it.
struct FolderCase {
    const char *name;
    const char *assetPath;
    const char *proxies;
    const char *summaries;
};

TEST(AssetManifestHelpers, ProxyAndSummaryFoldersKeepTheWholeFileName)
{
    // The suffix follows the extension instead of replacing it, so `clip.mp4` gives
    // `clip.mp4_proxy_dir`, and files that differ just by extension get separate folders. A
    // leading `./` is dropped, so both spellings of a path share one folder.
    const FolderCase cases[] = {
        {"nested", "assets/broll/beach.mov", "asset_proxies/assets/broll/beach.mov_proxy_dir",
         "asset_summaries/assets/broll/beach.mov_summary_dir"},
        {"type folder", "video/clip.MOV", "asset_proxies/video/clip.MOV_proxy_dir",
         "asset_summaries/video/clip.MOV_summary_dir"},
        {"bare name", "clip.mp4", "asset_proxies/clip.mp4_proxy_dir", "asset_summaries/clip.mp4_summary_dir"},
        {"parent is dot", "./clip.mp4", "asset_proxies/clip.mp4_proxy_dir", "asset_summaries/clip.mp4_summary_dir"},
        {"no extension", "audio/take", "asset_proxies/audio/take_proxy_dir", "asset_summaries/audio/take_summary_dir"},
    };
    for (const FolderCase &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssetWorkspacePaths::proxyDirectory(QString::fromUtf8(c.assetPath)), QString::fromUtf8(c.proxies));
        EXPECT_EQ(AssetManifestHelpers::summaryDirectory(QString::fromUtf8(c.assetPath)), QString::fromUtf8(c.summaries));
    }
}

TEST(AssetManifestHelpers, ParentTraversal)
{
    // Two dots count when they end a slash-separated component: `a../b` is true, `a..b/c` is
    // false. `a\..\b` has no slash, so it is one component that ends in `b`.
    const struct {
        const char *name;
        const char *path;
        bool traverses;
    } cases[] = {
        {"alone", "..", true},
        {"at the start", "../x", true},
        {"in the middle", "a/../b", true},
        {"at the end", "a/..", true},
        {"component ending in two dots", "a../b", true},
        {"dots between letters", "a..b/c", false},
        {"plain", "assets/video/a.mp4", false},
        {"backslash is no separator", "a\\..\\b", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssetManifestHelpers::containsParentTraversal(QString::fromUtf8(c.path)), c.traverses);
    }
}

TEST(AssetManifestHelpers, EscapedSingleLineAndDefusedFences)
{
    // Outer whitespace goes first, then `\r\n`, a lone `\r` and a lone `\n` each become one
    // written `\n`. Quotes gain a backslash, while the backslash already in the text stays single.
    EXPECT_EQ(AssetManifestHelpers::escapedSingleLine(QStringLiteral("  say \"hi\"\r\nthen\rgo \\ ok \n")),
              QStringLiteral("say \\\"hi\\\"\\nthen\\ngo \\ ok"));
    EXPECT_EQ(AssetManifestHelpers::escapedSingleLine(QStringLiteral(" \n\t\r\n ")), QString());
    // A zero-width space follows each full run of three backticks, even at the end of the run:
    // four become 3 + space + 1, and six become 3 + space + 3 + space. Line ends and outer
    // whitespace are tidied too.
    EXPECT_EQ(AssetManifestHelpers::defusedCodeFences(QStringLiteral("````")),
              QStringLiteral("```") + QChar(0x200B) + QStringLiteral("`"));
    EXPECT_EQ(AssetManifestHelpers::defusedCodeFences(QStringLiteral(" a\r\n``````b ")),
              QStringLiteral("a\n```") + QChar(0x200B) + QStringLiteral("```") + QChar(0x200B) + QStringLiteral("b"));
    EXPECT_EQ(AssetManifestHelpers::defusedCodeFences(QStringLiteral("  ")), QString());
}

TEST(AssetManifestHelpers, UniqueVariableNames)
{
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid(), c = QUuid::createUuid(), d = QUuid::createUuid();
    // The first `intro` keeps its name; the padded one equals it once trimmed, so it gets a
    // numbered name. Neither numbered name is `asset_1`, because `d` claims that itself, although
    // it comes last in the list.
    const auto names = AssetManifestHelpers::uniqueAssetVarNames(
        {{a, QStringLiteral("intro")}, {b, std::nullopt}, {c, QStringLiteral(" intro ")}, {d, QStringLiteral("asset_1")}});
    EXPECT_EQ(names.value(a), QStringLiteral("intro"));
    EXPECT_EQ(names.value(b), QStringLiteral("asset_2"));
    EXPECT_EQ(names.value(c), QStringLiteral("asset_3"));
    EXPECT_EQ(names.value(d), QStringLiteral("asset_1"));

    // A name of spaces counts as no name.
    const auto unnamed = AssetManifestHelpers::uniqueAssetVarNames({{a, QStringLiteral("  ")}, {b, std::nullopt}});
    EXPECT_EQ(unnamed.value(a), QStringLiteral("asset_1"));
    EXPECT_EQ(unnamed.value(b), QStringLiteral("asset_2"));
}

TEST(AssetManifestHelpers, TimestampNamesTheOffsetFromGMT)
{
    // The same instant is printed in three zones. 3600 * 5 + 1800 seconds is +05:30, which moves
    // 09:05:07 to 14:35:07; a zero offset prints a bare `GMT`.
    const QDateTime utc(QDate(2025, 1, 31), QTime(9, 5, 7), Qt::UTC);
    EXPECT_EQ(AssetManifestHelpers::timestampString(utc), QStringLiteral("2025-01-31 09:05:07 GMT"));
    EXPECT_EQ(AssetManifestHelpers::timestampString(utc.toTimeZone(QTimeZone(3600 * 5 + 1800))),
              QStringLiteral("2025-01-31 14:35:07 GMT+05:30"));
    EXPECT_EQ(AssetManifestHelpers::timestampString(utc.toTimeZone(QTimeZone(-3600))),
              QStringLiteral("2025-01-31 08:05:07 GMT-01:00"));
}

TEST(ToolStatusLabel, TableAndFallback)
{
    // The table is looked up by the trimmed name with its case kept, and an unknown name is shown
    // trimmed. A blank name is the exception: its two spaces stay, which with the one after
    // `Using` makes three.
    const struct {
        const char *name;
        const char *tool;
        const char *label;
    } cases[] = {
        {"known", "bash", "Using terminal…"},
        {"doubled server name", "ffmpeg_ffmpeg_edit", "Processing media…"},
        {"trimmed before lookup", "  grep \n", "Searching files…"},
        {"case matters", "Bash", "Using Bash…"},
        {"unknown shown trimmed", "  my_tool ", "Using my_tool…"},
        {"blank keeps the name", "  ", "Using   …"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(toolStatusLabel(QString::fromUtf8(c.tool)), QString::fromUtf8(c.label));
    }
}

} // namespace
