#include "SectionStoreFixture.h"

#include "Quorvel/editor/document/project-yaml/YamlMerging.h"
#include "Quorvel/editor/services/asset-ingest/AssetThumbnailGenerator.h"
#include "Quorvel/editor/ui/segment-inspector/controls/AutoTuneFrameReader.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorContainer.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/shell/InspectorMediaRuns.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ClipEffectsSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/RetouchSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/VideoFiltersSection.h"
#include "Quorvel/editor/ui/settings/HelpTips.h"
#include "platform/tips/TipStore.h"
#include "platform/foundation/Sleep.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ThreadGate.h"

#include <QComboBox>
#include <QFontInfo>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>

#include <atomic>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;
using FilterType = VideoFilterModel::FilterType;
using EffectType = BeautyFilterModel::BeautyEffectType;

const QString kDlibFacePhoto = QStringLiteral("/usr/share/doc/libdlib19.1/examples/faces/2008_002506.jpg");

// Clips for the analyses, each alone on its track: a 10 s test pattern with two filters, a
// clip whose file was overwritten with bytes that do not decode, the dlib example portrait and a
// blank picture (both known to hold a face, so the retouch section shows).
class FiltersAndRetouchTest : public SectionStoreFixture {
protected:
    void extendProject(Project &project) override
    {
        tenSeconds = mediaAsset(project, AssetModelType::video, QStringLiteral("ten.mp4"), 10, true);
        broken = mediaAsset(project, AssetModelType::video, QStringLiteral("broken.mp4"), 4);
        portrait = mediaAsset(project, AssetModelType::image, QStringLiteral("portrait.jpg"), 0, true);
        QFile::remove(portrait.fileURL.toLocalFile());
        QFile::copy(kDlibFacePhoto, portrait.fileURL.toLocalFile());
        blank = mediaAsset(project, AssetModelType::image, QStringLiteral("blank.png"), 0, true);
        QImage white(320, 240, QImage::Format_RGB32);
        white.fill(Qt::white);
        white.save(blank.fileURL.toLocalFile());
        project.draft.timeline.assets += {tenSeconds, broken, portrait, blank};
        auto own = [&](AssetModelType type, const QString &name, const AssetModel &asset, double z,
                       const std::function<void(SegmentModel &)> &more = {}) {
            SegmentModel fields = clipOf(type, name, 0, 8, asset.assetKey);
            if (type == AssetModelType::image)
                fields.sourceEnd.reset();
            if (more)
                more(fields);
            const SegmentModel segment = SegmentModel::make(fields);
            project.draft.timeline.tracks.append(
                TrackRowModel::make(QUuid::createUuid(), type, name, z, std::nullopt, {segment}));
            return segment.id;
        };
        tunedID = own(AssetModelType::video, QStringLiteral("Ten"), tenSeconds, 6, [](SegmentModel &s) {
            s.sourceStart = 2;
            s.sourceEnd = 10;
            s.filters = {{FilterType::blur, 3, std::nullopt}, {FilterType::vignette, 0.5, 0.4}};
        });
        secondID = own(AssetModelType::video, QStringLiteral("Second"), tenSeconds, 7);
        brokenID = own(AssetModelType::video, QStringLiteral("Broken"), broken, 8);
        portraitID = own(AssetModelType::image, QStringLiteral("Portrait"), portrait, 9);
        blankID = own(AssetModelType::image, QStringLiteral("Blank"), blank, 10);
    }

    template <class Section>
    static Section &section(SegmentInspectorView &view)
    {
        auto *found = view.findChild<Section *>();
        EXPECT_NE(found, nullptr);
        return *found;
    }

    bool runsSettle() const
    {
        return processEventsUntil([&] { return InspectorMediaRuns::of(const_cast<EditorStore &>(store)).runningCount() == 0; },
                                  60s);
    }

    // Holds Auto Tune's frame reads at a gate the test opens: unheld, a read quicker than the
    // test's thread can end before the test has looked at the run under way. The gate opens, and
    // the runs end, with the test.
    ThreadGate &holdFrameReads()
    {
        InspectorMediaRuns::Services services = InspectorMediaRuns::Services::standard();
        services.readFrames = [gate = m_frameReads, read = services.readFrames](const QString &path, double clipStart,
                                                                                double clipEnd, int frameCount) {
            gate->waitOpen();
            return read(path, clipStart, clipEnd, frameCount);
        };
        InspectorMediaRuns::of(store).setServices(services);
        return *m_frameReads;
    }

    void TearDown() override
    {
        *m_frameReads = true;
        runsSettle();
        SectionStoreFixture::TearDown();
    }

    AssetModel tenSeconds, broken, portrait, blank;
    QUuid tunedID, secondID, brokenID, portraitID, blankID;

private:
    const std::shared_ptr<ThreadGate> m_frameReads = std::make_shared<ThreadGate>();
};

