/*
 * Drives the resume of half-processed assets against real image files and reads the outcome from
 * what the fixture records: uploaded keys, saved projects and the current project's assets. The
 * first two tests put assets into the project through open() and then resume them, once through
 * the start call with the event loop turning, once as a task run directly. Upload keys are
 * compared with the MD5 of a file's content. The last test calls the decision functions alone,
 * without a model.
 */
#include "AssetLifecycleTestKit.h"

#include <QCryptographicHash>

using namespace quorvel;
using quorvel::testing::runTask;

namespace {

class RehydrationTest : public quorvel::testing::AssetLifecycleFixture {
protected:
    // An image record whose file lies at `relative` below the project's workspace "assets" folder.
    AssetModel workspaceImage(const QString &relative, QColor color)
    {
        const QString path = QDir(assetsFolder()).filePath(relative);
        // QImage::save does not create missing folders, so a subfolder such as image/ has to exist
        // first.
        QDir().mkpath(QFileInfo(path).path());
        QImage picture(QSize(24, 24), QImage::Format_RGB32);
        picture.fill(color);
        EXPECT_TRUE(picture.save(path));
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::image;
        fields.importMethod = AssetModel::ImportMethod::filePicker;
        return AssetModel::make(fields);
    }
    static QString md5Of(const QString &path)
    {
        QFile file(path);
        file.open(QIODevice::ReadOnly);
        return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
    }
    void open(const QList<AssetModel> &assets)
    {
        // Works on a copy, so the fixture's openProject keeps its own asset list.
        Project withAssets = openProject;
        withAssets.draft.timeline.assets = assets;
        model->setCurrentProject(withAssets);
    }
};

TEST_F(RehydrationTest, OnlyUnfinishedWorkspaceAssetsAreResumedOneAtATime)
{
    const AssetModel unfinished = workspaceImage(QStringLiteral("image/unfinished.png"), Qt::red);
    const AssetModel deleted = workspaceImage(QStringLiteral("image/deleted.png"), Qt::green);
    // The record keeps its path while the file is gone; the resume must pass over it and leave its
    // gcsUri unset.
    QFile::remove(deleted.filePath());
    const QString outsidePath = sources.filePath(QStringLiteral("outside.png"));
    // This file does exist on disk, so a missing file is not what keeps it out of the uploaded
    // keys.
    QImage(QSize(8, 8), QImage::Format_RGB32).save(outsidePath);
    AssetModel outsideFields;
    outsideFields.assetKey = QUuid::createUuid();
    outsideFields.fileURL = QUrl::fromLocalFile(outsidePath);
    outsideFields.type = AssetModelType::image;
    const AssetModel outside = AssetModel::make(outsideFields);
    open({unfinished, deleted, outside});

    model->assets().rehydration().startRehydratedAssetLifecycleResume();
    // The token is set as soon as the start call returns, before events are processed. Its
    // clearing is the sign that the resume has ended, so the checks below have to wait for it.
    ASSERT_TRUE(model->assets().rehydration().rehydratedAssetLifecycleTaskToken());
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return !model->assets().rehydration().rehydratedAssetLifecycleTaskToken(); }, std::chrono::seconds(60)));

    EXPECT_EQ(uploadedKeys, QStringList{md5Of(unfinished.filePath())}) << "only the unfinished asset ran";
    EXPECT_FALSE(model->assets().uploadNotifications().uploadNotification()) << "a resume never shows the notification";
    const QList<AssetModel> assets = projectAssets();
    ASSERT_EQ(assets.size(), 3);
    EXPECT_TRUE(assets[0].gcsUri.has_value()) << "the resumed asset was uploaded";
    EXPECT_FALSE(assets[1].gcsUri.has_value());
    EXPECT_EQ(assets[2].filePath(), outsidePath);
}

TEST_F(RehydrationTest, AnotherProjectOpenedDuringTheResumeGetsNothingWritten)
{
    const AssetModel unfinished = workspaceImage(QStringLiteral("image/unfinished.png"), Qt::red);
    open({unfinished});
    const Project other = Project::newEmpty(QStringLiteral("Other"));
    // Swaps the current project in the middle of the resume; other is captured by value, so the
    // hook holds its own copy.
    model->assets().rehydration().testRehydrationPostHydrationHook = [this, other]() -> QCoro::Task<> {
        model->setCurrentProject(other);
        co_return;
    };
    // Counted after open(), so that a write caused by opening the project is not taken for one
    // made by the resume.
    const qsizetype writesBefore = saver.written.size();
    runTask(model->assets().rehydration().resumeRehydratedAssetLifecycles(project, QUuid::createUuid()));

    EXPECT_EQ(saver.written.size(), writesBefore);
    EXPECT_TRUE(uploadedKeys.isEmpty());
    ASSERT_TRUE(model->project());
    EXPECT_EQ(model->project()->id, other.id);
    EXPECT_TRUE(projectAssets().isEmpty());
}

TEST(RehydrationDecisions, CheckpointsComeFromTheRecordAndTheWorkspaceFiles)
{
    AssetModel uploaded;
    uploaded.gcsUri = QStringLiteral("  gs://bucket/x ");
    AssetCacheRecord record;
    record.gcsURI = QStringLiteral(" gs://cache/y ");
    record.mimeType = QStringLiteral("image/png");
    record.containsFace = true;

    // The record's own cloud copy wins; what the record lacks is filled in.
    const AssetModel filled = AssetRehydrationResume::applyingAssetCacheRecord(uploaded, record);
    EXPECT_EQ(filled.gcsUri, QStringLiteral("gs://bucket/x"));
    EXPECT_EQ(filled.mimeType, QStringLiteral("image/png"));
    EXPECT_EQ(filled.containsFace, true);

    AssetModel blank;
    // Spaces alone count as no cloud copy, so the cached value is used, trimmed as well.
    blank.gcsUri = QStringLiteral("   ");
    EXPECT_EQ(AssetRehydrationResume::applyingAssetCacheRecord(blank, record).gcsUri, QStringLiteral("gs://cache/y"));

    AssetModel complete = filled;
    AssetCacheRecord empty;
    EXPECT_EQ(AssetRehydrationResume::applyingAssetCacheRecord(complete, empty).gcsUri, complete.gcsUri) << "nothing to fill";

    CancellationToken cancelled;
    cancelled.cancel();
    EXPECT_TRUE(AssetRehydrationResume::makeRehydrationDecisions({filled}, cancelled).isEmpty());
    EXPECT_TRUE(AssetRehydrationResume::makeRehydrationDecisions({filled}).isEmpty()) << "no workspace file, no decision";
}

} // namespace
