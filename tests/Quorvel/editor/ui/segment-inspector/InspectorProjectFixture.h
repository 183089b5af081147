/*
 * Builds a project with real media files and seven tracks, saves it, and opens it in a view model
 * attached to an editor store. SetUp calls everyTypeProject, saves the result through the project
 * manager and loads its segments into the store. A test then picks a segment with segmentOf,
 * selects it and edits through the store. To check what was kept, it calls saveAndSettle first and
 * then looks the segment up in reopened. Subclasses change the project or the services through two
 * hooks that run before the save and before the view model is made.
 */
#pragma once

#include "Quorvel/editor/document/project-yaml/CurrentYAMLStateSerializerService.h"
#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/backend/AssetCacheService.h"
#include "Quorvel/editor/services/face-presence/AssetFacePresenceService.h"
#include "Quorvel/editor/services/project-manager/ProjectManagerService.h"
#include "Quorvel/editor/services/upload/MediaAssetIngestionPipeline.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/segment-inspector/shell/SegmentInspectorView.h"
#include "shared/config/AppDataPaths.h"
#include "tests/shared/media/MediaTestSupport.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <chrono>

namespace quorvel::testing {

// A project of every segment type written to disk with real media and opened in a real view
// model, its timeline in a real editor store: 40 video clips, 20 pictures, 20 stickers, 20 audio
// clips, 30 titles, 10 captions of eight words and 5 subtitles.
class InspectorProjectFixture : public ::testing::Test {
protected:
    // Every type's clips carry a scale of their own, so the inspector of each shows another value.
    static double scaleOf(AssetModelType type) { return 1 + 0.25 * int(type); }

    // Fills a plain set of fields and passes it through SegmentModel::make. Without an asset key
    // the segment refers to no media, as the titles, captions and subtitles here do.
    static SegmentModel clipOf(AssetModelType type, const QString &track, double start, double duration,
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
        fields.transform.scaleX = fields.transform.scaleY = scaleOf(type);
        if (type == AssetModelType::text || type == AssetModelType::subtitle)
            fields.text = QStringLiteral("Title at %1").arg(start);
        if (type == AssetModelType::caption) {
            CaptionTranscriptModel caption;
            caption.provider = CaptionTranscriptionModelProvider::manual;
            // Word i runs from 0.3 i to 0.3 i + 0.25 seconds, so word0 is 0 to 0.25 and word7 is
            // 2.1 to 2.35. The words leave gaps of 0.05 and end inside the 3 seconds that the
            // project gives its captions.
            for (int i = 0; i < 8; ++i)
                caption.words.append({QStringLiteral("word%1").arg(i), i * 0.3, i * 0.3 + 0.25, std::nullopt, 0.9});
            fields.caption = CaptionTranscriptModel::make(caption, false);
        }
        return SegmentModel::make(fields);
    }

    // Writes the media file first and then describes it in an asset record. The path depends on
    // the project's id, so the project must have its final id by now. A type other than video or
    // audio gets a picture, whatever duration is passed.
    static AssetModel mediaAsset(const Project &project, AssetModelType type, const QString &name, double duration,
                                 std::optional<bool> containsFace = std::nullopt)
    {
        const QString folder = AppDataPaths::assetsDirectory(project.id) + QLatin1Char('/') + toRaw(type);
        // The folder must exist before anything is written, since QImage::save and the media tools
        // do not create it.
        QDir().mkpath(folder);
        const QString path = folder + QLatin1Char('/') + name;
        if (type == AssetModelType::video) {
            makeClip(path, 64, 48, duration, 10);
        } else if (type == AssetModelType::audio) {
            makeMedia({QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("sine=duration=%1").arg(duration), path});
        } else {
            QImage picture(48, 32, QImage::Format_ARGB32);
            picture.fill(Qt::magenta);
            picture.save(path);
        }
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.type = type;
        fields.duration = duration;
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.containsFace = containsFace;
        return AssetModel::make(fields);
    }

    // More media or tracks a fixture adds before the project is saved.
    virtual void extendProject(Project &) {}
    // What a fixture adds to the view model's services before it is made.
    virtual void configure(ProjectViewModel::Services &) {}

