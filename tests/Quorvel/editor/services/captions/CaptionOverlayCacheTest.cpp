/*
 * Exercises the caption overlay cache against real files and a real project model: rendering,
 * lookup, eviction, removal and the editor store's use of it. A write turns a segment and a draft
 * into a token, renders a movie, stores the result in memory and, given a project and its model,
 * records it among the project's internal assets. Later lookups go by token, to memory or to those
 * project records, which is how a new cache finds earlier overlays. The fixture's model holds the
 * current project, so tests read it afresh after each change.
 */
#include "Quorvel/editor/services/captions/CaptionOverlayCacheService.h"

#include "Quorvel/editor/project-view-model/ProjectViewModel.h"
#include "Quorvel/editor/services/captions/CaptionOverlayKey.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "shared/config/AppDataPaths.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "tests/Quorvel/editor/project-view-model/ProjectViewModelTestKit.h"
#include "tests/Quorvel/editor/services/captions/CaptionsTestSupport.h"
#include "tests/testkit/LoggedText.h"

#include <QHash>
#include <QSet>

#include <gtest/gtest.h>

#include <QDir>

#include <cmath>

namespace quorvel {
namespace {

using testing::runTask;

// The log check in the first test spells these numbers out as 320x568@10fps, so the two must
// change together.
const CaptionOverlayDraftSpec smallDraft{320, 568, 10, std::nullopt};

// The groups and the effect make this segment renderable; with both removed, write refuses it. Its
// text is part of the token, so a test that passes another text gets another overlay.
SegmentModel overlayCaption(const QString &text = QStringLiteral("Hello there"))
{
    CaptionTranscriptModel caption;
    caption.words = {{QStringLiteral("Hello"), 0, 0.2, std::nullopt, std::nullopt},
                     {QStringLiteral("there"), 0.2, 0.4, std::nullopt, std::nullopt}};
    caption.renderGroups = CaptionRenderGroupModel::defaultGroups(caption.words);
    caption.effects = {{QStringLiteral("pulse_on_hit"), QStringLiteral("#FFCC00")}};
    SegmentModel segment;
    segment.id = QUuid::createUuid();
    segment.type = AssetModelType::caption;
    segment.trackName = QStringLiteral("caption");
    segment.duration = 0.4;
    segment.text = text;
    segment.fontSize = 30;
    segment.caption = caption;
    return segment;
}

class CaptionOverlayCacheTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProjectViewModel::Services services;
        services.saveWorkspaceTruth = saver.function();
        model = std::make_shared<ProjectViewModel>(std::move(services));
        model->setCurrentProject(project);
    }
    // Reads through the model, since that is where writes and removals show up. The fixture's own
    // project member serves for set-up and for its id.
    const Project &openProject() const { return *model->project(); }
    QList<AssetModel> overlayRecords() const
    {
        QList<AssetModel> records;
        for (const AssetModel &asset : openProject().internalAssets)
            if (asset.captionOverlay)
                records.append(asset);
        return records;
    }
    // Without a project the model is left out too, so the overlay can be rendered but not
    // recorded.
    CaptionOverlayCache::Written write(const SegmentModel &segment, bool withProject = true)
    {
        return runTask(cache->write(segment, smallDraft, withProject ? std::optional(openProject()) : std::nullopt,
                                    withProject ? model : nullptr));
    }
    // A record of an overlay file that exists, its size stored with it.
    AssetModel persistedRecord(const QString &token, const QString &path)
    {
        // The bytes are no real movie. Lookups in these tests still succeed, because duration and
        // size come from the record; a test that opens the file's video would need a real clip.
        testing::writeBytes(path, "movie");
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = AssetModelType::caption;
        fields.duration = 2;
        fields.captionOverlay = AssetModel::CaptionOverlayInfo{QStringLiteral("caption_overlay"), token, QUuid::createUuid(), 2, 640, 360};
        return AssetModel::make(fields);
    }

