#include "EditorPageFixture.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "platform/foundation/ManualClock.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/config/AppDataPaths.h"
#include "tests/testkit/LoggedText.h"
#include "tests/testkit/MediaFixtures.h"

#include <QDir>
#include <QPushButton>

namespace quorvel::testing {
namespace {

class EditorPageCaptionsTest : public EditorPageFixture {
protected:
    // A caption of two words over the whole 2 s draft, with its words grouped and an effect:
    // one the canvas waits for an overlay of before it plays.
    static SegmentModel caption()
    {
        CaptionTranscriptModel transcript;
        transcript.words = {{QStringLiteral("Hello"), 0, 1, std::nullopt, std::nullopt},
                            {QStringLiteral("there"), 1, 2, std::nullopt, std::nullopt}};
        transcript.renderGroups = CaptionRenderGroupModel::defaultGroups(transcript.words);
        transcript.effects = {{QStringLiteral("pulse_on_hit"), QStringLiteral("#FFCC00")}};
        SegmentModel fields;
        fields.id = QUuid::createUuid();
        fields.type = AssetModelType::caption;
        fields.trackName = QStringLiteral("Captions");
        fields.duration = 2;
        fields.text = QStringLiteral("Hello there");
        fields.fontSize = 60;
        fields.caption = transcript;
        return SegmentModel::make(fields);
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

// The editor as the application puts it together (its page over a store bound to the open
// project, the store given no overlay cache of its own) renders a caption's overlay when playback
// starts: the overlay video is written beside the project and recorded in it, its frames carry the
// caption, and the canvas plays with the caption on it.
TEST_F(EditorPageCaptionsTest, PlayingRendersTheCaptionsOverlayIntoTheProject)
{
    playbackController = [clock = clock] {
        SoftwarePlayer::Options options;
        options.clock = clock;
        options.makeAudioOutput = [clock] { return std::make_unique<NullAudioSink>(clock); };
        return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
    };
    Project project = Project::newEmpty(QStringLiteral("Captioned"));
    project.draft.width = 320;
    project.draft.height = 180;
    project.draft.fps = 10;
    const SegmentModel captionSegment = caption();
    project.draft.timeline.tracks = {TrackRowModel::make(QUuid::createUuid(), AssetModelType::caption,
                                                         QStringLiteral("Captions"), 1, std::nullopt, {captionSegment})};
    saved = open(project);
    showOpenedPage(QSize(1440, 860), QSizeF(320, 180));
    ASSERT_FALSE(HasFatalFailure());
    CanvasView *canvas = page->canvas();
    ASSERT_TRUE(canvas);
    store.setPlayhead(0.5);

    canvas->playbackTransportBar()->playbackButton()->click();
    ASSERT_TRUE(processEventsUntil([&] { return store.playback().isPlaying(); }, std::chrono::seconds(120)));
    EXPECT_TRUE(loggedText().contains("Scheduled caption render job"));

    // The overlay is in the project's caption overlay folder and recorded among its assets.
    std::optional<AssetModel> record;
    for (const AssetModel &asset : model->project()->internalAssets)
        if (asset.captionOverlay && asset.captionOverlay->segmentID == captionSegment.id)
            record = asset;
    ASSERT_TRUE(record);
    const QString overlay = record->fileURL.toLocalFile();
    EXPECT_EQ(QFileInfo(overlay).absolutePath(), QDir(AppDataPaths::captionOverlaysDirectory(saved.id)).absolutePath());
    ASSERT_TRUE(QFileInfo(overlay).isFile()) << overlay.toStdString();
    ASSERT_TRUE(record->captionOverlay->videoWidth && record->captionOverlay->videoHeight);
    const int width = int(*record->captionOverlay->videoWidth);
    const int height = int(*record->captionOverlay->videoHeight);
    const QList<QByteArray> frames = decodeFramesWithFFmpeg(overlay, width, height);
    ASSERT_FALSE(frames.isEmpty());
    // Half a second in, the overlay and the canvas both show the first word in the effect's yellow.
    const QColor highlight(0xFF, 0xCC, 0x00);
    ASSERT_GT(frames.size(), 5);
    const QByteArray &atHalf = frames[5];
    int drawn = 0;
    for (qsizetype at = 0; at + 3 < atHalf.size(); at += 4)
        drawn += quint8(atHalf[at + 3]) > 200
                 && isNear(qRgb(quint8(atHalf[at]), quint8(atHalf[at + 1]), quint8(atHalf[at + 2])), highlight, 40);
    EXPECT_GT(drawn, 50) << "the overlay shows the caption";

    const QRect shown = canvas->canvasRect().toRect().translated(canvas->mapTo(page.get(), QPoint(0, 0)));
    int lit = 0;
    ASSERT_TRUE(processEventsUntil(
        [&] {
            const QImage grab = grabPage();
            lit = 0;
            for (int y = shown.top(); y <= shown.bottom(); ++y)
                for (int x = shown.left(); x <= shown.right(); ++x)
                    lit += isNear(grab.pixel(x, y), highlight, 40);
            return lit > 50;
        },
        std::chrono::seconds(30)))
        << lit;
    canvas->playbackTransportBar()->playbackButton()->click();
    EXPECT_FALSE(store.playback().isPlaying());
}

} // namespace
} // namespace quorvel::testing