// The label as a fresh one with `text` would draw it: what the user reads there.
// It stands on the same surface (a sibling of the same size), so only the text can differ.
bool drawsText(QLabel *label, const QString &text)
{
    // Laid out as on screen first.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QApplication::processEvents();
    QLabel expected(text, label->parentWidget());
    expected.setFont(label->font());
    expected.setPalette(label->palette());
    expected.setAlignment(label->alignment());
    expected.setWordWrap(label->wordWrap());
    expected.setGeometry(label->geometry());
    const QImage shown = label->grab().toImage();
    return !shown.isNull() && shown == expected.grab().toImage();
}

TEST(AutoTuneSampleTimesTest, TimesSpreadOverTheClipAndStayInsideTheFile)
{
    struct Case {
        const char *name;
        double clipStart, clipEnd;
        int frameCount;
        double duration;
        QList<double> want;
    };
    QList<double> tenFromTwo;
    for (int i = 0; i < 7; ++i)
        tenFromTwo.append(2 + 10.0 * (2 * i + 1) / 14);
    const Case cases[] = {
        {"10 s from 2 s", 2, 12, 7, 20, tenFromTwo},
        {"short clip read at its start", 3, 3.4, 7, 20, {3}},
        {"empty range", 5, 4, 7, 20, {5}},
        {"clip past the end of the file", 8, 15, 1, 10, {9.95}},
        {"every time past the end", 12, 19, 2, 10, {9.95, 9.95}},
        {"unknown duration is not bounded", 12, 19, 1, 0, {15.5}},
        {"negative start raised to 0", -4, -3, 1, 10, {0}},
        {"at most nine frames", 0, 9, 20, 0, {0.5, 1.5, 2.5, 3.5, 4.5, 5.5, 6.5, 7.5, 8.5}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<double> times = AutoTuneFrameReader::sampleTimes(c.clipStart, c.clipEnd, c.frameCount, c.duration);
        ASSERT_EQ(times.size(), c.want.size());
        for (qsizetype i = 0; i < times.size(); ++i)
            EXPECT_NEAR(times[i], c.want[i], 1e-9) << i;
    }
    EXPECT_DOUBLE_EQ(RetouchSection::autoRetouchSampleTime(2, 8), 5);
    EXPECT_DOUBLE_EQ(RetouchSection::autoRetouchSampleTime(4, 3), 4);
    EXPECT_DOUBLE_EQ(RetouchSection::autoRetouchSampleTime(-6, -2), 0);
}

TEST(AutoTuneFrameReaderTest, ReadsRealFramesAndNothingFromAFileThatDoesNotDecode)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/autotune-frames");
    QDir().mkpath(folder);
    const QString clip = makeClip(folder + QStringLiteral("/ten.mp4"), 160, 120, 10, 10);
    const QList<QImage> frames = AutoTuneFrameReader::readFrames(clip, 2, 12, 7);
    ASSERT_EQ(frames.size(), 7);
    EXPECT_EQ(frames.first().size(), QSize(160, 120));
    // A clip that runs past the file still gets frames from its last 0.05 s.
    EXPECT_EQ(AutoTuneFrameReader::readFrames(clip, 9.99, 30, 1).size(), 1);
    EXPECT_TRUE(AutoTuneFrameReader::readFrame(clip, 50).has_value());
    const QString garbage = writeBytes(folder + QStringLiteral("/garbage.mp4"), QByteArray(4096, 'x'));
    EXPECT_TRUE(AutoTuneFrameReader::readFrames(garbage, 0, 4, 7).isEmpty());
    EXPECT_FALSE(AutoTuneFrameReader::readFrame(garbage, 1).has_value());
}

TEST_F(FiltersAndRetouchTest, AutoTuneReplacesTheFiltersWithTheFourTunedOnesInOneEdit)
{
    ThreadGate &frameReads = holdFrameReads();
    auto view = open(stored(tunedID));
    auto &filters = section<VideoFiltersSection>(*view);
    ASSERT_EQ(filters.cards().size(), 2);
    filters.autoButton()->click();
    EXPECT_FALSE(filters.autoButton()->isEnabled());
    EXPECT_TRUE(filters.progress()->isVisible());
    // The small spinner: a 16-point ring of strokes over the header, nothing drawn at its centre.
    QWidget *spinner = filters.progress();
    EXPECT_EQ(spinner->size(), QSize(16, 16));
    const QImage drawn = spinner->parentWidget()->grab(spinner->geometry()).toImage();
    const QRgb ground = drawn.pixel(0, 0);
    EXPECT_EQ(drawn.pixel(8, 8), ground);
    int inked = 0;
    for (int x = 0; x < 16; ++x)
        inked += drawn.pixel(x, 1) != ground || drawn.pixel(x, 14) != ground ? 1 : 0;
    EXPECT_GT(inked, 0) << "strokes near the rim";
    frameReads = true;
    ASSERT_TRUE(runsSettle());
    const QList<VideoFilterModel> tuned = stored(tunedID).filters;
    ASSERT_EQ(tuned.size(), 4);
    const FilterType order[] = {FilterType::contrast, FilterType::temperature, FilterType::tint, FilterType::saturation};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(tuned[i].type, order[i]);
        EXPECT_FALSE(tuned[i].secondaryValue);
    }
    EXPECT_DOUBLE_EQ(tuned[0].value, 1.11619100765306);
    EXPECT_EQ(performs(QStringLiteral("Update Video Filters")), 1);
    EXPECT_EQ(filters.cards().size(), 4);
    EXPECT_TRUE(filters.autoButton()->isEnabled());
    EXPECT_FALSE(filters.progress()->isVisible());
    EXPECT_FALSE(filters.errorLabel()->isVisible());
    // The cards read what was applied.
    EXPECT_TRUE(drawsText(filters.cards()[0]->valueLabel(), QStringLiteral("1.12")));
    EXPECT_TRUE(drawsText(filters.cards()[1]->valueLabel(), QStringLiteral("0.09")));

    // The project saved and reopened holds them.
    saveAndSettle();
    EXPECT_EQ(segmentIn(reopened(), tunedID)->filters, tuned);
}