    // Members are destroyed in reverse order, so the saver is still there when the fixture lets go
    // of the model that was given its function.
    testing::ScriptedSaver saver;
    Project project = Project::newEmpty(QStringLiteral("Captions"));
    std::shared_ptr<ProjectViewModel> model;
    std::shared_ptr<CaptionOverlayCacheService> cache = std::make_shared<CaptionOverlayCacheService>();
};

TEST_F(CaptionOverlayCacheTest, AWriteRendersRecordsInTheProjectAndIsFoundAgainAfterARestart)
{
    const SegmentModel segment = overlayCaption();
    const CaptionOverlayCache::Written written = write(segment);
    // The token depends on the segment's content and the draft, so the test can compute it on its
    // own and derive the file name from it.
    EXPECT_EQ(written.token, CaptionOverlayKey::makeToken(segment, smallDraft));
    const QString expectedPath = Paths::joined(AppDataPaths::captionOverlaysDirectory(project.id),
                                               QStringLiteral("caption_") + written.token + QStringLiteral(".mov"));
    EXPECT_EQ(written.asset.url, QUrl::fromLocalFile(expectedPath));
    EXPECT_TRUE(QFile::exists(expectedPath));
    EXPECT_GT(written.asset.videoSize.width(), 1);
    ASSERT_TRUE(written.asset.assetKey);

    ASSERT_EQ(overlayRecords().size(), 1);
    const AssetModel record = overlayRecords()[0];
    EXPECT_EQ(record.assetKey, *written.asset.assetKey);
    EXPECT_EQ(record.type, AssetModelType::caption);
    EXPECT_EQ(record.mimeType, QStringLiteral("video/quicktime"));
    EXPECT_EQ(record.importMethod, AssetModel::ImportMethod::generated);
    EXPECT_EQ(record.captionOverlay->cacheToken, written.token);
    EXPECT_EQ(record.captionOverlay->segmentID, segment.id);
    // The written size is fractional by type; the record stores whole pixels, hence the cast here
    // and the truncation expected after the restart.
    EXPECT_EQ(record.captionOverlay->videoWidth, qint64(written.asset.videoSize.width()));
    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("Rendering caption overlay (segment=%1, token=%2, draft=320x568@10fps, duration=0.400s).")
                                 .arg(uuidText(segment.id).left(8), written.token.left(8))));
    EXPECT_TRUE(log.contains(QStringLiteral("persisted=true).")));

    // A new cache knows nothing in memory; the project's record names the overlay.
    const auto restarted = std::make_shared<CaptionOverlayCacheService>();
    // A different segment id asks for the same token, which tells apart the two sources: a project
    // hit takes on the asking id, a memory hit keeps the stored one.
    const QUuid otherSegment = QUuid::createUuid();
    EXPECT_TRUE(runTask(restarted->check(written.token, otherSegment, openProject())));
    const CaptionOverlayAsset found = runTask(restarted->get(written.token, otherSegment, openProject()));
    EXPECT_EQ(found.segmentID, otherSegment) << "an overlay found in the project carries the asking segment";
    EXPECT_EQ(found.assetKey, written.asset.assetKey);
    // The record keeps the size in whole pixels: a restart finds the written size so cut.
    EXPECT_EQ(found.videoSize,
              QSizeF(std::trunc(written.asset.videoSize.width()), std::trunc(written.asset.videoSize.height())));
    // No project is passed, so memory alone can answer.
    const CaptionOverlayAsset remembered = runTask(cache->get(written.token, otherSegment, std::nullopt));
    EXPECT_EQ(remembered, written.asset) << "a memory hit is the record stored, the segment it was stored for too";

    // A record is a value: equal records hash alike and a change of any field makes another.
    QList<CaptionOverlayAsset> records{written.asset};
    // Each call adds a copy of the written record that differs in one field. With the original
    // that makes seven records, and the set must keep all seven; a field left out of the
    // comparison would merge two of them. Steps of 1e-9 show that durations and sizes are compared
    // without a visible tolerance.
    const auto changed = [&](auto change) {
        CaptionOverlayAsset record = written.asset;
        change(record);
        records.append(record);
    };
    changed([](CaptionOverlayAsset &r) { r.segmentID = QUuid::createUuid(); });
    changed([](CaptionOverlayAsset &r) { r.assetKey = std::nullopt; });
    changed([](CaptionOverlayAsset &r) { r.token += u'0'; });
    changed([](CaptionOverlayAsset &r) { r.url = QUrl::fromLocalFile(QStringLiteral("/other.mov")); });
    changed([](CaptionOverlayAsset &r) { r.duration += 1e-9; });
    changed([](CaptionOverlayAsset &r) { r.videoSize.rwidth() += 1e-9; });
    EXPECT_EQ(qHash(remembered), qHash(written.asset));
    EXPECT_EQ(QSet<CaptionOverlayAsset>(records.begin(), records.end()).size(), records.size());
    QHash<CaptionOverlayAsset, int> keyed{{written.asset, 1}};
    EXPECT_EQ(keyed.value(remembered), 1);

    // Writing again renders anew and refreshes the one record, keeping its key.
    const CaptionOverlayCache::Written again = write(segment);
    EXPECT_EQ(again.asset.assetKey, written.asset.assetKey);
    EXPECT_EQ(overlayRecords().size(), 1);
    EXPECT_TRUE(quorvel::testing::loggedText().contains(
        QStringLiteral("Overwriting existing caption overlay output at %1 for token %2.").arg(expectedPath, written.token.left(8))));
}

