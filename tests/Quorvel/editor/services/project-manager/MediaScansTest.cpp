/*
 * Checks how the project manager finds caption overlays on disk, fills assets with cloud metadata,
 * orders projects and reports an owner mismatch. Each test runs in the fixture's own data root
 * with a log cleared beforehand, so folder listings and warning counts cover that test alone. The
 * overlay, ordering and ownership calls are static and need no manager. Hydration needs one, wired
 * to an asset cache service that talks to a fake backend, so its data runs from an asset's MD5
 * through a shared request to the record of that MD5.
 */
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"

#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "shared/config/AppDataPaths.h"
#include "tests/Quorvel/editor/services/project-manager/ProjectManagerTestSupport.h"
#include "tests/fakes/FakeMediaBackend.h"

#include <QTimeZone>

using namespace quorvel;
using quorvel::testing::FakeMediaBackend;
using quorvel::testing::ProjectManagerFixture;
using quorvel::testing::runTask;

namespace {

using MediaScansTest = ProjectManagerFixture;

// Takes the asset by value, so the caller's copy stays as it was. The MD5 set here is what
// hydration looks an asset up by.
AssetModel withContent(AssetModel asset, const std::optional<QString> &md5)
{
    asset.workspaceContentMD5 = md5;
    return asset;
}

} // namespace

TEST_F(MediaScansTest, CaptionOverlaysAreTheCaptionFilesInNameOrder)
{
    const QUuid id = QUuid::createUuid();
    EXPECT_TRUE(ProjectManagerService::captionOverlayAssets(id).isEmpty());
    const QString folder = AppDataPaths::internalAssetsDirectory(id) + QStringLiteral("/CaptionOverlays");
    EXPECT_TRUE(QFileInfo(folder).isDir()); // made by the lookup

    // Three of these qualify: caption_a.mov, caption_ab12.mp4 and caption_b.mov. Of the rest,
    // notes.txt lacks the prefix, caption_.mov leaves an empty token, .caption_x.mov is hidden,
    // and caption_dir is a folder whose inner file must not be found.
    for (const char *name : {"caption_b.mov", "caption_ab12.mp4", "caption_a.mov", "notes.txt", "caption_.mov",
                             ".caption_x.mov", "caption_dir/inner.mov"})
        writeFile(folder + QLatin1Char('/') + QLatin1String(name));
    // A link is left out although its name and its target would both qualify; if it were followed,
    // a fourth token, link, would come after b.
    makeLink(folder + QStringLiteral("/caption_link.mov"), folder + QStringLiteral("/caption_a.mov"));

    const QList<AssetModel> first = ProjectManagerService::captionOverlayAssets(id);
    QStringList tokens;
    for (const AssetModel &overlay : first) {
        // The token is the part between caption_ and the ending, so caption_ab12.mp4 gives ab12. A
        // missing token would show as an empty entry in the list compared below.
        tokens.append(overlay.captionOverlay->cacheToken.value_or(QString()));
        EXPECT_EQ(overlay.type, AssetModelType::caption);
        // Holds for the .mp4 overlay too: the type does not follow the file's ending.
        EXPECT_EQ(overlay.mimeType, QStringLiteral("video/quicktime"));
        EXPECT_TRUE(overlay.isInternal);
        EXPECT_EQ(overlay.importMethod, AssetModel::ImportMethod::generated);
        EXPECT_EQ(overlay.sourceURL, overlay.fileURL);
        EXPECT_EQ(overlay.captionOverlay->internalKind, QStringLiteral("caption_overlay"));
        EXPECT_EQ(overlay.metadata->value(QStringLiteral("internal_kind")), QStringLiteral("caption_overlay"));
        EXPECT_EQ(overlay.metadata->value(QStringLiteral("caption_cache_token")), tokens.last());
        EXPECT_EQ(overlay.humanReadableFileName, QFileInfo(overlay.filePath()).fileName());
    }
    EXPECT_EQ(tokens, (QStringList{QStringLiteral("a"), QStringLiteral("ab12"), QStringLiteral("b")}));

    const QList<AssetModel> second = ProjectManagerService::captionOverlayAssets(id);
    ASSERT_EQ(second.size(), 3);
    // Each scan gives an overlay a new asset key, so only the cache token can match overlays
    // between two scans.
    EXPECT_NE(second[0].assetKey, first[0].assetKey);
    EXPECT_EQ(second[0].captionOverlay->cacheToken, first[0].captionOverlay->cacheToken);
}

