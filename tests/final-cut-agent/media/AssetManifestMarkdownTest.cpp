/*
 * Checks the Markdown asset manifest in three ways: rendered straight from asset structs, built as
 * the semantic block of one record from its summary folder, and written as a whole document into a
 * scratch workspace. The fixture gives each test its own folder and pins collation to en_US,
 * because several expectations rest on name order. Tests that need files put media, summaries or a
 * library bundle on disk first, call the code, and then read back the returned state, the JSON
 * manifest or ASSET_MANIFEST.md.
 */
#include "final-cut-agent/media/AssetManifestMarkdown.h"
#include "final-cut-agent/media/ManifestSemanticRewrite.h"
#include "final-cut-agent/media/MediaManifestWriter.h"
#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/XmlDocument.h"
#include "tests/final-cut-agent/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace quorvel;
using namespace quorvel::testing;
namespace SP = quorvel::SemanticPreflight;
namespace Discovery = quorvel::QuorvelFCPMediaDiscoveryService;

namespace {

// The locale pin is set through a static call and is not held by the fixture object, so TearDown
// has to undo it or the pinned order would reach tests that run later in the same process.
class ManifestMarkdown : public ::testing::Test {
protected:
    void SetUp() override { Collation::pinLocale(QLocale(QStringLiteral("en_US"))); }
    void TearDown() override { Collation::unpinLocale(); }

    // Reads the file anew on each call, so a call made after a second write sees the second text.
    QString markdown() const { return QString::fromUtf8(fileBytes(workspace + "/ASSET_MANIFEST.md")); }
    // The record of `id` as the manifest file holds it.
    nlohmann::json recordInFile(const QString &id) const
    {
        // parse() throws on text that is not JSON and at() throws when "records" is absent, so a
        // damaged manifest ends the test with an exception instead of looking like an unknown id.
        const auto manifest = nlohmann::json::parse(fileBytes(workspace + "/.quorvel/fcp_media_manifest.json").toStdString());
        for (const auto &record : manifest.at("records"))
            if (record.value("id", "") == id.toStdString())
                return record;
        // An id that is not found gives a null JSON value. contains() is false on it and value()
        // throws, so a caller should also check for a key that must be present.
        return {};
    }

