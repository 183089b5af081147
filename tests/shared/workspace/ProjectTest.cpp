/*
 * Covers the rule that turns a project name into a slug, the defaults of a new project, and the
 * project's JSON form. The coding tests share a fixture that encodes a complete project, then
 * remove or add keys and decode the result. Together they fix which keys are required, which are
 * filled in, and which are read but not written back.
 */
#include "shared/workspace/Project.h"

#include "platform/foundation/JsonCoding.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(ProjectSlug, Rule)
{
    // Letters are lowered, spaces and hyphens collapse into one hyphen, and other punctuation
    // vanishes without leaving a separator. A name with nothing left gets the fallback. The length
    // limit is 100: in the row with 99 letters, cutting at 100 leaves a trailing hyphen, which
    // must also go, so the ends have to be trimmed after the cut.
    const struct {
        const char *name;
        QString text;
        QString slug;
    } cases[] = {
        {"punctuation dropped", QStringLiteral("My Trip 2024!"), QStringLiteral("my-trip-2024")},
        {"runs of spaces and hyphens", QStringLiteral("  --Hello    World--  "), QStringLiteral("hello-world")},
        {"only punctuation", QStringLiteral("???"), QStringLiteral("untitled-project")},
        {"empty", QString(), QStringLiteral("untitled-project")},
        {"accents kept", QStringLiteral("Café Été"), QStringLiteral("café-été")},
        {"tab vanishes", QStringLiteral("a\tb"), QStringLiteral("ab")},
        {"slashes and dots never survive", QStringLiteral("../etc/passwd"), QStringLiteral("etcpasswd")},
        {"99 letters then a space", QString(99, QLatin1Char('a')) + QStringLiteral(" bbbb"), QString(99, QLatin1Char('a'))},
        {"150 letters", QString(150, QLatin1Char('x')), QString(100, QLatin1Char('x'))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString slug = Project::slugify(c.text);
        EXPECT_EQ(slug, c.slug);
        // Decoding passes a stored slug through the same rule, so a second pass must not change
        // it, or a project's slug would shift between saves.
        EXPECT_EQ(Project::slugify(slug), slug) << "idempotent";
    }
}

TEST(Project, NewEmptyKeepsAnEmptyNameButSlugsIt)
{
    // The stored name stays empty. The slug and the display name each supply their own fallback
    // text.
    const Project project = Project::newEmpty(QString(), QStringLiteral("owner-1"));
    EXPECT_EQ(project.slug, QStringLiteral("untitled-project"));
    EXPECT_EQ(project.draft.name, QString());
    EXPECT_EQ(project.draft.displayName(), QStringLiteral("Untitled Draft"));
    EXPECT_EQ(project.draft.width, 1080);
    EXPECT_EQ(project.draft.height, 1920);
    EXPECT_EQ(project.draft.fps, 30);
    EXPECT_TRUE(project.draft.timeline.tracks.isEmpty());
    EXPECT_EQ(project.chatThread.title, QStringLiteral("New chat"));
    EXPECT_EQ(project.ownerID, QStringLiteral("owner-1"));
    // The signature pairs the id with the draft's modification time in seconds. Dividing by 1000.0
    // keeps the milliseconds, which an integer division would drop.
    EXPECT_EQ(project.editorSyncSignature(),
              (Project::EditorSyncSignature{project.id, project.draft.modifiedAt.toMSecsSinceEpoch() / 1000.0}));
}

class ProjectCoding : public ::testing::Test {
protected:
    // Returns a fresh object per call, so a test may edit it freely. The times are pinned to a
    // whole second to keep comparisons after a round trip independent of fractions.
    nlohmann::json base() const
    {
        Project project = Project::newEmpty(QStringLiteral("Hello World"));
        project.draft.createdAt = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);
        project.draft.modifiedAt = project.draft.createdAt;
        project.createdAt = project.modifiedAt = project.draft.createdAt;
        project.chatThread.createdAt = project.chatThread.updatedAt = project.draft.createdAt;
        return coding::encodeValue(project);
    }
};

TEST_F(ProjectCoding, SlugFromTheDraftOrThroughTheRule)
{
    nlohmann::json json = base();
    // Without a stored slug, one is made from the draft's name, Hello World.
    json.erase("slug");
    EXPECT_EQ(coding::decodeValue<Project>(json).slug, QStringLiteral("hello-world"));
    json["slug"] = "Other Name";
    EXPECT_EQ(coding::decodeValue<Project>(json).slug, QStringLiteral("other-name"));
}

TEST_F(ProjectCoding, DeletedAssetsAreReadButNeverWrittenAndEmptyCollectionsAreLeftOut)
{
    nlohmann::json json = base();
    const QUuid key = QUuid::createUuid();
    AssetModel asset;
    asset.assetKey = key;
    asset.fileURL = QUrl::fromLocalFile(QStringLiteral("/a.mp4"));
    // A map keyed by UUID is coded as a flat array of key, value, key, value, so a single asset
    // takes two elements.
    json["deletedAssets"] = nlohmann::json::array({coding::encodeValue(key), coding::encodeValue(AssetModel::make(asset))});
    // The same key twice must collapse into one, as the member is a set. The size check on the
    // written form confirms it.
    json["starredAssetKeys"] = nlohmann::json::array({coding::encodeValue(key), coding::encodeValue(key)});
    const Project read = coding::decodeValue<Project>(json);
    EXPECT_TRUE(read.deletedAssets.contains(key));
    EXPECT_EQ(read.starredAssetKeys, QSet<QUuid>{key});

    const nlohmann::json written = coding::encodeValue(read);
    EXPECT_FALSE(written.contains("deletedAssets"));
    for (const char *absent : {"internalAssets", "inactiveChatThreads", "chatThreadOrder", "ownerID"})
        EXPECT_FALSE(written.contains(absent)) << absent;
    EXPECT_EQ(written.at("starredAssetKeys").size(), 1u);
    Project expected = read;
    // Deleted assets are dropped on writing, so they have to be cleared here before the two
    // projects can be equal.
    expected.deletedAssets.clear();
    EXPECT_EQ(coding::decodeValue<Project>(written), expected);
}

TEST_F(ProjectCoding, RequiredKeysAndUUIDKeyedMaps)
{
    // The slug is not in this list, because decoding can rebuild it.
    for (const char *key : {"id", "draft", "createdAt", "modifiedAt", "chatThread"}) {
        SCOPED_TRACE(key);
        nlohmann::json json = base();
        json.erase(key);
        EXPECT_THROW(coding::decodeValue<Project>(json), coding::DecodingError);
    }
    nlohmann::json odd = base();
    // The UUID is well formed, so what must be refused is the key without a value.
    odd["inactiveChatThreads"] = nlohmann::json::array({"0A0B0C0D-0000-4000-8000-000000000001"});
    EXPECT_THROW(coding::decodeValue<Project>(odd), coding::DecodingError);
}

} // namespace