TEST_F(MediaScansTest, CacheHydrationFillsCloudMetadataByContent)
{
    FakeMediaBackend backend([](const FakeMediaBackend::Request &, int) {
        // Both records come back whatever was asked, so an asset stays unfilled only because its
        // own MD5 has no entry here.
        return FakeMediaBackend::json(200, R"({"records": {
            "aaa": {"content_md5": "aaa", "gcs_uri": "gs://b/aaa", "mime_type": "video/quicktime", "contains_face": true},
            "bbb": {"content_md5": "bbb", "gcs_uri": "gs://b/bbb"}}})");
    });
    AssetCacheService cache(QUrl(backend.baseURL()));
    ProjectManagerService::Dependencies dependencies;
    // Only the address is handed over, so the cache must outlive the manager; declaring it first
    // ensures that.
    dependencies.assetCache = &cache;
    const ProjectManagerService manager(dependencies);

    AssetModel known = withContent(asset(QStringLiteral("/w/assets/video/a.mov")), QStringLiteral("aaa"));
    // Set so that the test can see hydration clear it once a cloud record is found.
    known.isInternal = true;
    AssetModel sparse = withContent(asset(QStringLiteral("/w/assets/video/b.mov")), QStringLiteral("bbb"));
    // The bbb record has neither a type nor a face flag. The local type survives that, while the
    // local face flag is reset to unknown.
    sparse.mimeType = QStringLiteral("video/mp4");
    sparse.containsFace = true;
    const AssetModel unknown = withContent(asset(QStringLiteral("/w/assets/video/c.mov")), QStringLiteral("ccc"));
    const AssetModel unhashed = asset(QStringLiteral("/w/assets/video/d.mov"));

    const QList<AssetModel> hydrated = runTask(manager.hydrateAssetCacheMetadata({known, sparse, unknown, unhashed}));

    ASSERT_EQ(hydrated.size(), 4);
    EXPECT_EQ(hydrated[0].gcsUri, QStringLiteral("gs://b/aaa"));
    EXPECT_EQ(hydrated[0].mimeType, QStringLiteral("video/quicktime"));
    EXPECT_EQ(hydrated[0].containsFace, true);
    EXPECT_FALSE(hydrated[0].isInternal);
    EXPECT_EQ(hydrated[1].gcsUri, QStringLiteral("gs://b/bbb"));
    EXPECT_EQ(hydrated[1].mimeType, QStringLiteral("video/mp4"));
    EXPECT_EQ(hydrated[1].containsFace, std::nullopt);
    EXPECT_TRUE(hydrated[2].hasSameContent(unknown));
    EXPECT_FALSE(hydrated[2].gcsUri);
    EXPECT_TRUE(hydrated[3].hasSameContent(unhashed));
    // The three assets with an MD5 share one request.
    ASSERT_EQ(backend.requests().size(), 1);

    // Nothing to look up: no request at all.
    runTask(manager.hydrateAssetCacheMetadata({unhashed}));
    EXPECT_EQ(backend.requests().size(), 1);

    // A failed lookup loads the assets as they are, with one warning.
    backend.setResponder([](const FakeMediaBackend::Request &, int) { return FakeMediaBackend::json(404, "no table"); });
    // This MD5 was not asked for before, so no earlier answer could stand in for the failed
    // request.
    const AssetModel fresh = withContent(asset(QStringLiteral("/w/assets/video/e.mov")), QStringLiteral("eee"));
    const QList<AssetModel> unchanged = runTask(manager.hydrateAssetCacheMetadata({fresh}));
    EXPECT_TRUE(unchanged[0].hasSameContent(fresh));
    const QStringList warnings = logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectPersistence"));
    // The log is cleared only at setup, so a count of one also shows that the earlier hydrations
    // warned about nothing.
    ASSERT_EQ(warnings.size(), 1);
    EXPECT_TRUE(warnings[0].startsWith(
        QStringLiteral("Quorvel backend asset_cache hydration failed (assets will load without cloud metadata): ")))
        << warnings[0].toStdString();
}

TEST_F(MediaScansTest, NewestFirstKeepsTiesInTheirOrder)
{
    const QDateTime noon = QDateTime::fromSecsSinceEpoch(1'700'000'000, QTimeZone::utc());
    QList<Project> projects;
    // Names follow list positions: p0 and p2 share one time, p1 is 60 seconds later and p3 120.
    // Newest first gives p3, p1 and then the tied pair in list order, which an unstable sort could
    // swap.
    for (int offset : {0, 60, 0, 120}) {
        Project project = Project::newEmpty(QStringLiteral("p%1").arg(projects.size()));
        project.modifiedAt = noon.addSecs(offset);
        projects.append(project);
    }
    QStringList order;
    for (const Project &project : ProjectManagerService::orderedNewestFirst(projects))
        order.append(project.draft.name);
    EXPECT_EQ(order, (QStringList{QStringLiteral("p3"), QStringLiteral("p1"), QStringLiteral("p0"), QStringLiteral("p2")}));
}

TEST_F(MediaScansTest, OwnershipWarnsOnlyForTwoDifferentKnownUsers)
{
    const QUuid id = QUuid::createUuid();
    const std::optional<QString> none;
    ProjectManagerService::logOwnershipMismatch(id, QStringLiteral("u1"), QStringLiteral("u1"));
    ProjectManagerService::logOwnershipMismatch(id, none, QStringLiteral("u1"));
    ProjectManagerService::logOwnershipMismatch(id, QStringLiteral("u1"), none);
    ProjectManagerService::logOwnershipMismatch(id, QStringLiteral("u1"), QStringLiteral("u2"));
    // Comparing the whole list also proves that the equal pair and the two calls with an unknown
    // user logged nothing.
    EXPECT_EQ(logMessages(QStringLiteral("WARN"), QStringLiteral("ProjectOwnership")),
              QStringList{QStringLiteral("Loading project %1 stamped owner=u1 while current user=u2. This is a UX-only "
                                         "mismatch; the cloud tier enforces the real boundary.")
                              .arg(uuidText(id))});
}