    // Must stay above workspace: members are initialised in the order of declaration, and
    // workspace calls scratch.path().
    ScratchDir scratch;
    QString workspace = scratch.path();
};

// With nothing to list, the counters are still printed as zeros and one closing sentence takes the
// place of the asset sections. Each multi-line literal is compared as one string, so a line
// slipped in between its lines breaks the test.
TEST_F(ManifestMarkdown, WithoutAssetsTheDocumentEndsWithOneLineFeed)
{
    const QString text = AssetManifestMarkdown::render("/w", "library", "2025-01-01T00:00:00Z",
                                                       ".quorvel/fcp_media_manifest.json", {}, {});
    EXPECT_TRUE(text.startsWith("# Asset Manifest\nGenerated: 2025-01-01T00:00:00Z\nWorkspace: /w\nProfile: final_cut\n"));
    EXPECT_TRUE(text.contains("\nAssets: 0\nAssets Ready: 0\nAssets Missing: 0\n\nImportant:\n"));
    // The literal closes on "scope." and a single line feed, which rules out a trailing blank
    // line. A document with assets ends in two line feeds instead, as the next test expects.
    EXPECT_TRUE(text.endsWith("assets/ is only for staged/generated media that may be imported into Final Cut.\n\n"
                              "No Final Cut media is currently in scope.\n"));
}

// The two assets differ only in id, preprocessing status and aliases, so each expected line can be
// traced to one of them.
TEST_F(ManifestMarkdown, AssetSectionsAndTheirDefaultSemanticBlocks)
{
    QuorvelFCPAssetManifestMarkdownAsset missing;
    missing.id = "ab";
    missing.displayName = "Take";
    missing.kind = "video";
    missing.status = "missing";
    missing.summaryPath = "asset_summaries/fcp_media/ab_summary_dir";
    // A CRLF must come out as one backslash and one n, not as a line break, since every value in
    // the document has the form "key: value" on a single line.
    missing.error = "line one\r\nline two";
    // A single alias gives no source.aliases line, while the two aliases of the second asset give
    // "/a | /b". The count of 1 further down proves both halves of this rule.
    missing.sourceAliases = {"/a"};
    // Blanks alone count as no path, so the preprocessing.source_path line must be left out
    // altogether.
    missing.preprocessingSourcePath = "   ";
    // Copied after the error is set, so this asset has the same error as the first. Its summary
    // must still read "skipped" and not "unavailable": the skip choice comes before the error.
    QuorvelFCPAssetManifestMarkdownAsset skipped = missing;
    skipped.id = "cd";
    // The status is compared without regard to surrounding blanks or letter case, so " Skipped "
    // means skipped.
    skipped.assetPreprocessingStatus = " Skipped ";
    skipped.sourceAliases = {"/a", "/b"};

    const QString text = AssetManifestMarkdown::render("/w", "event", "t", "s", {missing, skipped}, {});
    EXPECT_TRUE(text.contains("media.error: line one\\nline two\n"));
    EXPECT_TRUE(text.contains("summary.status: unavailable\nsummary.error: line one\\nline two\n"));
    EXPECT_TRUE(text.contains("summary.status: skipped\nsummary.note: Intentionally skipped by user request."));
    EXPECT_TRUE(text.contains("source.aliases: /a | /b\n"));
    EXPECT_EQ(text.count("source.aliases: "), 1);
    EXPECT_FALSE(text.contains("preprocessing.source_path"));
    // Neither asset sets the face flag, and an unset flag is printed as "unknown", not as "false".
    EXPECT_TRUE(text.contains("media.contains_face: unknown\n"));
    EXPECT_TRUE(text.endsWith("\n\n"));
}

// The records are loaded once, and then files in the summary folders are changed between calls.
// Each call to semanticBlockLines must therefore look at the disk again, which takes the first
// record from ready to error to missing.
TEST_F(ManifestMarkdown, SemanticBlocksFromSummaryFolders)
{
    const QString media = scratch.filePath("clip.mov");
    writeBytes(media, "bytes");
    auto video = mediaRecord("0a1b", media, "video");
    // This id has a hyphen and letters beyond f, unlike the hex ids beside it. Its block must stop
    // at an error and name no summary path, although the media file itself exists.
    auto noId = mediaRecord("not-hex", media, "video");
    auto skipped = mediaRecord("0a1c", media, "image");
    skipped.assetPreprocessingStatus = " Skipped ";
    // The order given here fixes the indexes used below: 0 is the video, 1 the record without a
    // usable id, 2 the skipped image.
    writeManifest(workspace, {video, noId, skipped});
    const QString folder = workspace + "/asset_summaries/fcp_media/0a1b_summary_dir";
    writeBytes(folder + "/summary.txt", "Waves ``` and\r\nsand.\n");
    // With this file present the summary counts as ready. The test later removes it to show that
    // the same summary then becomes an error.
    writeBytes(folder + "/source_content_md5.txt", "abc");
    // The \n inside the raw string is a JSON escape, so the parsed description holds a real line
    // feed and has to be escaped again on output. The second keyframe has no timestamp, which must
    // give "unknown" instead of 0.
    writeBytes(folder + "/keyframes/keyframe_metadata.json",
               R"({"keyframes":[{"index":1,"filename":"keyframe_01.jpg","timestamp_seconds":12,"description":"a\nb"},
                                {"index":2,"filename":"keyframe_02.jpg"}]})");

    const auto records = SP::loadReadyManifestRecords(workspace);
    EXPECT_EQ(SP::semanticBlockLines(records[1], workspace),
              (QStringList{"### Semantic Summary", "summary.status: error", "summary.error: missing stable FCP media ID"}));
    EXPECT_EQ(SP::semanticBlockLines(records[2], workspace),
              (QStringList{"### Semantic Summary", "summary.path: asset_summaries/fcp_media/0a1c_summary_dir/summary.txt",
                           "summary.note: Intentionally skipped by user request. Likely not relevant to the user at the moment.",
                           "summary.status: skipped"}));
    const QStringList lines = SP::semanticBlockLines(records[0], workspace);
    // Three backticks inside the summary would close the surrounding text fence early, so a
    // zero-width space is expected after the first one. The CRLF becomes a plain line feed and the
    // final line feed is dropped. The whole body is one list entry even though it spans two lines.
    EXPECT_EQ(lines.mid(2, 5), (QStringList{"summary.status: ready", "summary.fullText:", "```text",
                                            QString::fromUtf8("Waves `\u200B`` and\nsand."), "```"}));
    EXPECT_TRUE(lines.contains("keyframes.count: 2"));
    EXPECT_TRUE(lines.contains("keyframe[1].timestampSeconds: 12.0"));
    EXPECT_TRUE(lines.contains("keyframe[1].description: a\\nb"));
    EXPECT_TRUE(lines.contains("keyframe[2].timestampSeconds: unknown"));

    // summary.txt and the keyframes are still in place here; the absent checksum file alone turns
    // ready into error.
    QFile::remove(folder + "/source_content_md5.txt");
    EXPECT_EQ(SP::semanticBlockLines(records[0], workspace)[2], QStringLiteral("summary.status: error"));

    // A summary too large to read ends the block as an unreadable one does.
    const QString skippedFolder = workspace + "/asset_summaries/fcp_media/0a1c_summary_dir";
    // 9 * 1024 * 1024 + 1 is 9437185 bytes, one more than 9 MiB.
    const QByteArray huge(9 * 1024 * 1024 + 1, 'a');
    writeBytes(folder + "/summary.txt", huge);
    writeBytes(skippedFolder + "/summary.txt", huge);
    // mid(2) without a length takes all that remains, so this also proves that no text and no
    // keyframe lines follow the status. The checksum file is still gone, yet the status is
    // "missing" and not "error": the unreadable summary decides first.
    EXPECT_EQ(SP::semanticBlockLines(records[0], workspace).mid(2), QStringList{"summary.status: missing"});
    EXPECT_EQ(SP::semanticBlockLines(records[2], workspace).mid(3), QStringList{"summary.status: skipped"});
}