    // Also sets the members shot, plainShot, photo, badge and tune, which tests compare against,
    // so those hold real assets only once this has run.
    Project everyTypeProject()
    {
        Project project = Project::newEmpty(QStringLiteral("Inspector"));
        shot = mediaAsset(project, AssetModelType::video, QStringLiteral("shot.mp4"), 4, true);
        plainShot = mediaAsset(project, AssetModelType::video, QStringLiteral("plain.mp4"), 4);
        photo = mediaAsset(project, AssetModelType::image, QStringLiteral("photo.png"), 0);
        badge = mediaAsset(project, AssetModelType::sticker, QStringLiteral("badge.png"), 0);
        tune = mediaAsset(project, AssetModelType::audio, QStringLiteral("tune.m4a"), 6);
        project.draft.timeline.assets = {shot, plainShot, photo, badge, tune};
        auto track = [](AssetModelType type, const QString &name, double zIndex, QList<SegmentModel> segments) {
            return TrackRowModel::make(QUuid::createUuid(), type, name, zIndex, std::nullopt, std::move(segments));
        };
        QList<SegmentModel> videos, pictures, stickers, music, titles, captions, subtitles;
        // Clips lie end to end from 0 to 80 seconds. Even indexes use shot and odd ones plainShot:
        // index 4 starts at 8 seconds and shows shot.mp4.
        for (int i = 0; i < 40; ++i)
            videos.append(clipOf(AssetModelType::video, QStringLiteral("Main"), i * 2.0, 2,
                                 (i % 2 ? plainShot : shot).assetKey));
        for (int i = 0; i < 20; ++i)
            pictures.append(clipOf(AssetModelType::image, QStringLiteral("Pictures"), i * 3.0, 2, photo.assetKey));
        for (int i = 0; i < 20; ++i)
            stickers.append(clipOf(AssetModelType::sticker, QStringLiteral("Stickers"), i * 3.0, 1, badge.assetKey));
        for (int i = 0; i < 20; ++i)
            music.append(clipOf(AssetModelType::audio, QStringLiteral("Music"), i * 6.0, 6, tune.assetKey));
        for (int i = 0; i < 30; ++i)
            titles.append(clipOf(AssetModelType::text, QStringLiteral("Titles"), i * 3.0, 2));
        for (int i = 0; i < 10; ++i)
            captions.append(clipOf(AssetModelType::caption, QStringLiteral("Captions"), i * 4.0, 3));
        for (int i = 0; i < 5; ++i)
            subtitles.append(clipOf(AssetModelType::subtitle, QStringLiteral("Subtitles"), i * 5.0, 2));
        project.draft.timeline.tracks = {track(AssetModelType::video, QStringLiteral("Main"), 0, videos),
                                         track(AssetModelType::image, QStringLiteral("Pictures"), 1, pictures),
                                         track(AssetModelType::sticker, QStringLiteral("Stickers"), 2, stickers),
                                         track(AssetModelType::audio, QStringLiteral("Music"), -1, music),
                                         track(AssetModelType::text, QStringLiteral("Titles"), 3, titles),
                                         track(AssetModelType::caption, QStringLiteral("Captions"), 4, captions),
                                         track(AssetModelType::subtitle, QStringLiteral("Subtitles"), 5, subtitles)};
        // Runs last, so an override finds the tracks and assets above in place and can append to
        // them.
        extendProject(project);
        return project;
    }

