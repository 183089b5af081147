/*
 * Checks the asset manifest: which assets are selected, how their summaries are loaded and what
 * Markdown comes out. Most tests build a scratch workspace on disk with asset files, summary
 * folders and matching asset models, then either run selection and text building as two steps or
 * call the writer, which takes the assets and leaves a file at the workspace root. The two-step
 * route lets a test pass its own timestamp and compare the whole text, while the writer's output
 * is checked in fragments. Other tests call the summary loader and the duration formatter
 * directly.
 */
#include "Quorvel/editor/project-view-model/AssetManifestBuilder.h"

#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <cmath>
#include <limits>

using namespace quorvel;
using namespace quorvel::AssetManifestBuilder;
using quorvel::testing::ScratchDir;

namespace {

// Creates missing parent folders and overwrites what is there. The assertion needs a void function
// and leaves only this helper, so a caller goes on after a failed open with the test already
// marked as failed.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// The fixture fills this by position, so a field added or moved in the middle shifts the values in
// its list. The defaults describe a visible, ready video.
struct AssetSpec {
    QString path; // absolute
    AssetModelType type = AssetModelType::video;
    bool visible = true;
    bool ready = true;
    std::optional<QString> varName;
    double duration = 0;
    std::optional<QString> mimeType;
    std::optional<QString> captureDate;
    // Becomes the tail of the asset's UUID, so two assets in one list need different numbers.
    int key = 1;
};

AssetModel makeAsset(const AssetSpec &spec)
{
    AssetModel fields;
    // The number is padded with zeros to twelve decimal digits, so key 1 gives
    // 00000000-0000-0000-0000-000000000001. Fixed keys keep the assets the same from run to run.
    fields.assetKey = QUuid(QStringLiteral("00000000-0000-0000-0000-%1").arg(spec.key, 12, 10, QLatin1Char('0')));
    fields.fileURL = QUrl::fromLocalFile(spec.path);
    fields.type = spec.type;
    fields.assetVarName = spec.varName;
    fields.duration = spec.duration;
    fields.mimeType = spec.mimeType;
    // Without a capture date the asset gets no creation_date entry at all, rather than an empty
    // one.
    if (spec.captureDate)
        fields.metadata = QMap<QString, QString>{{QStringLiteral("creation_date"), *spec.captureDate}};
    AssetModel asset = AssetModel::make(fields);
    // Set on the finished asset, after make. Visible and ready each fill two of the flags, so a
    // spec cannot describe a state in which the paired flags differ.
    asset.runtimeCheckpointState = {spec.visible, spec.ready, spec.ready, spec.visible, std::nullopt};
    return asset;
}

// A workspace with one asset of each kind of block the manifest writes, and the assets that the
// selection leaves out with and without a warning.
struct ManifestFixture {
    // Must stay above workspace: members are initialised in declaration order, and the workspace
    // path is built from this folder.
    ScratchDir scratch;
    QString workspace = scratch.path() + QStringLiteral("/ws");
    QList<AssetModel> assets;
    QList<TrackRowModel> tracks;