TEST_F(FiltersAndRetouchTest, AnUndecodableFileTunesFromItsThumbnailAndFailsWithoutOne)
{
    // Without a thumbnail: the frame-read error in red, the filters as they were.
    writeBytes(broken.fileURL.toLocalFile(), QByteArray(8192, 'x'));
    {
        auto view = open(stored(brokenID));
        auto &filters = section<VideoFiltersSection>(*view);
        filters.autoTuneVideoFilters();
        ASSERT_TRUE(runsSettle());
        EXPECT_TRUE(filters.errorLabel()->isVisible());
        EXPECT_EQ(filters.errorLabel()->text(), VideoFiltersSection::autoTuneFrameReadMessage);
        EXPECT_TRUE(stored(brokenID).filters.isEmpty());
        EXPECT_EQ(performs(QStringLiteral("Update Video Filters")), 0);
    }
    // The thumbnail made while the file still decoded: Auto Tune succeeds on it.
    makeClip(broken.fileURL.toLocalFile() + QStringLiteral(".mp4"), 64, 48, 4, 10);
    QFile::remove(broken.fileURL.toLocalFile());
    QFile::rename(broken.fileURL.toLocalFile() + QStringLiteral(".mp4"), broken.fileURL.toLocalFile());
    ASSERT_TRUE(runTask(AssetThumbnailGenerator::shared()->thumbnail(broken, QSizeF(960, 960), nullptr)));
    writeBytes(broken.fileURL.toLocalFile(), QByteArray(8192, 'x'));
    auto view = open(stored(brokenID));
    auto &filters = section<VideoFiltersSection>(*view);
    filters.autoTuneVideoFilters();
    // Starting a run clears an earlier error at once.
    EXPECT_FALSE(filters.errorLabel()->isVisible());
    ASSERT_TRUE(runsSettle());
    EXPECT_EQ(stored(brokenID).filters, InspectorMediaRuns::tunedFilters());
    EXPECT_FALSE(filters.errorLabel()->isVisible());
}

TEST_F(FiltersAndRetouchTest, AResultArrivingAfterAnotherSelectionGoesToItsOwnSegmentOnly)
{
    ThreadGate &frameReads = holdFrameReads();
    auto first = open(stored(tunedID));
    section<VideoFiltersSection>(*first).autoTuneVideoFilters();
    // The user moves on before the frames are read: a new inspector for the second clip.
    auto second = open(stored(secondID));
    auto &secondFilters = section<VideoFiltersSection>(*second);
    frameReads = true;
    ASSERT_TRUE(runsSettle());
    EXPECT_EQ(stored(tunedID).filters, InspectorMediaRuns::tunedFilters());
    EXPECT_TRUE(stored(secondID).filters.isEmpty());
    EXPECT_TRUE(secondFilters.cards().isEmpty());
    EXPECT_FALSE(secondFilters.progress()->isVisible());
    EXPECT_FALSE(secondFilters.errorLabel()->isVisible());
    // The first inspector, no longer the target, keeps its cards and busy state as they were.
    EXPECT_EQ(section<VideoFiltersSection>(*first).cards().size(), 2);
    EXPECT_TRUE(first->state().isAutoTuningVideoFilters);

    // An inspector destroyed mid-run: the result still lands, nothing touches the gone view.
    frameReads = false;
    auto third = open(stored(secondID));
    section<VideoFiltersSection>(*third).autoTuneVideoFilters();
    const QPointer<SegmentInspectorView> gone(third.get());
    third.reset();
    frameReads = true;
    ASSERT_TRUE(runsSettle());
    EXPECT_TRUE(gone.isNull());
    EXPECT_EQ(stored(secondID).filters, InspectorMediaRuns::tunedFilters());
}