    // The order matters: the project is saved before the view model opens it, and the store is
    // attached before the segments are loaded into it.
    void SetUp() override
    {
        saved = runTask(projectManager->saveWorkspaceTruth(everyTypeProject()));
        ProjectViewModel::Services services;
        services.projectManager = projectManager;
        services.assetCacheService = assetCache; // no backend: nothing leaves this machine
        services.currentYAMLStateSerializerService = yamlSnapshots;
        // The service takes the cache by reference. This one is created once and never deleted, so
        // it outlives whatever still holds the service at the end of a test.
        static AssetCacheService *const faceCache = new AssetCacheService(std::nullopt);
        services.facePresenceService = std::make_shared<AssetFacePresenceService>(*faceCache);
        // Comes after the defaults, so a subclass can replace one of them, and before the services
        // are moved into the view model.
        configure(services);
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(saved);
        // With autosave off, a save does not slip in between a test's edit and its check.
        model->autosave().setAutosaveEnabled(false);
        model->attachEditorStore(&store);
        store.setDraftSize(saved.draft.width, saved.draft.height, saved.draft.fps);
        const TrackRowModel::LayerMetadata layers = TrackRowModel::trackLayerMetadata(saved.draft.timeline.tracks);
        store.loading().load(TrackRowModel::allSegmentsSorted(saved.draft.timeline.tracks), std::nullopt, layers.zIndexByLayer,
                   layers.volumeByLayer, true);
        // At least seven, because extendProject may have added tracks.
        ASSERT_GE(store.tracks().size(), 7);
    }

    // Lets running work end before its objects go: first the save in flight, then the store is
    // detached and the model dropped, then the snapshots and thumbnail refreshes are waited for.
    // Otherwise that work could reach into the next test.
    void TearDown() override
    {
        EXPECT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, std::chrono::seconds(30)));
        model->attachEditorStore(nullptr);
        model.reset();
        yamlSnapshots->waitUntilIdle();
        EXPECT_TRUE(ProjectManagerService::waitForThumbnailRefreshes(std::chrono::seconds(30)));
    }

    // The first segment of that type on the timeline; `index` picks a later one.
    SegmentModel segmentOf(AssetModelType type, qsizetype index = 0) const
    {
        for (const TrackRowModel &track : store.tracks()) {
            if (track.type != type)
                continue;
            // A copy is sorted, so the store's own order is left alone. The index counts within
            // one track, and a track too short for it is passed over.
            QList<SegmentModel> segments = track.segments;
            sortSegmentsByStart(segments);
            if (index < segments.size())
                return segments[index];
        }
        // Marks the test failed but does not stop it; the caller goes on with a default segment.
        ADD_FAILURE() << "no segment of type " << toRaw(type).toStdString();
        return {};
    }

    // Selects the segment on the Inspector tab, as a click on its clip does.
    void select(const SegmentModel &segment)
    {
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(segment.id));
        store.setInspectorTab(EditorStore::InspectorTab::inspector);
    }

    // The assertion here leaves only this helper, so a save that does not finish in 30 seconds
    // fails the test while its remaining lines still run.
    void saveAndSettle()
    {
        runTask(model->saving().saveCurrentProject());
        ASSERT_TRUE(processEventsUntil([&] { return !model->loading().saveInFlight(); }, std::chrono::seconds(30)));
    }

    // Loads by id through the project manager instead of asking the view model, so a test sees
    // what was saved and not what is in memory.
    Project reopened() const { return runTask(projectManager->loadProject(saved.id, false, std::nullopt)); }

    // Returns a copy, or nothing when no track holds the id.
    static std::optional<SegmentModel> segmentIn(const Project &project, const QUuid &id)
    {
        for (const TrackRowModel &track : project.draft.timeline.tracks)
            for (const SegmentModel &segment : track.segments)
                if (segment.id == id)
                    return segment;
        return std::nullopt;
    }

    std::shared_ptr<CurrentYAMLStateSerializerService> yamlSnapshots = CurrentYAMLStateSerializerService::make();
    // Must be declared before projectManager, whose initializer takes a raw pointer to it. Members
    // are destroyed in reverse, so the cache also outlives the manager's own reference here.
    std::shared_ptr<AssetCacheService> assetCache = std::make_shared<AssetCacheService>(std::nullopt);
    std::shared_ptr<ProjectManagerService> projectManager = std::make_shared<ProjectManagerService>(
        ProjectManagerService::Dependencies{std::make_shared<MediaAssetIngestionPipeline>(), assetCache.get(),
                                            [](const QString &) {}});
    AssetModel shot, plainShot, photo, badge, tune;
    // The project as the save returned it; its id is what reopened loads.
    Project saved;
    // Declared before the model, which is given a pointer to it and is therefore destroyed first.
    EditorStore store;
    std::shared_ptr<ProjectViewModel> model;
};

} // namespace quorvel::testing
