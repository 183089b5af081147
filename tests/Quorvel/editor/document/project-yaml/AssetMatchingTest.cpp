/*
 * Checks how a resource text in a draft is matched to an imported asset, how an asset is turned
 * back into a path or variable, and what gets logged on the way. The fixture collects log lines
 * from the shared sink, and the tests compare them word for word. Lookups combine three sources:
 * the assets declared in the document, a map from file names to paths, and the list of asset
 * models. Both the sink and the launch arguments are process-wide, so whatever a test sets there
 * has to be put back.
 */
#include "Quorvel/editor/document/project-yaml/YAMLImporter.h"

#include "Quorvel/editor/document/project-yaml/ImportError.h"
#include "Quorvel/editor/document/project-yaml/YAMLImportLogic.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/LaunchEnvironment.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Each call draws a random key, so expectations refer to the returned model's assetKey instead of
// a fixed value.
AssetModel asset(const QString &path, AssetModelType type = AssetModelType::video, bool external = false)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    fields.isExternalPathReference = external;
    return AssetModel::make(fields);
}

class AssetMatchingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Keeps lines of every level as "category: message". The handler holds this, so TearDown
        // must replace it before the fixture is destroyed.
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            lines << category + ": " + message;
        });
    }
    void TearDown() override { LogSink::install({}); }

    QStringList lines;
};

} // namespace