// The manifest holds the names b, A, a in that order. A and a are equal when letter case is
// ignored, so a stable sort keeps A before a, and the sections come out as A, a, b.
TEST_F(ManifestMarkdown, TheRewriteSortsByNameStablyAndListsStagedAssets)
{
    auto named = [&](const char *id, const char *name) {
        auto record = mediaRecord(id, scratch.filePath(QString::fromLatin1(id) + ".png"));
        record.displayName = QString::fromLatin1(name);
        return record;
    };
    writeManifest(workspace, {named("000b", "b"), named("000a", "A"), named("000c", "a")});
    // Of the files staged below, this is the one that may appear: it lies in a plain subfolder and
    // its upper-case extension still counts as media. The others are ruled out by a leading dot, a
    // text extension, a hidden parent folder or an enclosing package.
    writeBytes(workspace + "/assets/Sub/Clip.MOV", "x");
    writeBytes(workspace + "/assets/.hidden.mp4", "x");
    writeBytes(workspace + "/assets/readme.txt", "x");
    writeBytes(workspace + "/assets/.cache/hidden-folder.mov", "x");
    writeBytes(workspace + "/assets/Tool.app/Contents/Resources/icon.png", "x");
    writeBytes(workspace + "/assets/Old.fcpbundle/Day 1/Original Media/take.mov", "x");

    SP::refreshManifestMarkdownFromDisk(workspace);
    const QString text = markdown();
    const qsizetype upper = text.indexOf("## Asset: A\n");
    const qsizetype lower = text.indexOf("## Asset: a\n");
    const qsizetype b = text.indexOf("## Asset: b\n");
    // indexOf gives -1 for a missing heading. Checking upper alone is enough, since a -1 in either
    // of the others breaks the chain of comparisons.
    EXPECT_TRUE(upper >= 0 && upper < lower && lower < b) << text.toStdString();
    EXPECT_TRUE(text.contains("## Asset: Clip.MOV\nreference: assets/Sub/Clip.MOV\n"));
    // Both the dot file and the file in the dot folder have "hidden" in their names, so one check
    // covers the two.
    EXPECT_FALSE(text.contains("hidden"));
    EXPECT_FALSE(text.contains("readme"));
    // A package is one document to the user: nothing inside it is an asset of its own.
    EXPECT_FALSE(text.contains("icon.png"));
    EXPECT_FALSE(text.contains("take.mov"));
    // Three manifest records and one staged clip make four.
    EXPECT_TRUE(text.contains("Assets: 4\n"));
}

