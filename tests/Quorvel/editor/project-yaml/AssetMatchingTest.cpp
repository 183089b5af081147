/*
 * The tests check how YAMLImporter ties a resource string from a project's YAML to one of its
 * assets, and how it writes an asset back as a path or a variable. Assets are built in memory with
 * made-up paths, so matching works on text and keys. The fixture catches log lines so that a
 * failed match can be checked by its message.
 */
#include "Quorvel/editor/project-yaml/YAMLImporter.h"

#include "platform/foundation/LogSink.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A new random key is drawn on each call, so a match by key tells apart even assets with equal
// paths.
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
        // The sink holds a pointer to the fixture, so TearDown has to replace it before the
        // fixture and its lines are gone.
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
    // Just one name is declared; it leads to a workspace path, which in turn matches the end of
    // hero's absolute path.
    const DraftDocument document = DraftDocument::decode("assets:\n  hero: assets/video/hero.mp4\n");
    struct Case {
        const char *name;
        QString resource;
        QHash<QString, QString> fileNames;
        std::optional<QUuid> key;
    };
    // Case is ignored after the "assets/" prefix but not in it: "assets/Video/Hero.MP4" finds
    // hero, "Assets/video/hero.mp4" finds nothing. A bare "clip.mp4" matches nothing by itself and
    // needs the name map to supply its full path. The address with "x/.." folds to
    // /tmp/media/clip.mp4 before it is compared.
    const Case cases[] = {
        {"declared name", "$assets.hero", {}, hero.assetKey},
        {"letter case of the path", "assets/Video/Hero.MP4", {}, hero.assetKey},
        {"not below assets/", "Assets/video/hero.mp4", {}, std::nullopt},
        {"file address", "file:///tmp/media/x/../clip.mp4", {}, clip.assetKey},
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
        // The lookup is built anew for each case because the name map is part of it.
        EXPECT_EQ(YAMLImporter::resolveAssetKey(c.resource, AssetModelType::video, YAMLImporter::AssetLookup(document, c.fileNames, assets)), c.key);
    }
    EXPECT_TRUE(lines.contains("YAMLImporter: [YAMLImporter] ⚠️ No asset match for reference '$assets.unknown' "
                               "(normalized: '$assets.unknown'). Segment will have nil assetKey."));
}

TEST_F(AssetMatchingTest, WorkspacePathsAndVariableReferences)
{
    AssetModel loose = asset("/tmp/elsewhere/pic.png", AssetModelType::image);
    // With no "assets/" part in the path, the folder comes from the asset's type and just the file
    // name is kept. A path that has such a part is cut to start there, and an external reference
    // keeps its full path.
    EXPECT_EQ(YAMLImporter::workspaceYAMLPath(loose), "assets/image/pic.png");
    EXPECT_EQ(YAMLImporter::workspaceYAMLPath(asset("/x/assets/audio/a.wav", AssetModelType::audio)), "assets/audio/a.wav");
    EXPECT_EQ(YAMLImporter::workspaceYAMLPath(asset("/Volumes/a.mov", AssetModelType::video, true)), "/Volumes/a.mov");
    const QUuid key = QUuid::createUuid();
    EXPECT_EQ(YAMLImporter::assetVariableReference(key, {{key, "hero"}}), "$assets.hero");
    EXPECT_EQ(YAMLImporter::assetVariableReference(std::nullopt, {{key, "hero"}}), std::nullopt);
    // A key without a declared name gives no reference, the same as no key at all.
    EXPECT_EQ(YAMLImporter::assetVariableReference(QUuid::createUuid(), {{key, "hero"}}), std::nullopt);
}