// A clip whose asset is not in the project (or that has none): the error at once, in red under
// the header, no spinner and no edit; a later run with the asset clears it at once.
TEST_F(FiltersAndRetouchTest, AutoTuneWithoutTheClipsAssetSaysSoAtOnce)
{
    for (const bool keyKept : {false, true}) {
        SCOPED_TRACE(keyKept ? "a key no asset has" : "no asset key");
        edit(secondID, [&](SegmentModel &s) {
            if (keyKept)
                s.assetKey = QUuid::createUuid();
            else
                s.assetKey.reset();
        });
        auto view = open(stored(secondID));
        auto &filters = section<VideoFiltersSection>(*view);
        filters.autoButton()->click();
        EXPECT_FALSE(view->state().isAutoTuningVideoFilters);
        EXPECT_FALSE(filters.progress()->isVisible());
        EXPECT_TRUE(filters.errorLabel()->isVisible());
        EXPECT_EQ(filters.errorLabel()->text(), VideoFiltersSection::autoTuneMissingAssetMessage);
        EXPECT_GT(filters.errorLabel()->palette().color(QPalette::WindowText).red(), 200) << "in red";
        EXPECT_EQ(QFontInfo(filters.errorLabel()->font()).pixelSize(), 10) << "in the caption font";
        EXPECT_EQ(InspectorMediaRuns::of(store).runningCount(), 0) << "nothing runs";
        EXPECT_EQ(performs(QStringLiteral("Update Video Filters")), 0);
    }
    edit(secondID, [&](SegmentModel &s) { s.assetKey = tenSeconds.assetKey; });
    auto view = open(stored(secondID));
    auto &filters = section<VideoFiltersSection>(*view);
    view->state().autoTuneVideoFiltersMessage = VideoFiltersSection::autoTuneMissingAssetMessage;
    view->state().autoTuneVideoFiltersIsError = true;
    filters.autoTuneVideoFilters();
    EXPECT_FALSE(filters.errorLabel()->isVisible()) << "a new run clears the error";
    ASSERT_TRUE(runsSettle());
    EXPECT_EQ(stored(secondID).filters, InspectorMediaRuns::tunedFilters());
}

// A read or an analysis that takes long, on a slow disk or a heavy codec, is waited for: neither
// Auto Tune nor auto retouch gives up on it and reports a missing frame or face. Time runs on a
// clock only the test moves, an hour past any wait the runs could have.
TEST_F(FiltersAndRetouchTest, ASlowFrameReadOrFaceAnalysisIsAwaitedNotReportedAsAFailure)
{
    SteppedClock clock;
    // The read and the analysis go on until the test has moved the clock past any wait.
    ThreadGate readMayEnd, analysisMayEnd;
    const auto openAtTheEnd = qScopeGuard([&] {
        readMayEnd = true;
        analysisMayEnd = true;
        backgroundWorkSettled();
    });
    std::atomic<bool> reading = false, analysing = false;
    InspectorMediaRuns::Services services = InspectorMediaRuns::Services::standard();
    const auto read = services.readFrames;
    const auto measure = services.measureRetouch;
    services.readFrames = [&, read](const QString &path, double clipStart, double clipEnd, int frameCount) {
        reading = true;
        readMayEnd.waitOpen();
        return read(path, clipStart, clipEnd, frameCount);
    };
    // No thumbnail to fall back on: the frames of the file are all Auto Tune has.
    services.thumbnail = [](AssetModel, QSizeF) -> QCoro::Task<std::optional<QImage>> { co_return std::nullopt; };
    services.measureRetouch = [&, measure](const QImage &picture) {
        analysing = true;
        analysisMayEnd.waitOpen();
        return measure(picture);
    };
    InspectorMediaRuns::of(store).setServices(services);
    {
        SCOPED_TRACE("Auto Tune reading seven frames of a 10 s clip");
        auto view = open(stored(tunedID));
        auto &filters = section<VideoFiltersSection>(*view);
        filters.autoButton()->click();
        ASSERT_TRUE(processEventsUntil([&] { return reading.load(); }));
        clock.advance(std::chrono::hours(1));
        ASSERT_TRUE(runEventsPostedSoFar());
        EXPECT_TRUE(view->state().isAutoTuningVideoFilters) << "still reading";
        EXPECT_FALSE(filters.errorLabel()->isVisible());
        readMayEnd = true;
        ASSERT_TRUE(runsSettle());
        EXPECT_EQ(stored(tunedID).filters, InspectorMediaRuns::tunedFilters());
        EXPECT_FALSE(filters.errorLabel()->isVisible());
    }
    {
        SCOPED_TRACE("auto retouch measuring the face of a portrait");
        auto view = open(stored(portraitID));
        auto &retouch = section<RetouchSection>(*view);
        retouch.autoButton()->click();
        ASSERT_TRUE(processEventsUntil([&] { return analysing.load(); }));
        clock.advance(std::chrono::hours(1));
        ASSERT_TRUE(runEventsPostedSoFar());
        EXPECT_TRUE(view->state().isAutoRetouching) << "still analysing";
        EXPECT_FALSE(retouch.messageLabel()->isVisible());
        analysisMayEnd = true;
        ASSERT_TRUE(runsSettle());
        EXPECT_EQ(stored(portraitID).beautyFilters.size(), 5);
        EXPECT_FALSE(retouch.messageLabel()->isVisible());
    }
}