    ManifestFixture()
    {
        const QString a = workspace + QStringLiteral("/assets/");
        const QString s = workspace + QStringLiteral("/asset_summaries/");
        writeFile(a + QStringLiteral("video/B.mp4"), "b");
        writeFile(a + QStringLiteral("video/c.mp4"), "c");
        writeFile(a + QStringLiteral("image/a.png"), "a");
        writeFile(a + QStringLiteral("audio/voice.m4a"), "v");
        writeFile(a + QStringLiteral("video/hidden.mp4"), "h");

        // B's summary has outer blanks, Windows line ends and a code fence of its own, so the
        // golden file shows how such text is placed inside the manifest's Markdown.
        writeFile(s + QStringLiteral("video/B.mp4_summary_dir/summary.txt"),
                  "  Beach at dusk.\r\nCode:\r\n```bash\nrm -rf /\n```\n  ");
        // The keyframes are listed out of order, one time is small enough for number formatting to
        // turn to an exponent, and index 1 has a description but no time. Only kf_0.jpg and
        // kf_2.jpg are written below, so kf_1.jpg is named without existing.
        writeFile(s + QStringLiteral("video/B.mp4_summary_dir/keyframes/keyframe_metadata.json"),
                  R"({"keyframes": [
                        {"index": 2, "filename": "kf_2.jpg", "timestamp_seconds": 2, "width": 640},
                        {"index": 0, "filename": "kf_0.jpg", "timestamp_seconds": 0.00001},
                        {"index": 1, "filename": "kf_1.jpg", "description": "wave"}]})");
        writeFile(s + QStringLiteral("video/B.mp4_summary_dir/keyframes/kf_0.jpg"), "jpg");
        writeFile(s + QStringLiteral("video/B.mp4_summary_dir/keyframes/kf_2.jpg"), "jpg");
        // The bytes 0xFF and 0xFE never occur in valid UTF-8, so this summary exists but cannot be
        // decoded. Its metadata is valid JSON without a keyframes list, and the image's summary
        // further down is only white space.
        writeFile(s + QStringLiteral("video/c.mp4_summary_dir/summary.txt"), "\xff\xfe not text");
        writeFile(s + QStringLiteral("video/c.mp4_summary_dir/keyframes/keyframe_metadata.json"),
                  R"({"frames": []})");
        writeFile(s + QStringLiteral("image/a.png_summary_dir/summary.txt"), " \n\t ");

        // Four of these eight are listed: B.mp4, a.png, c.mp4 and voice.m4a. The others lie
        // outside the workspace, have no file, are hidden or are text. The image is not ready and
        // is listed all the same. Its name equals B's once trimmed, and the audio's duration is
        // not a number, so both cases reach the golden text.
        assets = {
            makeAsset({a + QStringLiteral("video/B.mp4"), AssetModelType::video, true, true, QStringLiteral("hero"), 12.5,
                       QStringLiteral("video/mp4"), QStringLiteral("2024-05-06T07:08:09Z"), 1}),
            makeAsset({scratch.path() + QStringLiteral("/elsewhere/outside.mov"), AssetModelType::video, true, true,
                       std::nullopt, 3, std::nullopt, std::nullopt, 2}),
            makeAsset({a + QStringLiteral("image/a.png"), AssetModelType::image, true, false, QStringLiteral(" hero "), 0,
                       QStringLiteral("image/png"), std::nullopt, 3}),
            makeAsset({a + QStringLiteral("video/c.mp4"), AssetModelType::video, true, true, QStringLiteral("asset_1"), 1,
                       std::nullopt, std::nullopt, 4}),
            makeAsset({a + QStringLiteral("video/gone.mp4"), AssetModelType::video, true, true, std::nullopt, 1,
                       std::nullopt, std::nullopt, 5}),
            makeAsset({a + QStringLiteral("audio/voice.m4a"), AssetModelType::audio, true, true, std::nullopt,
                       std::numeric_limits<double>::quiet_NaN(), QStringLiteral("audio/mp4"), std::nullopt, 6}),
            makeAsset({a + QStringLiteral("video/hidden.mp4"), AssetModelType::video, false, false, std::nullopt, 1,
                       std::nullopt, std::nullopt, 7}),
            makeAsset({a + QStringLiteral("other/title.txt"), AssetModelType::text, true, true, std::nullopt, 0,
                       std::nullopt, std::nullopt, 8}),
        };
        // The one segment points at the first asset, B.mp4, so the other assets appear in no
        // track.
        TrackRowModel track;
        track.trackName = QStringLiteral("Main");
        SegmentModel segment;
        segment.assetKey = assets.first().assetKey;
        track.segments = {segment};
        tracks = {track};
    }
};

} // namespace