TEST_F(CaptionOverlayCacheTest, TwoWritesOfOneTokenTakeTurns)
{
    const SegmentModel first = overlayCaption();
    // The copy differs by id alone, which is not part of the token, so both writes aim at the same
    // file and the same record.
    SegmentModel second = first;
    second.id = QUuid::createUuid();
    // QCoro tasks start running when they are called, not when they are awaited, so both writes
    // are under way before the first is waited for.
    QCoro::Task<CaptionOverlayCache::Written> a = cache->write(first, smallDraft, openProject(), model);
    QCoro::Task<CaptionOverlayCache::Written> b = cache->write(second, smallDraft, openProject(), model);
    const CaptionOverlayCache::Written one = runTask(std::move(a));
    const CaptionOverlayCache::Written two = runTask(std::move(b));
    EXPECT_EQ(one.token, two.token);
    EXPECT_TRUE(QFile::exists(two.asset.url.toLocalFile()));
    // Measures the file itself and compares it with the size the write reported, which would fail
    // on a movie that cannot be read.
    EXPECT_EQ(CaptionOverlayKey::videoSize(two.asset.url.toLocalFile()), two.asset.videoSize) << "a whole movie, not a cut one";
    ASSERT_EQ(overlayRecords().size(), 1);
    EXPECT_EQ(overlayRecords()[0].captionOverlay->segmentID, second.id) << "the later write refreshed the record";
    EXPECT_EQ(cache->inMemoryOrder(), QList<QString>{one.token});
    // The second began on the first's finished file, never beside a render still writing it.
    const QString log = quorvel::testing::loggedText();
    // indexOf gives -1 for a missing text, and -1 would pass the comparison below, so both
    // positions are asserted first.
    const qsizetype firstReady = log.indexOf(QStringLiteral("Caption overlay ready (segment=") + uuidText(first.id).left(8));
    const qsizetype secondOverwrites = log.indexOf(QStringLiteral("Overwriting existing caption overlay output at "));
    ASSERT_GE(firstReady, 0);
    ASSERT_GE(secondOverwrites, 0);
    EXPECT_LT(firstReady, secondOverwrites);
}