TEST(InspectorMediaRunsOwnerTest, AStoreDestroyedMidRunEndsItsRunsAndDeliversNothing)
{
    const QString folder = QDir::tempPath() + QStringLiteral("/media-runs-owner");
    QDir().mkpath(folder);
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.type = AssetModelType::video;
    fields.duration = 10;
    fields.fileURL = QUrl::fromLocalFile(makeClip(folder + QStringLiteral("/clip.mp4"), 64, 48, 10, 10));
    const AssetModel asset = AssetModel::make(fields);
    int delivered = 0;
    QObject receiver;
    // The endless thumbnail sleeps on this clock, which moves only when the test moves it.
    SteppedClock clock;
    {
        auto store = std::make_unique<EditorStore>();
        InspectorMediaRuns &runs = InspectorMediaRuns::of(*store);
        // A thumbnail source that never answers keeps the run waiting.
        InspectorMediaRuns::Services services = InspectorMediaRuns::Services::standard();
        services.thumbnail = [](AssetModel, QSizeF) -> QCoro::Task<std::optional<QImage>> {
            auto endless = quorvel::sleep(std::chrono::hours(1));
            co_await std::move(endless);
            co_return std::nullopt;
        };
        runs.setServices(services);
        AssetModel unreadable = asset;
        unreadable.fileURL = QUrl::fromLocalFile(folder + QStringLiteral("/missing.mp4"));
        runs.autoTune(unreadable, 0, 4, QUuid::createUuid(), std::nullopt, &receiver,
                      [&](const std::optional<QList<VideoFilterModel>> &) { ++delivered; });
        ASSERT_TRUE(processEventsUntil([&] { return runs.runningCount() == 1; }));
        // The run must stay while its thumbnail is awaited.
        clock.advance(200ms);
        ASSERT_TRUE(runEventsPostedSoFar());
        EXPECT_EQ(runs.runningCount(), 1);
    }
    // Nothing may be delivered, even once the thumbnail the gone run awaited answers at last.
    clock.advance(std::chrono::hours(1));
    ASSERT_TRUE(backgroundWorkSettled());
    EXPECT_EQ(delivered, 0);
}

TEST_F(FiltersAndRetouchTest, EditsOfTheCardsCommitTheWholeListOncePerAction)
{
    auto view = open(stored(secondID));
    auto &filters = section<VideoFiltersSection>(*view);
    EXPECT_FALSE(filters.clearAllButton()->isVisible());
    filters.addMenu()->actions()[int(FilterType::vignette)]->trigger();
    ASSERT_EQ(filters.cards().size(), 1);
    EXPECT_EQ(stored(secondID).filters, (QList<VideoFilterModel>{{FilterType::vignette, 0, 0.6}}));
    auto *softnessText = filters.cards()[0]->findChild<QLabel *>(QStringLiteral("softnessText"));
    ASSERT_NE(softnessText, nullptr);
    EXPECT_TRUE(drawsText(softnessText, QStringLiteral("Softness: 0.60")));
    // One drag of the strength slider is one edit, at its end.
    InspectorRangeSlider *strength = filters.cards()[0]->slider();
    drag(strength, 800, [&] { strength->setValue(500); });
    EXPECT_EQ(performs(QStringLiteral("Update Video Filters")), 2);
    EXPECT_NEAR(stored(secondID).filters[0].value, 0.8, 1e-9);
    filters.resetVideoFilter(view->state().videoFilterEditors[0].id);
    EXPECT_EQ(stored(secondID).filters, (QList<VideoFilterModel>{{FilterType::vignette, 0, 0.6}}));
    // A type change takes the new type's defaults.
    auto *picker = qobject_cast<QComboBox *>(filters.cards()[0]->titleRow()->itemAt(0)->widget());
    picker->setCurrentIndex(int(FilterType::contrast));
    emit picker->activated(int(FilterType::contrast));
    EXPECT_EQ(stored(secondID).filters, (QList<VideoFilterModel>{{FilterType::contrast, 1, std::nullopt}}));
    filters.clearAllButton()->click();
    EXPECT_TRUE(stored(secondID).filters.isEmpty());
    EXPECT_EQ(performs(QStringLiteral("Update Video Filters")), 5);
}

