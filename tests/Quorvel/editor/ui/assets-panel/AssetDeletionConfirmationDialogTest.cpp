/*
 * Checks the texts of the asset deletion dialog against projects whose use of the asset is known
 * in advance. Each case loads its project into a fresh ProjectViewModel, builds the dialog from
 * that model and an optional asset, and compares the message. Title, button labels and button role
 * are held to the same values whatever the case.
 */
#include "Quorvel/editor/ui/assets-panel/AssetDeletionConfirmationDialog.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Ties the segment to the asset by key alone. A new id per call keeps repeated uses apart, so two
// calls with one key are two segments.
SegmentModel usingSegment(const QUuid &assetKey, AssetModelType type, double start)
{
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = type;
    segment.assetKey = assetKey;
    segment.targetStart = start;
    segment.duration = 1;
    return segment;
}

TEST(AssetDeletionConfirmationDialogTest, TheMessageCountsEverySegmentThatUsesTheAsset)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/nonexistent/clip.mov"));
    const AssetModel asset = AssetModel::make(fields);

    // Puts videoUses segments on a plain video track and captionUses on a hidden, muted caption
    // track. projectUsing(1, 1) thus has two uses, one of them on a hidden track, and the message
    // must say 2.
    const auto projectUsing = [&](int videoUses, int captionUses) {
        Project project = Project::newEmpty(QStringLiteral("Deletion"));
        project.draft.timeline.assets = {asset};
        QList<SegmentModel> video, captions;
        // Starts at 0, 1, 2 and so on with a duration of 1 lay the segments end to end without
        // overlap.
        for (int i = 0; i < videoUses; ++i)
            video.append(usingSegment(asset.assetKey, AssetModelType::video, i));
        for (int i = 0; i < captionUses; ++i)
            captions.append(usingSegment(asset.assetKey, AssetModelType::caption, i));
        TrackRowModel hidden = TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, QStringLiteral("Captions"),
                                                   std::nullopt, std::nullopt, captions);
        // Both flags must be set before the row goes into the tracks below, because the list takes
        // a copy.
        hidden.isHidden = true;
        hidden.isMuted = true;
        project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"),
                                                             std::nullopt, std::nullopt, video),
                                         hidden};
        return project;
    };
    const QString generic = QStringLiteral("Are you sure you want to delete this asset?");
    struct Case {
        const char *name;
        std::optional<Project> project;
        std::optional<AssetModel> asset;
        QString message;
    };
    // A missing asset, a missing project and a count of zero share the generic question. From one
    // use on, the message gives the number, and 1 has its own singular wording.
    const Case cases[] = {
        {"no asset", projectUsing(2, 0), std::nullopt, generic},
        {"no project", std::nullopt, asset, generic},
        {"unused", projectUsing(0, 0), asset, generic},
        {"one segment", projectUsing(0, 1), asset,
         QStringLiteral("This asset is used in 1 segment. Deleting it may break that segment.")},
        {"hidden caption track counts too", projectUsing(1, 1), asset,
         QStringLiteral("This asset is used in 2 segments. Deleting it may break those segments.")},
        {"thousands without a separator", projectUsing(1200, 34), asset,
         QStringLiteral("This asset is used in 1234 segments. Deleting it may break those segments.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProjectViewModel model;
        model.setCurrentProject(c.project);
        const AssetDeletionConfirmationDialog dialog(c.asset, model);
        EXPECT_EQ(dialog.message(), c.message);
        EXPECT_EQ(dialog.title(), QStringLiteral("Delete Asset?"));
        EXPECT_EQ(dialog.confirmButtonLabel(), QStringLiteral("Delete"));
        EXPECT_EQ(dialog.cancelButtonLabel(), QStringLiteral("Cancel"));
        EXPECT_EQ(dialog.confirmButtonRole(), ConfirmationDialogConfigProtocol::ButtonRole::destructive);
    }
}

} // namespace
} // namespace quorvel