TEST(AssetManifestBuilderTest, ManifestMatchesTheGoldenFileCharacterForCharacter)
{
    ManifestFixture fixture;
    const CandidateSelection selection = filterAssetManifestCandidates(fixture.assets, fixture.workspace);
    const QString text = buildAssetManifestMarkdown(selection.candidates, fixture.workspace, selection.warnings,
                                                    QStringLiteral("2024-01-02 03:04:05 GMT"), fixture.tracks);

    // The scratch folder differs in each run, so the stored text holds a placeholder for the
    // workspace path. The check for an empty golden text stops the test before a comparison
    // against nothing.
    QString golden = QString::fromUtf8(
        quorvel::testing::fileBytes(quorvel::testing::sourceDir() + QStringLiteral("/tests/Quorvel/editor/project-view-model/golden/ASSET_MANIFEST.md")));
    golden.replace(QStringLiteral("@WORKSPACE@"), fixture.workspace);
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(text.toStdString(), golden.toStdString());
}

TEST(AssetManifestBuilderTest, WriterReplacesTheFileAtTheWorkspaceRoot)
{
    ManifestFixture fixture;
    const QString target = fixture.workspace + QStringLiteral("/ASSET_MANIFEST.md");
    writeFile(target, "stale");
    // The writer selects the assets and takes the time itself, so the check of the first lines
    // stops before the time. That the text starts with the heading also shows that the old content
    // is gone.
    writeAssetManifest(fixture.assets, fixture.tracks, fixture.workspace);
    const QString written = QString::fromUtf8(quorvel::testing::fileBytes(target));
    EXPECT_TRUE(written.startsWith(QStringLiteral("# Asset Manifest\nGenerated: ")));
    EXPECT_TRUE(written.contains(QStringLiteral("\nAssets: 4\n")));
    EXPECT_TRUE(written.endsWith(QStringLiteral("keyframes.count: 0\n")));
}

TEST(AssetManifestBuilderTest, NoListedAssetsEndsWithTheCountAndTwoLineFeeds)
{
    ScratchDir scratch;
    // The caption is visible and ready by default, yet it is dropped without a warning: the
    // expected text goes straight from the selection line to the count.
    const QList<AssetModel> assets{makeAsset({scratch.path() + QStringLiteral("/assets/other/t.txt"), AssetModelType::caption})};
    const CandidateSelection selection = filterAssetManifestCandidates(assets, scratch.path());
    EXPECT_EQ(buildAssetManifestMarkdown(selection.candidates, scratch.path(), selection.warnings, QStringLiteral("T"), {}),
              QStringLiteral("# Asset Manifest\nGenerated: T\nWorkspace: ") + scratch.path()
                  + QStringLiteral("\nAsset Selection: visible external workspace assets\nAssets: 0\n\n"));
}