TEST_F(CaptionOverlayCacheTest, RefusalsWithoutProjectsAndCancellations)
{
    // Words remain, but without groups and effects there is nothing that needs a video.
    SegmentModel wordsOnly = overlayCaption();
    wordsOnly.caption->renderGroups.clear();
    wordsOnly.caption->effects.clear();
    try {
        write(wordsOnly);
        // Reached if write does not throw; without it a missing refusal would pass unnoticed.
        ADD_FAILURE() << "rendered";
    } catch (const CaptionOverlayCacheError &error) {
        EXPECT_EQ(error.domain(), QStringLiteral("CaptionOverlayCache"));
        EXPECT_EQ(error.code(), 1);
        EXPECT_EQ(error.description(), QStringLiteral("Segment does not require video rendering"));
    }
    EXPECT_TRUE(quorvel::testing::loggedText().contains(QStringLiteral("refusing to render.")));

    // With no project the movie goes to the private temporary root, in a folder named after its
    // token. It gets no asset key, since no record is made that could carry one.
    const CaptionOverlayCache::Written loose = write(overlayCaption(QStringLiteral("No project")), false);
    EXPECT_EQ(loose.asset.url.toLocalFile(),
              Paths::joined(Paths::privateTemporaryRoot(), QStringLiteral("CaptionOverlays/") + loose.token + QStringLiteral("/caption.mov")));
    EXPECT_FALSE(loose.asset.assetKey);
    EXPECT_TRUE(overlayRecords().isEmpty());
    const QString log = quorvel::testing::loggedText();
    EXPECT_TRUE(log.contains(QStringLiteral("hasProject=false, hasProjectViewModel=false).")));
    EXPECT_TRUE(log.contains(QStringLiteral("persisted=false).")));

    CancellationToken cancelled;
    // Cancelled before the call, so the write has to fail with CancelledError and leave no record
    // behind.
    cancelled.cancel();
    EXPECT_TRUE(testing::taskError<CancelledError>(
        cache->write(overlayCaption(QStringLiteral("Never")), smallDraft, openProject(), model, cancelled)));
    EXPECT_TRUE(overlayRecords().isEmpty());
}

TEST_F(CaptionOverlayCacheTest, MemoryHoldsTheTwoHundredLatestAndForgetsOnlyInMemory)
{
    const QString folder = AppDataPaths::captionOverlaysDirectory(project.id);
    QStringList tokens;
    // Zero-padded to 64 characters: index 7 becomes 63 zeros and a 7. The tokens are thus distinct
    // and as long as real ones.
    for (int index = 0; index < 201; ++index)
        tokens.append(QStringLiteral("%1").arg(index, 64, 10, QLatin1Char('0')));
    model->mutateInternalAssets(project.id, [&](QList<AssetModel> &assets) {
        for (const QString &token : std::as_const(tokens))
            assets.append(persistedRecord(token, Paths::joined(folder, QStringLiteral("caption_") + token + QStringLiteral(".mov"))));
    });
    // Each lookup finds its record in the project and brings it into memory, which fills memory to
    // its limit in the order 0 to 199.
    for (qsizetype index = 0; index < 200; ++index)
        runTask(cache->get(tokens[index], QUuid::createUuid(), openProject()));
    EXPECT_EQ(cache->inMemoryOrder().size(), 200);
    // The order runs from least to most recent. This hit moves 0 to the end, giving 1, 2, ...,
    // 199, 0. Loading 200 then exceeds the limit and drops the front, token 1, which leaves 2,
    // ..., 199, 0, 200. Had the hit not counted as use, 0 would have gone instead.
    runTask(cache->get(tokens[0], QUuid::createUuid(), std::nullopt)); // a hit: now the most recent
    runTask(cache->get(tokens[200], QUuid::createUuid(), openProject()));
    EXPECT_EQ(cache->inMemoryOrder().size(), 200);
    EXPECT_EQ(cache->inMemoryOrder().first(), tokens[2]);
    EXPECT_EQ(cache->inMemoryOrder().last(), tokens[200]);
    EXPECT_FALSE(cache->inMemoryOrder().contains(tokens[1])) << "the least recent went";

    try {
        // Token 1 is out of memory and no project is given, so get has nowhere left to look and
        // throws, where check just answers false.
        runTask(cache->get(tokens[1], QUuid::createUuid(), std::nullopt));
        ADD_FAILURE() << "found without a project";
    } catch (const CaptionOverlayCacheError &error) {
        EXPECT_EQ(error.description(), QStringLiteral("CaptionOverlayCache: Cache miss for token %1. Asset must be written ahead "
                                                      "of time using write().")
                                           .arg(tokens[1]));
    }
    EXPECT_FALSE(runTask(cache->check(tokens[1], QUuid::createUuid(), std::nullopt)));
    // Eviction leaves both the file and the project record alone, so a lookup with the project
    // loads the token again as the most recent.
    EXPECT_TRUE(QFile::exists(Paths::joined(folder, QStringLiteral("caption_") + tokens[1] + QStringLiteral(".mov"))));
    EXPECT_EQ(runTask(cache->get(tokens[1], QUuid::createUuid(), openProject())).token, tokens[1]);
    EXPECT_EQ(cache->inMemoryOrder().last(), tokens[1]);
}

