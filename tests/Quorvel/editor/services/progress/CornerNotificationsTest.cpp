/*
 * Checks the state shown in the upload and export corner notifications. The first tests feed asset
 * models and upload results to free functions and compare the flags, names and texts that come
 * out. The others drive CornerNotifications through set, dismiss and set again. An upload
 * dismissal lasts for the tracker's current session, whereas an export dismissal lasts until it is
 * reset explicitly.
 */
#include "Quorvel/editor/services/progress/CornerNotifications.h"
#include "Quorvel/editor/services/progress/UploadProgressTracker.h"
#include "tests/Quorvel/editor/services/progress/ProgressTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Gives each asset a fresh key, so rows stay distinguishable even when two assets share a URL.
AssetModel asset(const QString &url, std::optional<quint64> size = std::nullopt)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.fileURL = QUrl(url);
    asset.fileSize = size;
    return asset;
}

TEST(CornerNotificationStatesTest, LargeFilesAreAboveOneHundredMillionBytes)
{
    // The limit is exclusive: 100,000,000 bytes is not large and 100,000,001 is. One large file is
    // enough to set the flag, and an unknown size neither sets it nor hides a large one.
    struct Case {
        const char *name;
        QList<std::optional<quint64>> sizes;
        bool large;
    };
    const Case cases[] = {
        {"no assets", {}, false},
        {"exactly 100,000,000 bytes", {100'000'000}, false},
        {"one byte more", {100'000'001}, true},
        {"unknown sizes never count", {std::nullopt, std::nullopt}, false},
        {"one large among small and unknown", {12, std::nullopt, 5'000'000'000}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<AssetModel> assets;
        for (const auto &size : c.sizes)
            assets.append(asset(QStringLiteral("file:///w/assets/video/a.mp4"), size));
        EXPECT_EQ(makeUploadNotificationState(QStringLiteral("x"), assets, false, false, {}).hasLargeFiles, c.large);
    }
}

// Covers the name chosen for a row, its three flags and the prefix for automatic imports.
TEST(CornerNotificationStatesTest, AssetRows)
{
    AssetModel named = asset(QStringLiteral("file:///w/assets/video/clip.mp4"));
    // One checkpoint of four is still open, which is enough to keep the row from being complete.
    named.runtimeCheckpointState = {true, true, true, false};
    // A URL that ends in a slash has no file name, so the row has to take its name from the
    // asset's other fields.
    AssetModel original = asset(QStringLiteral("file:///w/assets/video/"));
    original.originalFileName = QStringLiteral("Beach.MOV");
    original.runtimeCheckpointState = {true, true, true, true};
    AssetModel readable = asset(QStringLiteral("file:///w/assets/video/"));
    // An empty original name is passed over in favour of the human-readable one.
    readable.originalFileName = QString();
    readable.humanReadableFileName = QStringLiteral("Interview");

    const QHash<QUrl, UploadUIStatusModel> uploadStatus{{named.fileURL, UploadUIStatusModel::failure},
                                                        {original.fileURL, UploadUIStatusModel::success}};
    const auto rows = uploadNotificationStatuses({named, original, readable}, uploadStatus);
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0], (UploadNotificationAssetStatus{named.assetKey, "clip.mp4", false, true, true}))
        << "three of four checkpoints spin; a failed upload shows its error while it still spins";
    EXPECT_EQ(rows[1], (UploadNotificationAssetStatus{original.assetKey, "Beach.MOV", true, false, false}));
    // This asset has the same URL as the second one and so finds the same upload success. It still
    // spins, because completion follows its own checkpoints and not the upload status.
    EXPECT_EQ(rows[2], (UploadNotificationAssetStatus{readable.assetKey, "Interview", false, true, false}));

    // Changes one flag only, to prove that equality takes the error into account.
    UploadNotificationAssetStatus other = rows[0];
    other.hasError = false;
    EXPECT_NE(other, rows[0]);

    // The fourth argument marks an automatic import and puts "(Auto) " before the text, for
    // failures as well.
    const auto automatic = makeUploadNotificationState(UploadNotificationText::initializing(), {}, false, true, {});
    EXPECT_EQ(automatic.statusText, QStringLiteral("(Auto) Initializing asset processing..."));
    EXPECT_EQ(makeUploadNotificationState(UploadNotificationText::failed(), {}, false, true, {}).statusText,
              QStringLiteral("(Auto) Import failed. Please retry."));
}

// Suppression is tied to the id of the session that was current at the dismissal, not to the
// content of the notification.
TEST(CornerNotificationsTest, ADismissedUploadSessionPublishesNothingMore)
{
    ProgressClock time;
    UploadProgressTracker tracker(time.clock);
    // Later sessions begun on the tracker change what is published here, so the tracker has to
    // outlive this object.
    CornerNotifications notifications(tracker);
    const UploadNotificationState uploading{UploadNotificationText::uploading(), {}, false, false};

    // Without a session there is nothing to suppress, also after a dismissal of "no session".
    notifications.dismissUploadNotification();
    notifications.setUploadNotification(uploading);
    EXPECT_EQ(notifications.uploadNotification(), uploading);

    const QUuid first = tracker.beginSession(UploadProgressTracker::SessionKind::userInitiated,
                                             UploadNotificationText::initializing(), UploadProgressTracker::Phase::upload);
    notifications.setUploadNotification(uploading);
    EXPECT_EQ(notifications.uploadNotification(), uploading);
    notifications.dismissUploadNotification();
    EXPECT_EQ(notifications.dismissedUploadNotificationSessionId(), first);
    EXPECT_FALSE(notifications.uploadNotification());
    // A different text and flag are used on purpose: even news of completion stays hidden for the
    // dismissed session.
    notifications.setUploadNotification(UploadNotificationState{UploadNotificationText::ready(), {}, false, true});
    EXPECT_FALSE(notifications.uploadNotification()) << "the dismissed session stays quiet";

    // Nothing is reset here. The new session has another id, which no longer equals the dismissed
    // one.
    tracker.beginSession(UploadProgressTracker::SessionKind::userInitiated, UploadNotificationText::initializing(),
                         UploadProgressTracker::Phase::upload);
    notifications.setUploadNotification(uploading);
    EXPECT_EQ(notifications.uploadNotification(), uploading) << "a new session publishes again";
}

// Exports have no session id to compare, so whoever starts an export has to reset the dismissal
// before setting its first notification.
TEST(CornerNotificationsTest, ADismissedExportShowsAgainAtTheNextExport)
{
    ProgressClock time;
    UploadProgressTracker tracker(time.clock);
    CornerNotifications notifications(tracker);
    notifications.resetExportNotificationDismissal();
    notifications.setExportNotification(exportStartedNotification(true));
    // The argument given to exportStartedNotification comes back as the last field of the state.
    EXPECT_EQ(notifications.exportNotification(), (ExportNotificationState{"Exporting video\u2026", false, true}));

    notifications.dismissExportNotification();
    // The finished notification arrives while the dismissal still holds, so it is dropped.
    notifications.setExportNotification(exportFinishedNotification());
    EXPECT_FALSE(notifications.exportNotification());

    notifications.resetExportNotificationDismissal();
    notifications.setExportNotification(exportStartedNotification(false));
    EXPECT_EQ(notifications.exportNotification()->statusText, QStringLiteral("Exporting video\u2026"));
    // The failure replaces the started state without another reset, since nothing was dismissed in
    // between.
    notifications.setExportNotification(exportFailedNotification());
    EXPECT_EQ(notifications.exportNotification(),
              (ExportNotificationState{"Export failed. Please retry.", true, false}));
}

} // namespace