// The handle uses slash, hash and square brackets as its own delimiters, as in
// "[FCP::Event::Asset::Day/b.mov#", so none of them may survive inside a segment.
TEST(ReferenceSegments, CleanedForTheBracketedHandle)
{
    struct Case {
        const char *name;
        const char *text;
        const char *segment;
    };
    // "A/B #1 [final]" becomes "A_B _1 _final_" once each separator is an underscore, and then
    // loses the underscore at its end. A run such as "//##" gives a single underscore, a tab
    // becomes one too, and text with nothing left after trimming becomes "Untitled".
    const Case cases[] = {
        {"separators", "A/B #1 [final]", "A_B _1 _final"},
        {"only separators", " #/ ", "Untitled"},
        {"edges", "-_ Take\t2 _-", "Take_2"},
        {"runs", "a//##b", "a_b"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Discovery::referenceSegment(QString::fromUtf8(c.text)), QString::fromUtf8(c.segment));
    }
}

// One write covers a ready video, an image without an event, and a folder that bears a video name.
// The result is compared with the file on disk, with the Markdown and with a second write.
TEST_F(ManifestMarkdown, TheWriterOrdersByReferenceAndChecksTheDisk)
{
    auto item = [&](const char *file, std::optional<QString> event, const char *kind) {
        QuorvelFCPDiscoveredMedia media;
        media.sourcePath = media.resolvedPath = scratch.filePath(QString::fromLatin1(file));
        media.canonicalURI = "file://" + media.sourcePath;
        media.eventName = event;
        media.kind = QString::fromLatin1(kind);
        media.inScope = true;
        return media;
    };
    writeBytes(scratch.filePath("b.mov"), "video");
    writeBytes(scratch.filePath("a.png"), "image");
    // Something does exist at this path, so a bare existence check would call it ready. It must
    // count as missing because it is not a file.
    QDir().mkpath(scratch.filePath("folder.mov"));
    // References compared without letter case; a folder in place of the media is missing.
    const QList<QuorvelFCPDiscoveredMedia> media{item("b.mov", "Day", "video"), item("a.png", std::nullopt, "image"),
                                                 item("folder.mov", "day", "video")};
    const auto result = Discovery::writeManifest(workspace, "library", media, std::nullopt, false);

    // Stops the test on a wrong count, since references[0] and last() below need a filled list.
    ASSERT_EQ(result.state.records.size(), 3);
    QStringList references;
    for (const auto &record : result.state.records)
        references.append(record.reference);
    QStringList sorted = references;
    std::sort(sorted.begin(), sorted.end(), [](const QString &a, const QString &b) {
        return Collation::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    EXPECT_EQ(references, sorted);
    // The event names Day and day differ only in case, so either item may lead. Library sorts
    // after both, which is why last() is the image.
    EXPECT_TRUE(references[0].startsWith("[FCP::Event::Asset::Day/b.mov#") || references[0].startsWith("[FCP::Event::Asset::day/"));
    const auto library = result.state.records.last();
    EXPECT_TRUE(library.reference.startsWith("[FCP::Event::Asset::Library/a.png#"));
    // Comparing an optional with false fails when it is unset, so this demands a stored false. A
    // ready video, by contrast, must leave the flag unset.
    EXPECT_EQ(library.containsFace, false);
    for (const auto &record : result.state.records) {
        SCOPED_TRACE(record.displayName.toStdString());
        if (record.displayName == "folder.mov") {
            EXPECT_EQ(record.status, "missing");
            EXPECT_EQ(record.error, "Source media file does not exist on disk.");
            EXPECT_EQ(record.containsFace, false);
            // A folder has a modification date but no file size.
            const nlohmann::json written = recordInFile(record.id);
            // contains() asks for the key itself, so size_bytes has to be left out and not written
            // as null.
            EXPECT_FALSE(written.contains("size_bytes")) << written.dump();
            EXPECT_TRUE(written.contains("modified_at")) << written.dump();
            EXPECT_TRUE(QString::fromStdString(written.value("fingerprint", "")).startsWith("unknown-size:")) << written.dump();
            EXPECT_FALSE(QString::fromStdString(written.value("fingerprint", "")).contains("unknown-mtime")) << written.dump();
        } else if (record.kind == "video") {
            EXPECT_EQ(record.status, "ready");
            EXPECT_FALSE(record.containsFace.has_value());
            EXPECT_EQ(record.sizeBytes, 5u);
        }
        EXPECT_EQ(record.assetPreprocessingStatus, "required");
    }
    // What was returned and what a reader gets back from the file must be the same state.
    EXPECT_EQ(MediaManifestFile::read(workspace), result.state);
    EXPECT_TRUE(markdown().contains("Assets: 3\nAssets Ready: 2\nAssets Missing: 1\n"));

    // Nothing on disk has changed, so the records must be equal field by field. The states as a
    // whole are not compared.
    const auto again = Discovery::writeManifest(workspace, "library", media, std::nullopt, false);
    EXPECT_EQ(again.state.records, result.state.records);
}

// The media is known under three names: file A001.mov, asset A001 and clip Interview A. The clip's
// name must win as long as the library can be read.
TEST_F(ManifestMarkdown, TheWriterNamesMediaByTheLibrarysClipNames)
{
    const QString bundle = scratch.filePath("Trip.fcpbundle");
    const QString mediaPath = scratch.filePath("A001.mov");
    writeBytes(mediaPath, "video");
    FinalCutLibrary library = FinalCutLibrary::create(bundle);
    // xmlNewChild links the node into its parent's tree, and the tree owns it from then on, so
    // nothing is freed here.
    xmlNodePtr asset = xmlNewChild(library.resourcesElement(), nullptr, BAD_CAST "asset", nullptr);
    Xml::setAttribute(asset, "id", QStringLiteral("r2"));
    Xml::setAttribute(asset, "name", QStringLiteral("A001"));
    // This element ties the file to the clip: its src is the file's URL, its asset has the id r2,
    // and the asset-clip with ref r2 bears the name to be used.
    xmlNodePtr rep = xmlNewChild(asset, nullptr, BAD_CAST "media-rep", nullptr);
    Xml::setAttribute(rep, "kind", QStringLiteral("original-media"));
    Xml::setAttribute(rep, "src", Paths::fileURLText(mediaPath));
    xmlNodePtr clip = xmlNewChild(library.addEvent("Day 1"), nullptr, BAD_CAST "asset-clip", nullptr);
    Xml::setAttribute(clip, "ref", QStringLiteral("r2"));
    Xml::setAttribute(clip, "name", QStringLiteral("Interview A"));
    // writeManifest is given only the bundle's path, so the nodes added above have to be on disk
    // before it runs.
    library.save();

    QuorvelFCPDiscoveredMedia media;
    media.sourcePath = media.resolvedPath = mediaPath;
    media.canonicalURI = Paths::fileURLText(mediaPath);
    media.eventName = QStringLiteral("Day 1");
    media.kind = QStringLiteral("video");
    media.inScope = true;
    const auto result = Discovery::writeManifest(workspace, "event", {media}, bundle, false);
    ASSERT_EQ(result.state.records.size(), 1);
    EXPECT_EQ(result.state.records[0].displayName, "Interview A");
    EXPECT_TRUE(result.state.records[0].reference.startsWith("[FCP::Event::Asset::Day 1/Interview A#"));
    EXPECT_TRUE(markdown().contains("## Asset: Interview A\n"));

    // Without a bundle path the file name is used. The asset is called A001 with no extension, so
    // "A001.mov" can only come from the path.
    const auto withoutLibrary = Discovery::writeManifest(workspace, "event", {media}, std::nullopt, false);
    EXPECT_EQ(withoutLibrary.state.records[0].displayName, "A001.mov");
}

} // namespace
