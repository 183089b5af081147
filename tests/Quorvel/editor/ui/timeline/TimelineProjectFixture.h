#pragma once

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "shared/config/AppDataPaths.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

namespace quorvel::testing {

// A project of real size written to disk with its workspace truth and opened in a real view
// model, its timeline in a real editor store served by the timeline host: a spine of 120 video
// clips with a gap before every tenth, 50 titles, 40 audio clips and 40 stickers (250 clips).
class TimelineProjectFixture : public ::testing::Test {
protected:
    static constexpr int spineClips = 120;

    static SegmentModel clip(AssetModelType type, const QString &track, double start, double duration,
                             std::optional<QUuid> assetKey = std::nullopt)
    {
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = type;
        fields.trackName = track;
        fields.targetStart = start;
        fields.duration = duration;
        fields.sourceEnd = duration;
        fields.assetKey = assetKey;
        if (type == AssetModelType::text)
            fields.text = QStringLiteral("Title at %1").arg(start);
        return SegmentModel::make(fields);
    }

    // A media asset in the project's workspace: a real clip, or a real picture for a sticker.
    static AssetModel mediaAsset(const Project &project, AssetModelType type, const QString &name, double duration)
    {
        const QString folder = AppDataPaths::assetsDirectory(project.id) + QLatin1Char('/') + toRaw(type);
        QDir().mkpath(folder);
        QFile file(folder + QLatin1Char('/') + name);
        if (type == AssetModelType::video) {
            makeClip(file.fileName(), 64, 48, duration, 10);
        } else if (type == AssetModelType::audio) {
            makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=duration=%1").arg(duration), file.fileName()});
        } else {
            QImage picture(32, 32, QImage::Format_ARGB32);
            picture.fill(Qt::magenta);
            picture.save(file.fileName());
        }
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = type;
        fields.duration = duration;
        fields.fileURL = QUrl::fromLocalFile(file.fileName());
        return AssetModel::make(fields);
    }

    static Project realSizeProject()
    {
        Project project = Project::newEmpty(QStringLiteral("Timeline host"));
        const AssetModel shot = mediaAsset(project, AssetModelType::video, QStringLiteral("shot.mp4"), 4);
        const AssetModel badge = mediaAsset(project, AssetModelType::sticker, QStringLiteral("badge.png"), 0);
        const AssetModel tune = mediaAsset(project, AssetModelType::audio, QStringLiteral("tune.m4a"), 6);
        project.draft.timeline.assets = {shot, badge, tune};
        QList<SegmentModel> spine, titles, music, stickers;
        double at = 0;
        for (int i = 0; i < spineClips; ++i) {
            if (i > 0 && i % 10 == 0)
                at += 1; // a one-second gap before every tenth clip
            spine.append(clip(AssetModelType::video, QStringLiteral("Main"), at, 2, shot.assetKey));
            at += 2;
        }
        for (int i = 0; i < 50; ++i)
            titles.append(clip(AssetModelType::text, QStringLiteral("Titles"), i * 5.0, 3));
        for (int i = 0; i < 40; ++i)
            music.append(clip(AssetModelType::audio, QStringLiteral("Music"), i * 6.0, 6, tune.assetKey));
        for (int i = 0; i < 40; ++i)
            stickers.append(clip(AssetModelType::sticker, QStringLiteral("Stickers"), i * 4.0 + 1, 1, badge.assetKey));
        project.draft.timeline.tracks = {
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 0, std::nullopt, spine),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), 2, std::nullopt, titles),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Music"), -1, std::nullopt, music),
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::sticker, QStringLiteral("Stickers"), 1, std::nullopt, stickers)};
        return project;
    }

    void SetUp() override
    {
        saved = runTask(projectManager->saveWorkspaceTruth(realSizeProject()));
        ProjectViewModel::Services services;
        services.projectManager = projectManager;
        services.assetCacheService = assetCache; // no backend: nothing leaves this machine
        services.currentYAMLStateSerializerService = yamlSnapshots;
        // Face answers stay here too; a detection may outlive the test, so its cache lives on.
        static AssetCacheService *const faceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*faceCache);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        // Opened as written, its timeline loaded into the store as the editor page loads it; no
        // rescan of the workspace runs behind the test.
        model->setCurrentProject(saved);
        // Only the saves a test asks for run, each awaited to its end.
        model->autosave().setAutosaveEnabled(false);
        model->attachEditorStore(&store);
        store.setDraftSize(saved.draft.width, saved.draft.height, saved.draft.fps);
        const TrackRowModel::LayerMetadata layers = TrackRowModel::trackLayerMetadata(saved.draft.timeline.tracks);
        store.loading().load(TrackRowModel::allSegmentsSorted(saved.draft.timeline.tracks), std::nullopt, layers.zIndexByLayer,
                   layers.volumeByLayer, true);
        ASSERT_EQ(store.tracks().size(), 4);
        host = std::make_shared<TimelineHost>(store);
        host->playSound = {};
        store.setTimelineCoordinator(host);
    }

    void TearDown() override
    {
        host.reset();
        EXPECT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, std::chrono::seconds(30)));
        model->attachEditorStore(nullptr);
        model.reset();
        // The workspace YAML is written in the background; it ends before the test does, so no
        // write outlives the process's statics.
        yamlSnapshots->waitUntilIdle();
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
    }

    const TrackRowModel &trackNamed(const QString &name) const
    {
        for (const TrackRowModel &track : store.tracks())
            if (track.trackName == name)
                return track;
        ADD_FAILURE() << "no track " << name.toStdString();
        static const TrackRowModel none;
        return none;
    }

    // The project as a new read of its workspace finds it.
    Project reopened() const { return runTask(projectManager->loadProject(saved.id, false, std::nullopt)); }

    std::shared_ptr<CurrentYAMLStateSerializerService> yamlSnapshots = CurrentYAMLStateSerializerService::make();
    std::shared_ptr<AssetCacheService> assetCache = std::make_shared<AssetCacheService>(std::nullopt);
    // The real project manager with the real ingestion pipeline; workspaces get no Python environment.
    std::shared_ptr<ProjectManagerService> projectManager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{std::make_shared<MediaAssetIngestionPipeline>(), assetCache.get(),
                                            [](const QString &) {}});
    Project saved;
    EditorStore store;
    std::shared_ptr<ProjectViewModel> model;
    std::shared_ptr<TimelineHost> host;
};

} // namespace quorvel::testing