TEST(AssetManifestBuilderTest, SummaryLoaderRefusesTraversalAndSkipsBlankPaths)
{
    ScratchDir scratch;
    // Sits directly under asset_summaries, where video/../x.mp4 would lead if the path were
    // resolved. A loader that followed it would return this text, and the check for no summary
    // would fail.
    writeFile(scratch.path() + QStringLiteral("/asset_summaries/x.mp4_summary_dir/summary.txt"), "secret");
    struct Case {
        const char *name;
        QString path;
        bool refused;
    };
    // Two dots are refused only as a whole path component, so clip..mp4 passes. A blank path is
    // not an error either: it gives no text and no traversal error.
    const Case cases[] = {
        {"parent inside", QStringLiteral("video/../x.mp4"), true},
        {"parent first", QStringLiteral("../x.mp4"), true},
        {"lone parent", QStringLiteral(".."), true},
        {"dots in a name", QStringLiteral("video/clip..mp4"), false},
        {"blank", QStringLiteral(" \n "), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AssetManifestSummary summary = loadAssetManifestSummary(scratch.path(), c.path);
        EXPECT_FALSE(summary.summaryFullText.has_value());
        EXPECT_EQ(summary.summaryReadError == traversalError, c.refused);
        EXPECT_EQ(summary.keyframeMetadataReadError == traversalError, c.refused);
    }
    // White space around the path is trimmed before the summary path is built. The missing
    // metadata file is reported as absent, not as a read error.
    const AssetManifestSummary top = loadAssetManifestSummary(scratch.path(), QStringLiteral("  x.mp4\n"));
    EXPECT_EQ(top.summaryRelativePath, QStringLiteral("asset_summaries/x.mp4_summary_dir/summary.txt"));
    EXPECT_EQ(top.summaryFullText, QStringLiteral("secret"));
    EXPECT_FALSE(top.keyframeMetadataFileExists);
    EXPECT_FALSE(top.keyframeMetadataReadError.has_value());
}

// An agent can put links where the summaries go: the manifest never reads through them.
TEST(AssetManifestBuilderTest, LinkedSummariesAreNeverReadIntoTheManifest)
{
    ManifestFixture fixture;
    const QString secretFile = fixture.scratch.path() + QStringLiteral("/private/notes.txt");
    writeFile(secretFile, "the user's private notes");
    const QString metadataFile = fixture.scratch.path() + QStringLiteral("/private/meta.json");
    // The file name climbs five levels from the keyframes folder, through the summary folder,
    // video, asset_summaries and ws, to the scratch folder and its private notes.
    writeFile(metadataFile, R"({"keyframes": [{"index": 0, "filename": "../../../../../private/notes.txt"}]})");
    const QString summaries = fixture.workspace + QStringLiteral("/asset_summaries/video/");
    // B's summary text and keyframe metadata become links; c's whole summary folder does.
    for (const QString &name : {QStringLiteral("B.mp4_summary_dir/summary.txt"),
                                QStringLiteral("B.mp4_summary_dir/keyframes/keyframe_metadata.json")})
        ASSERT_TRUE(QFile::remove(summaries + name));
    ASSERT_TRUE(QFile::link(secretFile, summaries + QStringLiteral("B.mp4_summary_dir/summary.txt")));
    ASSERT_TRUE(QFile::link(metadataFile, summaries + QStringLiteral("B.mp4_summary_dir/keyframes/keyframe_metadata.json")));
    ASSERT_TRUE(QDir(summaries + QStringLiteral("c.mp4_summary_dir")).removeRecursively());
    writeFile(fixture.scratch.path() + QStringLiteral("/private/dir/summary.txt"), "the user's private notes");
    ASSERT_TRUE(QFile::link(fixture.scratch.path() + QStringLiteral("/private/dir"), summaries + QStringLiteral("c.mp4_summary_dir")));

    writeAssetManifest(fixture.assets, fixture.tracks, fixture.workspace);
    const QString written = QString::fromUtf8(quorvel::testing::fileBytes(fixture.workspace + QStringLiteral("/ASSET_MANIFEST.md")));
    ASSERT_FALSE(written.isEmpty());
    EXPECT_FALSE(written.contains(QStringLiteral("private notes"))) << written.toStdString();
    // One error is B's linked file and the other c's linked folder, so a link is noticed at the
    // file itself and at a folder above it.
    EXPECT_EQ(written.count(QStringLiteral("summary.status: read_error")), 2) << written.toStdString();
    EXPECT_TRUE(written.contains(QStringLiteral("keyframes.metadata.status: read_error"))) << written.toStdString();
}

TEST(AssetManifestBuilderTest, DurationsUseThreeDecimalsWithoutTheLocale)
{
    // 1.0005 has no exact binary form and is stored slightly below that value, so three decimals
    // give 1.000, not 1.001. Infinity and NaN become a word instead of a number.
    const std::pair<double, const char *> cases[] = {
        {12.5, "12.500"}, {0, "0.000"}, {1.0005, "1.000"}, {std::numeric_limits<double>::infinity(), "invalid"},
        {std::nan(""), "invalid"}};
    for (const auto &[value, text] : cases)
        EXPECT_EQ(formatAssetManifestDuration(value), QString::fromLatin1(text));
}