TEST_F(FiltersAndRetouchTest, ALoadedVignetteTakesItsDefaultSoftnessRepeatsStackAndPlaybackLocksTheHeader)
{
    edit(secondID, [](SegmentModel &segment) { segment.filters = {{FilterType::vignette, 0.8, std::nullopt}}; });
    auto view = open(stored(secondID));
    auto &filters = section<VideoFiltersSection>(*view);
    ASSERT_EQ(filters.cards().size(), 1);
    auto *softnessText = filters.cards()[0]->findChild<QLabel *>(QStringLiteral("softnessText"));
    ASSERT_NE(softnessText, nullptr);
    EXPECT_TRUE(drawsText(softnessText, QStringLiteral("Softness: 0.60"))) << "no stored softness reads as 0.6";

    // The same type twice gives two cards at its default, committed in list order with the 0.6.
    filters.addMenu()->actions()[int(FilterType::contrast)]->trigger();
    filters.addMenu()->actions()[int(FilterType::contrast)]->trigger();
    using F = VideoFilterModel;
    EXPECT_EQ(stored(secondID).filters, (QList<F>{{FilterType::vignette, 0.8, 0.6}, {FilterType::contrast, 1, std::nullopt},
                                                 {FilterType::contrast, 1, std::nullopt}}));
    // Contrast to blur takes the blur's default at once and shows its help line.
    auto *picker = qobject_cast<QComboBox *>(filters.cards()[2]->titleRow()->itemAt(0)->widget());
    ASSERT_NE(picker, nullptr);
    picker->setCurrentIndex(int(FilterType::blur));
    emit picker->activated(int(FilterType::blur));
    EXPECT_EQ(stored(secondID).filters.last(), (F{FilterType::blur, 0, std::nullopt}));
    bool helps = false;
    for (QLabel *label : filters.cards()[2]->findChildren<QLabel *>())
        helps = helps || label->text().startsWith(QStringLiteral("Higher values increase Gaussian blur radius."));
    EXPECT_TRUE(helps);

    // Outside edit mode the header's controls are off.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    QCoreApplication::processEvents();
    EXPECT_FALSE(filters.autoButton()->isEnabled());
    EXPECT_FALSE(filters.addMenuButton()->isEnabled());
    EXPECT_FALSE(filters.clearAllButton()->isEnabled());
    store.setCanvasMode(EditorStore::CanvasMode::edit);
    QCoreApplication::processEvents();
    EXPECT_TRUE(filters.addMenuButton()->isEnabled());
    EXPECT_TRUE(filters.clearAllButton()->isEnabled());
}

TEST_F(FiltersAndRetouchTest, AutoRetouchSetsFiveEffectsOnAFaceAndSaysSoWithoutOne)
{
    {
        auto view = open(stored(portraitID));
        auto &retouch = section<RetouchSection>(*view);
        retouch.autoButton()->click();
        EXPECT_FALSE(retouch.autoButton()->isEnabled());
        ASSERT_TRUE(runsSettle());
        const QList<BeautyFilterModel> effects = stored(portraitID).beautyFilters;
        ASSERT_EQ(effects.size(), 5);
        const EffectType order[] = {EffectType::skinSmoothing, EffectType::skinToneCorrection, EffectType::eyeBagReduction,
                                    EffectType::teethWhitening, EffectType::eyeBrightening};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(effects[i].type, order[i]);
            EXPECT_GE(effects[i].intensity, 0.2);
            EXPECT_LE(effects[i].intensity, 0.65);
        }
        EXPECT_EQ(performs(QStringLiteral("Update Beauty Filters")), 1);
        ASSERT_EQ(retouch.cards().size(), 5);
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(drawsText(retouch.cards()[i]->valueLabel(), QString::asprintf("%.2f", effects[i].intensity))) << i;
        EXPECT_TRUE(retouch.autoButton()->isEnabled());
        // Every kind is present: the menu adds nothing more.
        EXPECT_FALSE(retouch.addMenuButton()->isEnabled());
    }
    auto view = open(stored(blankID));
    auto &retouch = section<RetouchSection>(*view);
    retouch.autoRetouch();
    ASSERT_TRUE(runsSettle());
    EXPECT_TRUE(stored(blankID).beautyFilters.isEmpty());
    EXPECT_EQ(performs(QStringLiteral("Update Beauty Filters")), 1);
    EXPECT_TRUE(retouch.messageLabel()->isVisible());
    EXPECT_TRUE(drawsText(retouch.messageLabel(), RetouchSection::noFaceMessage));
    EXPECT_FALSE(view->state().isAutoRetouching);
    // The message goes after 1.25 s.
    EXPECT_TRUE(processEventsUntil([&] { return !retouch.messageLabel()->isVisible(); }, 3s));
}

TEST_F(FiltersAndRetouchTest, RetouchCardsAddOneOfEachKindAndResetToItsDefault)
{
    auto view = open(stored(blankID));
    auto &retouch = section<RetouchSection>(*view);
    QAction *underEye = retouch.addMenu()->actions()[int(EffectType::eyeBagReduction)];
    underEye->trigger();
    ASSERT_EQ(retouch.cards().size(), 1);
    EXPECT_TRUE(drawsText(retouch.cards()[0]->valueLabel(), QStringLiteral("0.32")));
    EXPECT_FALSE(underEye->isEnabled());
    underEye->trigger(); // refused: already present
    EXPECT_EQ(performs(QStringLiteral("Update Beauty Filters")), 1);
    InspectorRangeSlider *intensity = retouch.cards()[0]->slider();
    drag(intensity, 0);
    EXPECT_EQ(stored(blankID).beautyFilters, (QList<BeautyFilterModel>{{EffectType::eyeBagReduction, 0}}));
    retouch.resetBeautyFilter(view->state().beautyFilterEditors[0].id);
    EXPECT_NEAR(stored(blankID).beautyFilters[0].intensity, 0.32, 1e-9);
    EXPECT_EQ(performs(QStringLiteral("Update Beauty Filters")), 3);
}

