// Caption overlays rendered through the real caption renderer and ffmpeg, and the retouch refusal.
#include "Quorvel/editor/services/fcpxml-export/FCPXMLAssetPreparation.h"

#include "Quorvel/editor/store/state/CaptionOverlayCache.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "tests/testkit/TestEnvironment.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using quorvel::testing::runTask;
using quorvel::testing::ScratchDir;
using Mode = FCPXMLSemanticExportOptions::CaptionsMode;

namespace {

// The number fills the last group in decimal, padded to twelve digits, so idOf(1) ends in
// 000000000001. The expected file names and failure texts below spell these IDs out.
QUuid idOf(int n)
{
    return QUuid::fromString(QStringLiteral("{ABCDEF12-0000-0000-0000-%1}").arg(n, 12, 10, QLatin1Char('0')));
}

// The words run back to back, 0.1 s each from 0, so three of them fill the 0.3 s segment. Text and
// words are set apart because the renderer can fall back from one to the other.
SegmentModel captionSegment(int n, std::optional<QString> text, const QStringList &words)
{
    SegmentModel segment;
    segment.id = idOf(n);
    segment.type = AssetModelType::caption;
    segment.duration = 0.3;
    segment.text = text;
    CaptionTranscriptModel transcript;
    double at = 0;
    for (const QString &word : words) {
        transcript.words.append({word, at, at + 0.1});
        at += 0.1;
    }
    segment.caption = transcript;
    return segment;
}

// At 10 fps a 0.3 s caption is 3 frames of 320x180, which keeps the real renders short. The row is
// of caption type whatever it is given; Refusals also puts text segments in it.
Draft draftWith(const QList<SegmentModel> &segments)
{
    Draft draft;
    draft.width = 320;
    draft.height = 180;
    draft.fps = 10;
    draft.timeline.tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption, "Subs", std::nullopt, std::nullopt,
                                                     segments));
    return draft;
}

// Retouch defaults to drop, so a test that does not ask for baking cannot run into its refusal.
FCPXMLSemanticExportOptions optionsOf(Mode captions, FCPXMLSemanticExportOptions::RetouchMode retouch =
                                                         FCPXMLSemanticExportOptions::RetouchMode::drop)
{
    FCPXMLSemanticExportOptions options;
    options.captions = captions;
    options.retouch = retouch;
    return options;
}

// Runs the task to its end and returns the exception's message, or a null string if it succeeded.
// A comparison with QString() therefore means that nothing was thrown.
QString failureOf(QCoro::Task<FCPXMLAssetPreparationResult> task)
{
    try {
        runTask(std::move(task));
    } catch (const std::exception &error) {
        return QString::fromUtf8(error.what());
    }
    return {};
}

} // namespace

TEST(FCPXMLAssetPreparation, RendersFaithfulOverlaysBesideTheDocument)
{
    ScratchDir scratch;
    // Only the last suffix is cut from the document name, so the media folder keeps "Cut.final".
    const QUrl output = QUrl::fromLocalFile(scratch.filePath("Cut.final.fcpxml"));
    const QString folder = scratch.filePath("Cut.final Quorvel Generated Media");
    // The text is blank but not unset, which should send the renderer to the words.
    const Draft draft = draftWith({captionSegment(1, QStringLiteral("  "), {"Good", "morning"})});

    // These modes and the empty draft have to run before the faithful render below: they check
    // that the folder is absent, and that render creates it.
    for (const Mode mode : {Mode::styledTitles, Mode::nativeCaptions}) {
        EXPECT_EQ(runTask(FCPXMLAssetPreparation::prepare(draft, optionsOf(mode), output)), FCPXMLAssetPreparationResult{});
        EXPECT_FALSE(QFileInfo::exists(folder)) << "nothing is rendered for native text";
    }
    EXPECT_EQ(runTask(FCPXMLAssetPreparation::prepare(draftWith({}), optionsOf(Mode::faithfulOverlay), output)),
              FCPXMLAssetPreparationResult{});
    EXPECT_FALSE(QFileInfo::exists(folder)) << "no captions, no folder";

    const auto result = runTask(FCPXMLAssetPreparation::prepare(draft, optionsOf(Mode::faithfulOverlay), output));
    ASSERT_EQ(result.captionOverlaysBySegmentID.size(), 1);
    const auto media = result.captionOverlaysBySegmentID.value(idOf(1));
    const QString movie = folder + "/caption_overlay_ABCDEF12-0000-0000-0000-000000000001.mov";
    // The display name carries the first eight characters of the segment ID, the file name the
    // whole ID without braces. 0.3 is the segment's duration.
    EXPECT_EQ(media, (FCPXMLAssetPreparationResult::PreparedMedia{idOf(1), "Quorvel Caption Overlay ABCDEF12", QUrl::fromLocalFile(movie),
                                                                  0.3, true, false, false}));
    EXPECT_GT(QFileInfo(movie).size(), 0) << "the words stand in for the blank text";
    EXPECT_TRUE(result.retouchBakesBySegmentID.isEmpty());
}