TEST_F(AssetMatchingTest, ReferencesFindTheirAssets)
{
    const AssetModel hero = asset("/home/u/.local/share/Quorvel/ws/assets/video/hero.mp4");
    const AssetModel clip = asset("/tmp/media/clip.mp4");
    const AssetModel broll = asset("/Volumes/Media/assets/broll/x.mp4", AssetModelType::video, true);
    const QList<AssetModel> assets = {hero, clip, broll};
    // Declares hero alone, so $assets.hero first becomes assets/video/hero.mp4 and then matches
    // the end of the hero file's absolute path.
    const DraftDocument document = DraftDocument::decode("assets:\n  hero: assets/video/hero.mp4\n");
    struct Case {
        const char *name;
        QString resource;
        QHash<QString, QString> fileNames;
        std::optional<QUuid> key;
    };
    // Below assets/ letter case is ignored, but the leading folder itself must be spelled in lower
    // case. File addresses are decoded and cleaned first: %2E becomes a dot, and
    // /tmp/media/x/../clip.mp4 becomes /tmp/media/clip.mp4. A bare file name finds nothing by
    // itself and needs an entry in the file name map.
    const Case cases[] = {
        {"declared name", "$assets.hero", {}, hero.assetKey},
        {"letter case of the path", "assets/Video/Hero.MP4", {}, hero.assetKey},
        {"not below assets/", "Assets/video/hero.mp4", {}, std::nullopt},
        {"file address", "file:///tmp/media/x/../clip.mp4", {}, clip.assetKey},
        {"file address naming localhost", "file://localhost/tmp/media/clip%2Emp4", {}, clip.assetKey},
        {"padded path", "  /tmp/media/clip.mp4 \n", {}, clip.assetKey},
        {"bare file name", "clip.mp4", {}, std::nullopt},
        {"file name map", "clip.mp4", {{"clip.mp4", "/tmp/media/clip.mp4"}}, clip.assetKey},
        {"external path suffix", "assets/broll/x.mp4", {}, broll.assetKey},
        {"asset key", clip.assetKey.toString(QUuid::WithoutBraces), {}, clip.assetKey},
        {"unknown asset key", QUuid::createUuid().toString(QUuid::WithoutBraces), {}, std::nullopt},
        {"undeclared name", "$assets.unknown", {}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(YAMLImporter::resolveAssetKey(c.resource, AssetModelType::video, YAMLImporter::AssetLookup(document, c.fileNames, assets)), c.key);
    }
    // Written by the last row. The reference stays as it was in the normalized part, since no
    // declaration replaced it.
    EXPECT_TRUE(lines.contains("YAMLImporter: [YAMLImporter] ⚠️ No asset match for reference '$assets.unknown' "
                               "(normalized: '$assets.unknown'). Segment will have nil assetKey."));
}

TEST_F(AssetMatchingTest, DecodingAndMatchingTraceOnlyWithTheYAMLDebugCategory)
{
    const QList<AssetModel> assets = {asset("/tmp/media/a.mp4"), asset("/tmp/media/b.mp4")};
    const DraftDocument document = DraftDocument::decode("assets: {}\n");
    // Runs one good decode, one failing decode and one lookup without a match. Clearing first lets
    // each run be counted by itself.
    const auto work = [&] {
        lines.clear();
        YAMLImportLogic::decodeDraftDocument(QStringLiteral("steps: []\n"));
        try {
            // The list is never closed, so decoding throws; the error is dropped because the log
            // lines are what counts here.
            YAMLImportLogic::decodeDraftDocument(QStringLiteral("steps: [\n"));
        } catch (const ImportError &) {
        }
        YAMLImporter::resolveAssetKey("/tmp/media/c.mp4", AssetModelType::video, YAMLImporter::AssetLookup(document, {}, assets));
    };
    work();
    EXPECT_EQ(lines.size(), 1) << lines.join('\n').toStdString();  // the always-written warning

    // Takes effect although work() has already run without the flag. The override is lifted before
    // the checks so that later tests do not inherit it.
    LaunchEnvironment::setArgumentsOverride(QStringList{"quorvel", "--log-debug-yaml"});
    work();
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    // Keys are listed in the order of the asset list.
    const QString keys = QStringLiteral("YAMLImporter: [YAMLImporter.findAssetUUID]    Available assetKeys: [\"%1\", \"%2\"]")
                             .arg(uuidText(assets[0].assetKey), uuidText(assets[1].assetKey));
    for (const QString &line : {QStringLiteral("YAMLImporter: [YAMLImportLogic] decodeDraftDocument() - Starting YAML decoding"),
                                QStringLiteral("YAMLImporter: [YAMLImportLogic] ✅ Successfully decoded DraftDocument"),
                                QStringLiteral("YAMLImporter: [YAMLImporter.findAssetUUID]    Available assets count: 2"), keys,
                                QStringLiteral("YAMLImporter: [YAMLImporter.findAssetUUID] ❌ No match found for '/tmp/media/c.mp4'")})
        EXPECT_TRUE(lines.contains(line)) << line.toStdString() << "\n" << lines.join('\n').toStdString();
    // Of the three calls, the unclosed list is the one that yields a YamlError line.
    EXPECT_EQ(lines.filter("YAMLImporter: [YAMLImporter] YamlError: ").size(), 1) << lines.join('\n').toStdString();
}

TEST_F(AssetMatchingTest, WorkspacePathsAndVariableReferences)
{
    AssetModel loose = asset("/tmp/elsewhere/pic.png", AssetModelType::image);
    // A file outside an assets folder gets assets/, its type and its file name. A path that
    // already contains assets/ is cut to start there, and an external reference keeps its absolute
    // path.
    EXPECT_EQ(YAMLImporter::workspaceYAMLPath(loose), "assets/image/pic.png");
    EXPECT_EQ(YAMLImporter::workspaceYAMLPath(asset("/x/assets/audio/a.wav", AssetModelType::audio)), "assets/audio/a.wav");
    EXPECT_EQ(YAMLImporter::workspaceYAMLPath(asset("/Volumes/a.mov", AssetModelType::video, true)), "/Volumes/a.mov");
    const QUuid key = QUuid::createUuid();
    EXPECT_EQ(YAMLImporter::assetVariableReference(key, {{key, "hero"}}), "$assets.hero");
    // No key and a key without a name both give nullopt.
    EXPECT_EQ(YAMLImporter::assetVariableReference(std::nullopt, {{key, "hero"}}), std::nullopt);
    EXPECT_EQ(YAMLImporter::assetVariableReference(QUuid::createUuid(), {{key, "hero"}}), std::nullopt);
}