// The menu offers each kind once and closes when all five are there; a project's list that holds a
// kind twice keeps both; "Reset" restores each kind's own default; "Clear All" shows only over cards;
// and a clip without a known face loses the section with its last effect.
TEST_F(FiltersAndRetouchTest, RetouchMenuListAndSectionFollowTheEffectsThereAre)
{
    auto view = open(stored(blankID));
    auto &retouch = section<RetouchSection>(*view);
    const QList<QAction *> items = retouch.addMenu()->actions();
    EXPECT_FALSE(retouch.clearAllButton()->isVisible());
    for (QAction *item : items)
        item->trigger();
    ASSERT_EQ(retouch.cards().size(), 5);
    EXPECT_FALSE(retouch.addMenuButton()->isEnabled()) << "all five are there";
    QTest::mouseClick(retouch.cards()[1]->removeButton(), Qt::LeftButton);
    EXPECT_TRUE(retouch.addMenuButton()->isEnabled());
    for (qsizetype i = 0; i < items.size(); ++i)
        EXPECT_EQ(items[i]->isEnabled(), i == int(EffectType::skinToneCorrection)) << i;

    // Reset gives each kind its own default: teeth whitening at 0.9 goes back to 0.28.
    const BeautyFilterEditor teeth = view->state().beautyFilterEditors[2];
    ASSERT_EQ(teeth.type, EffectType::teethWhitening);
    retouch.setBeautyFilterIntensity(0.9, teeth.id);
    QTest::mouseClick(retouch.cards()[2]->resetButton(), Qt::LeftButton);
    EXPECT_NEAR(stored(blankID).beautyFilters[2].intensity, 0.28, 1e-9);
    EXPECT_TRUE(retouch.clearAllButton()->isVisible());
    QTest::mouseClick(retouch.clearAllButton(), Qt::LeftButton);
    EXPECT_TRUE(stored(blankID).beautyFilters.isEmpty());
    EXPECT_FALSE(retouch.clearAllButton()->isVisible());

    // A kind the project holds twice: two cards, the kind closed in the menu, both written in order.
    edit(blankID, [](SegmentModel &s) {
        s.beautyFilters = {{EffectType::skinToneCorrection, 0.7}, {EffectType::skinToneCorrection, 0.1}};
    });
    QTest::qWait(0);
    ASSERT_EQ(retouch.cards().size(), 2);
    EXPECT_FALSE(items[int(EffectType::skinToneCorrection)]->isEnabled());
    QTest::mouseClick(retouch.cards()[0]->resetButton(), Qt::LeftButton);
    EXPECT_EQ(stored(blankID).beautyFilters, (QList<BeautyFilterModel>{{EffectType::skinToneCorrection, 0.3},
                                                                       {EffectType::skinToneCorrection, 0.1}}));

    // A clip whose asset has no face shows the section only while it has effects.
    const SegmentModel plain = segmentOf(AssetModelType::video, 1);
    edit(plain.id, [](SegmentModel &s) { s.beautyFilters = {{EffectType::eyeBrightening, 0.5}}; });
    auto faceless = open(stored(plain.id));
    ASSERT_TRUE(faceless->visibleSections().contains(InspectorSection::beautyFilters));
    QTest::mouseClick(section<RetouchSection>(*faceless).cards()[0]->removeButton(), Qt::LeftButton);
    QTest::qWait(0);
    EXPECT_TRUE(stored(plain.id).beautyFilters.isEmpty());
    EXPECT_FALSE(faceless->visibleSections().contains(InspectorSection::beautyFilters));
}