TEST_F(CaptionOverlayCacheTest, RemovalDeletesOnlyTheCachesOwnFiles)
{
    const QString folder = AppDataPaths::captionOverlaysDirectory(project.id);
    testing::ScratchDir elsewhere;
    const QString own = Paths::joined(folder, QStringLiteral("caption_own.mov"));
    // This file lies in a scratch folder, outside the project's overlay folder, although its
    // record looks like any other overlay's.
    const QString foreign = elsewhere.filePath(QStringLiteral("precious.mov"));
    model->mutateInternalAssets(project.id, [&](QList<AssetModel> &assets) {
        assets.append(persistedRecord(QStringLiteral("own"), own));
        assets.append(persistedRecord(QStringLiteral("foreign"), foreign));
    });
    // Brings the foreign overlay into memory first, so that the empty order at the end proves that
    // removal clears memory as well as the record.
    runTask(cache->get(QStringLiteral("foreign"), QUuid::createUuid(), openProject()));
    runTask(cache->remove(QStringLiteral("own"), openProject(), model));
    // The record and the memory entry go even though the file stays: where the file lies decides
    // about the deletion on disk, not about the rest.
    runTask(cache->remove(QStringLiteral("foreign"), openProject(), model));
    EXPECT_FALSE(QFile::exists(own));
    EXPECT_TRUE(QFile::exists(foreign)) << "a record pointing outside the cache's folders deletes nothing there";
    EXPECT_FALSE(quorvel::testing::loggedText().contains(foreign)) << "and says nothing of it";
    EXPECT_TRUE(overlayRecords().isEmpty());
    EXPECT_TRUE(cache->inMemoryOrder().isEmpty());
}

TEST_F(CaptionOverlayCacheTest, TheStoresRenderJobWritesThroughTheRealCache)
{
    const SegmentModel caption = overlayCaption();
    EditorStore store;
    model->attachEditorStore(&store);
    store.captionRenders().setCaptionOverlayCache(cache);
    // Resolving takes no draft argument, and the token depends on the draft's size and frame rate.
    // The store therefore needs the same numbers as the render call, or it would look for another
    // token.
    store.setDraftSize(smallDraft.width, smallDraft.height, smallDraft.fps);
    store.setTracks({TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, QStringLiteral("caption"), 0, std::nullopt,
                                         {caption})});
    runTask(store.captionRenders().renderCaptionOverlay(caption, smallDraft));
    const std::optional<CaptionOverlayAsset> resolved = runTask(store.captionRenders().resolveCaptionOverlay(caption));
    ASSERT_TRUE(resolved);
    EXPECT_TRUE(QFile::exists(resolved->url.toLocalFile()));
    EXPECT_EQ(overlayRecords().size(), 1);
    // The store is local to this test while the model belongs to the fixture and lives longer, so
    // the model must drop its pointer before the store is destroyed.
    model->attachEditorStore(nullptr);
}

} // namespace
} // namespace quorvel