TEST(FCPXMLAssetPreparation, ReusesAnOverlayOnlyWhileItsFileExists)
{
    ScratchDir scratch;
    const QUrl output = QUrl::fromLocalFile(scratch.filePath("Trailer.fcpxml"));
    const QString kept = scratch.filePath("kept.mov");
    // An empty file is enough: only its existence decides on reuse, and its content is not looked
    // at.
    QFile file(kept);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // Makes a lookup that answers for any segment with a cached overlay at the given path. The
    // inner lambda is a coroutine, and its captured path lives in the closure and not in the
    // coroutine frame, so the closure has to outlive the task it starts. The segment comes by
    // value and is the coroutine's own copy.
    const auto lookupOf = [](QString path) {
        return [path](SegmentModel segment) -> QCoro::Task<std::optional<CaptionOverlayAsset>> {
            co_return CaptionOverlayAsset{segment.id, std::nullopt, QStringLiteral("token"), QUrl::fromLocalFile(path), 4.5, {}};
        };
    };
    const Draft draft = draftWith({captionSegment(2, QStringLiteral("Hi"), {})});
    const auto reused = runTask(FCPXMLAssetPreparation::prepare(draft, optionsOf(Mode::faithfulOverlay), output, lookupOf(kept)));
    EXPECT_EQ(reused.captionOverlaysBySegmentID.value(idOf(2)).url, QUrl::fromLocalFile(kept));
    // The duration is the cached asset's 4.5 s and not the segment's 0.3 s, which shows that the
    // cache entry was taken over.
    EXPECT_EQ(reused.captionOverlaysBySegmentID.value(idOf(2)).duration, 4.5);
    EXPECT_FALSE(QFileInfo::exists(scratch.filePath("Trailer Quorvel Generated Media")));

    // The lookup still answers, but its file is not there, so the overlay is rendered into the
    // generated folder as if there were no cache entry.
    const auto rendered =
        runTask(FCPXMLAssetPreparation::prepare(draft, optionsOf(Mode::faithfulOverlay), output, lookupOf(scratch.filePath("gone.mov"))));
    EXPECT_EQ(rendered.captionOverlaysBySegmentID.value(idOf(2)).url.toLocalFile(),
              scratch.filePath("Trailer Quorvel Generated Media/caption_overlay_ABCDEF12-0000-0000-0000-000000000002.mov"));
}

TEST(FCPXMLAssetPreparation, Refusals)
{
    ScratchDir scratch;
    const QUrl output = QUrl::fromLocalFile(scratch.filePath("Doc.fcpxml"));
    // With neither text nor words there is nothing to draw, and the failure names the segment.
    EXPECT_EQ(failureOf(FCPXMLAssetPreparation::prepare(draftWith({captionSegment(3, std::nullopt, {})}), optionsOf(Mode::faithfulOverlay),
                                                        output)),
              "Caption overlay render failed for segment ABCDEF12-0000-0000-0000-000000000003: the caption has no renderable text.");

    SegmentModel text;
    text.id = idOf(4);
    text.type = AssetModelType::text;
    text.duration = 1;
    text.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.5}};
    // A copy of the first segment with its own ID and a strength of 0.00005, which is too weak to
    // count as retouching.
    SegmentModel faint = text;
    faint.id = idOf(5);
    faint.beautyFilters = {BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.00005}};
    const auto bake = optionsOf(Mode::styledTitles, FCPXMLSemanticExportOptions::RetouchMode::bake);
    // Two segments carry a filter, yet the message counts 1, because the faint one is left out.
    // Styled titles are chosen so that no caption render comes before the refusal.
    EXPECT_EQ(failureOf(FCPXMLAssetPreparation::prepare(draftWith({text, faint}), bake, output)),
              "Retouch bake export found 1 retouched segment(s), but Quorvel does not yet expose a segment-level retouch bake renderer "
              "for semantic FCPXML. Choose retouch=drop to export original media with explicit warnings.");
    // The faint filter alone does not stop a bake export, and in drop mode even the strong one
    // does not.
    EXPECT_EQ(failureOf(FCPXMLAssetPreparation::prepare(draftWith({faint}), bake, output)), QString());
    EXPECT_EQ(failureOf(FCPXMLAssetPreparation::prepare(draftWith({text}), optionsOf(Mode::styledTitles), output)), QString());

    // A file where the document's folder should be: the folder of overlays cannot be made, and the
    // failure says why in the system's words.
    QFile blocker(scratch.filePath("Reels"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString blocked = failureOf(FCPXMLAssetPreparation::prepare(draftWith({captionSegment(6, "Hi", {"Hi"})}),
                                                                      optionsOf(Mode::faithfulOverlay),
                                                                      QUrl::fromLocalFile(scratch.filePath("Reels/Cut.fcpxml"))));
    // This is the system's text for ENOTDIR: "Reels" is a plain file, so no folder can be made
    // below it.
    EXPECT_TRUE(blocked.contains("Not a directory")) << blocked.toStdString();
}