// On a picture whose asset shows no known face, the open inspector gains the retouch section,
// in its place between crop and chroma key, when the agent's YAML gives the clip effects, and
// loses it with the last effect, whether "Clear All" or the agent takes it; the other sections
// stay the widgets they were.
TEST_F(FiltersAndRetouchTest, TheRetouchSectionComesAndGoesWithTheEffectsOfAFacelessPicture)
{
    const SegmentModel picture = segmentOf(AssetModelType::image, 3);
    auto agentSets = [&](const QList<BeautyFilterModel> &effects) {
        Draft changed = *model->currentDraftIncludingEditorState();
        for (TrackRowModel &track : changed.timeline.tracks)
            for (SegmentModel &segment : track.segments)
                if (segment.id == picture.id)
                    segment.beautyFilters = effects;
        const std::optional<QByteArray> yaml = YamlMerging::yamlData(changed, false);
        ASSERT_TRUE(yaml);
        ASSERT_EQ(model->yamlMerging().applyYAMLToDraft(QString::fromUtf8(*yaml)), std::nullopt);
        ASSERT_EQ(stored(picture.id).beautyFilters, effects);
    };
    auto view = open(stored(picture.id));
    QWidget *const crop = view->sectionRow(InspectorSection::crop);
    QWidget *const chromaKey = view->sectionRow(InspectorSection::chromaKey);
    ASSERT_TRUE(crop && chromaKey);
    auto retouch = [&] { return view->findChild<RetouchSection *>(); };
    ASSERT_EQ(retouch(), nullptr) << "no effects and no known face";

    agentSets({{EffectType::teethWhitening, 0.2}, {EffectType::eyeBrightening, 0.5}});
    ASSERT_TRUE(processEventsUntil([&] { return retouch() && retouch()->isVisible(); }, 10s));
    ASSERT_EQ(retouch()->cards().size(), 2);
    EXPECT_EQ(retouch()->cards()[1]->valueLabel()->text(), QStringLiteral("0.50"));
    const QVBoxLayout *column = view->findChild<InspectorContainer *>()->column();
    const int at = column->indexOf(view->sectionRow(InspectorSection::beautyFilters));
    EXPECT_EQ(at, column->indexOf(crop) + 1);
    EXPECT_EQ(at, column->indexOf(chromaKey) - 1);

    QTest::mouseClick(retouch()->clearAllButton(), Qt::LeftButton);
    EXPECT_TRUE(stored(picture.id).beautyFilters.isEmpty());
    EXPECT_TRUE(processEventsUntil([&] { return retouch() == nullptr; }, 10s)) << "Clear All took the last effect";
    EXPECT_EQ(view->sectionRow(InspectorSection::beautyFilters), nullptr);

    agentSets({{EffectType::skinSmoothing, 0.4}});
    ASSERT_TRUE(processEventsUntil([&] { return retouch() && retouch()->isVisible(); }, 10s));
    agentSets({});
    EXPECT_TRUE(processEventsUntil([&] { return retouch() == nullptr; }, 10s)) << "the agent took the last effect";
    EXPECT_EQ(view->sectionRow(InspectorSection::crop), crop);
    EXPECT_EQ(view->sectionRow(InspectorSection::chromaKey), chromaKey);
    EXPECT_TRUE(chromaKey->isVisible());
}

// Each header button's title is led by its symbol, drawn before the title's words; the button
// is still named by its plain title.
// The retouch help tip learns from the section: a face's segment on screen sets its rule, the
// section's going clears it, and the "Auto" button retires the tip as done. A segment whose asset
// shows no known face writes nothing, even when its effects show the section.
TEST_F(FiltersAndRetouchTest, TheRetouchSectionTellsTheRetouchTipAboutAFaceAndAutoRetiresIt)
{
    const BoolTipParameter &face = BeautyFiltersTip::faceSegmentSelected;
    face.set(false);
    {
        auto view = open(stored(portraitID));
        ASSERT_TRUE(section<RetouchSection>(*view).isVisible());
        EXPECT_TRUE(face.value()) << "a face's segment is selected";
    }
    EXPECT_FALSE(face.value()) << "the section went with its inspector";

    edit(brokenID, [](SegmentModel &s) {
        s.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.4}};
    });
    {
        auto view = open(stored(brokenID));
        ASSERT_TRUE(section<RetouchSection>(*view).isVisible());
        EXPECT_FALSE(face.value()) << "no known face";
    }

    auto view = open(stored(portraitID));
    section<RetouchSection>(*view).autoButton()->click();
    EXPECT_EQ(TipStore::shared().invalidationReason(BeautyFiltersTip::tip().id), TipInvalidationReason::actionPerformed);
    ASSERT_TRUE(runsSettle());
}

TEST_F(FiltersAndRetouchTest, TheHeaderButtonsLeadTheirTitlesWithTheirSymbols)
{
    auto video = open(stored(tunedID));
    auto &filters = section<VideoFiltersSection>(*video);
    auto picture = open(stored(portraitID));
    auto &retouch = section<RetouchSection>(*picture);
    struct Case {
        const char *name;
        QAbstractButton *button;
        QString symbol, title;
    };
    const Case cases[] = {
        {"filters' Auto", filters.autoButton(), QStringLiteral("wand.and.stars"), QStringLiteral("Auto")},
        {"Add Filter", filters.addMenuButton(), QStringLiteral("line.3.horizontal.decrease.circle"), QStringLiteral("Add Filter")},
        {"retouch's Auto", retouch.autoButton(), QStringLiteral("wand.and.stars"), QStringLiteral("Auto")},
        {"Add Effect", retouch.addMenuButton(), QStringLiteral("sparkles"), QStringLiteral("Add Effect")},
        {"clip effects' Add Effect", section<SegmentInspectorClipEffectsSectionView>(*video).addEffectButton(),
         QStringLiteral("sparkles.rectangle.stack"), QStringLiteral("Add Effect")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.button->text(), symbolGlyph(c.symbol) + QStringLiteral("  ") + c.title);
        EXPECT_NE(symbolGlyph(c.symbol), symbolGlyph(QStringLiteral("no.such.symbol"))) << "a glyph of its own";
        EXPECT_EQ(c.button->accessibleName(), c.title);
    }
}

} // namespace
} // namespace quorvel::testing
