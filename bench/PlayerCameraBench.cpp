// The editor's canvas playing a user's camera drafts, as the page builds them: the store, the
// canvas view at the page's 964 × 542 canvas and the multisource controller around the software
// player, on the process clock with the null sink. The footage is made by ffmpeg as cameras and
// encoders write it by default, grain over a moving pattern: H.264 High from x264 at its defaults
// (a key frame in 250 pictures, three B-pictures between the others, the middle one referred to)
// at 1080p30 and 1080p60, about 32 Mb/s, and a 2.7K HEVC Main10 clip at about 30 Mb/s from x265
// (its groups as long, its B-pictures referred to as well); beside them a 4K30 H.264 clip at
// about 60 Mb/s, a 1080p60 10-bit 4:2:2 H.264 clip (High 4:2:2) at about 50 Mb/s, a 1080p50 HEVC
// Main10 clip from x265 in groups of 250, a phone's H.264 at a variable rate about 30 a second (no
// B-pictures, a key frame a second) and 24p H.264 in open groups of pictures. The clips are kept
// in the build folder, so a later run plays the same files without making them again.
//
// quorvel-bench-player-camera plays four drafts, each pressing Play on the transport as a user
// does: three camera layers at 30p (two H.264 clips dissolving into each other twice, each coming
// in well into its group of pictures, under the HEVC clip as a picture in picture for the whole
// draft), one 1080p60 clip dissolving twice into later parts of itself, the 4K clip dissolving
// into the phone's footage that wipes into the open-GOP footage under the 1080p50 HEVC clip as a
// picture in picture, and the 10-bit 4:2:2 clip dissolving into a later part of itself and then
// into the 50p HEVC clip far into its group, each under a title. It also presses Play a tenth of
// a second after the 4K draft opens on a page made for it, and plays the three-layer draft with a
// burst of load on its cores (two processes busy for two seconds, three seconds in). It
// measures the time from the click to the first frame that moves; at 1× the distinct frames shown
// a second, the most frames of the draft from one frame shown to the next (and the longest a
// picture stood still in wall time), how far the picture on screen ever trailed the sound clock
// (sampled every few milliseconds, not only as frames come), and the processor time of the whole
// process per frame shown beside ffmpeg's on the same graph (the clips decoded, scaled to the
// canvas, cross-faded, the inset laid over and the title drawn, into the null muxer) on the same
// cores; at 2× and 4× the distinct frames shown a second over the whole draft, how far the
// picture trailed the clock, and the longest each layer's picture stood still (the layer that
// fills the frame, and the inset, each timed by its own part of the canvas). At 1× a frame counts
// as shown when its time is new; played fast, when its picture is new: one composed again from
// the same pictures (a source played fast answering with the picture it decoded last) is not.
//
// quorvel-bench-player-camera-transitions plays each transition the inspector offers between the
// two 30p H.264 clips on the same canvas, from a second before its window, and counts the distinct
// frames shown within the window.
#include "bench/BenchKit.h"
#include "bench/CameraDrafts.h"
#include "bench/CameraFootage.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/canvas/CanvasView.h"
#include "Quorvel/editor/ui/canvas/PlaybackTransportBar.h"
#include "Quorvel/editor/ui/canvas/VideoFrameView.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorOptions.h"
#include "platform/player/AudioOutput.h"
#include "platform/player/SoftwarePlayer.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>

using namespace quorvel;

// The three programs built from this file: the plays, the transitions, the edit canvas.
#if !defined(QUORVEL_BENCH_CAMERA_TRANSITIONS) && !defined(QUORVEL_BENCH_CAMERA_EDIT)
#define QUORVEL_BENCH_CAMERA_PLAYS
#endif

namespace {

using namespace quorvel::bench;

const QSize kCanvas(964, 542);
const QString kTitle = QStringLiteral("Quorvel title");

struct Footage {
    std::map<const CameraClip *, QString> paths;

    explicit Footage(std::initializer_list<const CameraClip *> clips)
    {
        for (const CameraClip *clip : clips)
            paths[clip] = cameraClip(*clip);
    }
    bool isComplete() const
    {
        return std::all_of(paths.begin(), paths.end(), [](const auto &made) { return !made.second.isEmpty(); });
    }
    const QString &operator[](const CameraClip *clip) const { return paths.at(clip); }
};

const Footage &footage()
{
#if defined(QUORVEL_BENCH_CAMERA_TRANSITIONS)
    static const Footage made{&kFirst, &kSecond};
#elif defined(QUORVEL_BENCH_CAMERA_EDIT)
    static const Footage made{&kFirst, &kSecond, &kInset, &kFourK, &kPhone, &kOpenGroups, &kFifty};
#else
    static const Footage made{&kFirst, &kSecond, &kSixty, &kInset, &kFourK, &kPhone, &kOpenGroups, &kFifty, &kSixty422};
#endif
    return made;
}

// ---- The page ---------------------------------------------------------------------------------

double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}


AssetModel videoAsset(const QString &path, const CameraClip &clip)
{
    AssetModel asset;
    asset.assetKey = QUuid::createUuid();
    asset.type = AssetModelType::video;
    asset.duration = kClipSeconds;
    asset.fileURL = QUrl::fromLocalFile(path);
    asset.workspaceContentMD5 = QStringLiteral("camera-") + QLatin1String(clip.name);
    const QSize size = &clip == &kInset ? QSize(2704, 1520) : &clip == &kFourK ? QSize(3840, 2160) : QSize(1920, 1080);
    asset.intrinsicWidth = size.width();
    asset.intrinsicHeight = size.height();
    asset.hasAudioTrack = true;
    return AssetModel::make(asset);
}

// The store, the canvas view of the page's size and its controller, made once for the run.
struct Page {
    std::shared_ptr<PreviewFrameLoader> loader;
    EditorStore store;
    std::unique_ptr<CanvasView> view;
    std::map<const CameraClip *, AssetModel> assets;
    std::string current; // the draft the store holds

    Page()
    {
        PreviewFrameLoader::Limits limits;
        limits.mediaDirectory = bench::scratchPath() + QStringLiteral("/media");
        loader = PreviewFrameLoader::create(limits);
        store.playback().setFrameLoader(loader);
        store.setDraftSize(1920, 1080, 30);
        QList<AssetModel> list;
        for (const auto &[clip, path] : footage().paths) {
            assets[clip] = videoAsset(path, *clip);
            list.append(assets[clip]);
        }
        store.assetList().setAssets(list);
        view = std::make_unique<CanvasView>(store, QSizeF(1920, 1080), [] {
            SoftwarePlayer::Options options;
            options.makeAudioOutput = [] { return std::make_unique<NullAudioSink>(); };
            return std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(options));
        });
        // The canvas fills the width it is given less its margins: grown until it is the page's.
        QSize size(kCanvas.width(), kCanvas.height() + 2 * CanvasView::aspectBarHeight + 48);
        view->resize(size);
        view->show();
        for (int k = 0; k < 8 && view->canvasSize().toSize() != kCanvas; ++k) {
            const QSize canvas = view->canvasSize().toSize();
            size += QSize(kCanvas.width() - canvas.width(), kCanvas.height() - canvas.height());
            view->resize(size);
            QCoreApplication::processEvents();
        }
    }

    ~Page()
    {
        view.reset();
        store.playback().setFrameLoader(nullptr);
    }

    SoftwarePlayer &player() const { return *view->playbackController()->player(); }

    // The draft's clips on their tracks, the title over them.
    void setDraft(const CameraDraft &draft, const std::string &key, bool rest = true)
    {
        // The repetitions of one draft play the composition built for the first.
        if (key == current)
            return;
        current = key;
        store.setDraftSize(1920, 1080, qint64(draft.fps));
        std::map<int, QList<SegmentModel>> segments;
        for (const DraftClip &part : draft.clips) {
            const AssetModel &asset = assets.at(part.clip);
            SegmentModel clip;
            clip.id = QUuid::createUuid();
            clip.type = AssetModelType::video;
            clip.trackName = QStringLiteral("Video %1").arg(part.track + 1);
            clip.targetStart = part.start;
            clip.duration = part.duration;
            clip.sourceStart = part.sourceStart;
            clip.sourceEnd = part.sourceStart + part.duration;
            clip.assetKey = asset.assetKey;
            if (!part.transition.isEmpty())
                clip.transition = SegmentTransitionModel{part.transition, 1.0};
            clip.transform.scaleX = clip.transform.scaleY = part.scale;
            segments[part.track].append(SegmentModel::make(clip));
        }
        QList<TrackRowModel> tracks;
        for (const auto &[track, clips] : segments)
            tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Video %1").arg(track + 1),
                                              track, std::nullopt, clips));
        SegmentModel title;
        title.id = QUuid::createUuid();
        title.type = AssetModelType::text;
        title.trackName = QStringLiteral("Titles");
        title.text = kTitle;
        title.duration = draft.length;
        tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::text, QStringLiteral("Titles"), int(tracks.size()),
                                          std::nullopt, {SegmentModel::make(title)}));
        store.setTracks(tracks);
        if (rest)
            settle();
    }

    // Waits until the compositions asked for are built and the page is idle, the canvas having
    // drawn what it shows (its frames of a long group of pictures may take seconds), as a user
    // who looks at the playhead's frame a moment before pressing Play finds it: a second, past
    // the rest after which the player readies its decoders there.
    void settle()
    {
        const auto controller = view->playbackController();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 30000 && controller->pendingRequestCount() > 0)
            spin(10);
        spin(1000);
        restProcess(waited);
    }

    // Until the process has used under a tenth of a core over 200 ms, or a minute has passed.
    static void restProcess(const QElapsedTimer &waited)
    {
        for (double before = processorSeconds(RUSAGE_SELF); waited.elapsed() < 60000;) {
            spin(200);
            const double now = processorSeconds(RUSAGE_SELF);
            if (now - before < 0.02)
                break;
            before = now;
        }
    }

    static void spin(int milliseconds)
    {
        QEventLoop loop;
        QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
        loop.exec();
    }
};

Page *page()
{
    return &bench::keptFixture<Page>(0, [] { return std::make_unique<Page>(); });
}

// ---- Playing ----------------------------------------------------------------------------------

#ifndef QUORVEL_BENCH_CAMERA_EDIT

struct Played {
    bool moved = false;
    double firstMovingMs = 0;
    double shownFps = 0;          // distinct frames shown a second, from the first moving one to the end (see play)
    double processorMsPerFrame = 0;
    double longestStillMs = 0;    // the longest wall time between two new pictures once moving
    double longestStillFrames = 0; // at 1x, the most frames of the draft from one frame shown to the next
    double worstBehindFrames = 0; // how far the picture on screen trailed the sound clock, in frames
    double worstBehindMs = 0;     // the same in wall time
    int windowFrames = 0;         // distinct frames shown within [windowFrom, windowTo)
    // Played fast, the longest wall time each layer's picture stood still once moving: the layer
    // that fills the frame, and the inset over it (0 for a draft without one).
    double frameLayerStillMs = 0;
    double insetStillMs = 0;
    double frameLayerFps = 0; // and each one's distinct pictures a second
    double insetFps = 0;
};

// Where each layer of a draft shows alone on the canvas: a band above the inset for the layer
// that fills the frame, and the inset's upper band, away from the middle where a title lies. Each new
// picture of a layer changes its part of the frame (the footage's grain moves every picture).
struct LayerParts {
    QRectF frameLayer{0.02, 0.02, 0.96, 0.2};
    std::optional<QRectF> inset;

    explicit LayerParts(const CameraDraft &draft)
    {
        for (const DraftClip &part : draft.clips) {
            if (part.track == 0 || part.scale >= 1)
                continue;
            const double edge = (1 - part.scale) / 2;
            frameLayer = QRectF(0.02, 0.02, 0.96, edge - 0.04);
            inset = QRectF(edge + 0.02, edge + 0.02, part.scale - 0.04, part.scale * 0.3);
        }
    }
};

// A digest of the pixels of `part` (in proportions of the frame) of `frame`.
QByteArray partDigest(const QImage &frame, const QRectF &part)
{
    const QRect pixels = QRect(int(part.x() * frame.width()), int(part.y() * frame.height()), int(part.width() * frame.width()),
                               int(part.height() * frame.height()))
                             .intersected(frame.rect());
    QCryptographicHash digest(QCryptographicHash::Md5);
    const int bytes = frame.depth() / 8;
    for (int y = pixels.top(); y <= pixels.bottom(); ++y)
        digest.addData(QByteArrayView(reinterpret_cast<const char *>(frame.constScanLine(y)) + pixels.left() * bytes,
                                      pixels.width() * bytes));
    return digest.result();
}

// How long one layer's picture stood still, the longest wall time between two changes of its
// part, and how often it changed.
struct LayerStill {
    QRectF part;
    QByteArray last;
    double changedAt = 0;
    double longestMs = 0;
    int changes = 0;

    void see(const QImage &frame, double now)
    {
        const QByteArray digest = partDigest(frame, part);
        if (digest == last)
            return;
        if (!last.isEmpty())
            longestMs = std::max(longestMs, now - changedAt);
        last = digest;
        changedAt = now;
        ++changes;
    }
    double endedAt(double now) const { return last.isEmpty() ? now : std::max(longestMs, now - changedAt); }
};

// How a play is pressed: after the page has rested on its playhead (else a tenth of a second after
// the draft is set, as a user presses Play while the project opens), and whether a burst of load
// comes on the play's cores at an item time.
struct PlayOptions {
    bool rested = true;
    std::optional<double> burstAt;
    const LayerParts *layers = nullptr; // where each layer shows alone, to time its stills
};

// The burst: two processes that keep a core each busy for two seconds, on the cores this program
// is given (they inherit its affinity), at the default priority as a build beside the editor runs.
struct LoadBurst {
    std::vector<std::unique_ptr<QProcess>> processes;

    void start()
    {
        for (int k = 0; k < 2; ++k) {
            auto process = std::make_unique<QProcess>();
            // Ended by a signal no process can ignore: a shell started with SIGTERM ignored (as
            // some launchers leave it) would outlive timeout's own, and the QProcess after it.
            process->start(QStringLiteral("timeout"), {QStringLiteral("-s"), QStringLiteral("KILL"), QStringLiteral("2"),
                                                        QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            processes.push_back(std::move(process));
        }
    }
    ~LoadBurst()
    {
        for (const auto &process : processes)
            if (!process->waitForFinished(10000))
                process->kill();
        for (const auto &process : processes)
            process->waitForFinished(1000);
    }
};

// Plays the page's draft at `rate` from `from` until the clock passes `until`, Play pressed on the
// transport; frames are counted between `windowFrom` and `windowTo` of item time too. A picture
// at item time t is on time while the clock lies within [t, t + a frame): how far it trails is
// what the clock lies past that, sampled as frames come and every few milliseconds between.
Played play(Page &page, double fps, float rate, double from, double until, double windowFrom = 0, double windowTo = 0,
            const PlayOptions &options = {})
{
    Played played;
    SoftwarePlayer &player = page.player();
    // The speed chosen first, then the playhead put where the play starts.
    page.view->playbackController()->setPlaybackRate(rate);
    page.store.setPlayhead(from);
    if (options.rested)
        page.settle();
    else
        Page::spin(100);
    LoadBurst burst;
    const double frame = 1 / fps;
    std::set<qint64> shown, inWindow;
    QImage lastPicture;
    QElapsedTimer wall;
    double movedAt = 0, processorAtMove = 0, lastNewAt = 0;
    qint64 movedIndex = 0;
    std::optional<double> startTime;
    std::vector<LayerStill> layers; // the layer that fills the frame, then the inset
    if (options.layers) {
        layers.push_back({options.layers->frameLayer});
        if (options.layers->inset)
            layers.push_back({*options.layers->inset});
    }
    const auto sampleLag = [&] {
        if (!played.moved || !player.presentedFrameTime() || player.rate() == 0)
            return;
        const double behind = player.currentTime().seconds() - player.presentedFrameTime()->seconds() - frame;
        played.worstBehindFrames = std::max(played.worstBehindFrames, behind / frame);
        played.worstBehindMs = std::max(played.worstBehindMs, behind / double(rate) * 1000);
    };
    QEventLoop loop;
    const QMetaObject::Connection frames = QObject::connect(&player, &SoftwarePlayer::frameChanged, &loop, [&] {
        if (player.rate() == 0 || !player.presentedFrameTime())
            return;
        const double at = player.presentedFrameTime()->seconds();
        const double now = wall.nsecsElapsed() / 1e6;
        if (!startTime)
            startTime = at;
        if (!played.moved && at > *startTime + 1e-6) {
            played.moved = true;
            played.firstMovingMs = now;
            movedAt = lastNewAt = now;
            movedIndex = std::llround(at * fps);
            processorAtMove = processorSeconds(RUSAGE_SELF);
        }
        // At 1x a frame is shown when its time is new: each is the picture of its time (the
        // composition may show a source frame twice, a clip slowed to fit its slot). Played fast,
        // when its picture is new: a source trailing the clock answers with the picture it decoded
        // last.
        const qint64 index = std::llround(at * fps);
        const bool isNew = rate <= 1 ? !shown.count(index) : player.presentedFrame() != lastPicture;
        lastPicture = player.presentedFrame();
        if (!played.moved || !isNew)
            return;
        played.longestStillMs = std::max(played.longestStillMs, now - lastNewAt);
        lastNewAt = now;
        if (!shown.empty() && rate <= 1)
            played.longestStillFrames = std::max(played.longestStillFrames, double(index - *shown.rbegin()));
        shown.insert(index);
        for (LayerStill &layer : layers)
            layer.see(lastPicture, now);
        if (at + 1e-6 >= windowFrom && at < windowTo - 1e-6)
            inWindow.insert(index);
        sampleLag();
    });
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        sampleLag();
        if (options.burstAt && burst.processes.empty() && player.currentTime().seconds() >= *options.burstAt)
            burst.start();
        if (player.currentTime().seconds() >= until || wall.elapsed() > 60000 || !page.store.playback().isPlaying())
            loop.quit();
    });
    wall.start();
    page.view->playbackTransportBar()->playbackButton()->click();
    QTimer::singleShot(200, &loop, [&] { watch.start(4); }); // the store starts playing after the click
    loop.exec();
    const double endedAt = wall.nsecsElapsed() / 1e6;
    const double endedAtItem = player.currentTime().seconds();
    const double processor = processorSeconds(RUSAGE_SELF) - processorAtMove;
    QObject::disconnect(frames);
    if (page.store.playback().isPlaying())
        page.view->playbackTransportBar()->playbackButton()->click();
    page.view->playbackController()->setPlaybackRate(1);
    if (!played.moved) {
        played.firstMovingMs = endedAt; // nothing moved in the whole play
        played.longestStillMs = endedAt;
        played.longestStillFrames = (until - from) * fps;
        return played;
    }
    // Over the whole play from the first moving frame: a picture that stops moving counts as such.
    played.longestStillMs = std::max(played.longestStillMs, endedAt - lastNewAt);
    const double movingSeconds = std::max(1e-3, (endedAt - movedAt) / 1000);
    if (!layers.empty()) {
        played.frameLayerStillMs = layers.front().endedAt(endedAt);
        played.frameLayerFps = layers.front().changes / movingSeconds;
    }
    if (layers.size() > 1) {
        played.insetStillMs = layers.back().endedAt(endedAt);
        played.insetFps = layers.back().changes / movingSeconds;
    }
    if (rate <= 1)
        played.longestStillFrames = std::max(played.longestStillFrames, endedAtItem * fps - double(*shown.rbegin()));
    // At 1x, over the frames due from the first moving one to the one due half a frame before
    // the clock's last time (a frame shows within half a frame of its time, as the ticks fall):
    // with none passed over, the frames of the draft's rate. Over the wall time from the first
    // moving picture to the end, where the ticks fell at either end moved a frame in or out
    // (59.95 to 60.07 at 60p, every frame shown). Played fast, distinct pictures over the wall
    // time from the first moving one to the end.
    if (rate <= 1) {
        const qint64 lastDue = std::max(movedIndex, qint64(std::floor((endedAtItem - frame / 2) * fps + 1e-6)));
        const auto counted = std::count_if(shown.begin(), shown.end(), [&](qint64 index) { return index <= lastDue; });
        played.shownFps = double(counted) / (double(lastDue - movedIndex + 1) * frame / double(rate));
    } else {
        played.shownFps = double(shown.size()) / std::max(1e-3, (endedAt - movedAt) / 1000);
    }
    played.processorMsPerFrame = processor * 1000 / double(std::max<size_t>(1, shown.size()));
    played.windowFrames = int(inWindow.size());
    return played;
}

#endif

#ifdef QUORVEL_BENCH_CAMERA_PLAYS
void playDraft(benchmark::State &state, const CameraDraft &draft, const std::string &key, float rate, const PlayOptions &options = {})
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    Page &shown = *page();
    shown.setDraft(draft, key);
    const LayerParts layers(draft);
    PlayOptions timed = options;
    timed.layers = &layers;
    Played played;
    for (auto _ : state) {
        played = play(shown, draft.fps, rate, 0, draft.length - 0.1, 0, 0, timed);
    }
    state.counters["first_moving_ms"] = played.firstMovingMs;
    state.counters["shown_fps"] = played.shownFps;
    state.counters["frame_ms"] = played.processorMsPerFrame;
    state.counters["still_frames"] = played.longestStillFrames;
    state.counters["still_ms"] = played.longestStillMs;
    state.counters["behind_frames"] = played.worstBehindFrames;
    state.counters["behind_ms"] = played.worstBehindMs;
    state.counters["frame_layer_still_ms"] = played.frameLayerStillMs;
    state.counters["frame_layer_fps"] = played.frameLayerFps;
    if (layers.inset) {
        state.counters["inset_still_ms"] = played.insetStillMs;
        state.counters["inset_fps"] = played.insetFps;
    }
}

// Play pressed a tenth of a second after a project of `draft` opens on a page made for it:
// nothing decoded yet, the composition still being built.
void playAtOnce(benchmark::State &state, const CameraDraft &draft)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    // A project is opened on an editor at rest. The case before (ffmpeg on its graph) holds the
    // event loop for a minute, and what the kept page deferred over it (its decoders readied at
    // its playhead after its last play, its stills) would otherwise run inside the first plays.
    QElapsedTimer waited;
    waited.start();
    Page::restProcess(waited);
    Played played;
    for (auto _ : state) {
        state.PauseTiming();
        auto opened = std::make_unique<Page>();
        state.ResumeTiming();
        opened->setDraft(draft, "opened", false);
        played = play(*opened, draft.fps, 1, 0, 2, 0, 0, PlayOptions{false, std::nullopt});
    }
    state.counters["first_moving_ms"] = played.firstMovingMs;
}

// ffmpeg on the same graph over the same span: its processor time per frame. Each clip is read
// from its source start, scaled to the canvas and cross-faded into the next over the second
// around the cut; the inset laid over; the title drawn.
void runFFmpegGraph(benchmark::State &state, const CameraDraft &draft)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    QStringList arguments{"-v", "error"};
    QStringList graph;
    QString chain, inset, previous;
    double chained = 0;
    int input = 0;
    for (const DraftClip &part : draft.clips) {
        const bool over = part.track > 0;
        // A clip shows its first second under the transition into it, half a second before its
        // slot, and its slot's end under the one out of it: a second more than its slot.
        arguments << "-ss" << QString::number(part.sourceStart) << "-t" << QString::number(part.duration + (over ? 0 : 1)) << "-i"
                  << footage()[part.clip];
        const QSize size = over ? QSize(int(kCanvas.width() * part.scale), int(kCanvas.height() * part.scale)) : kCanvas;
        const QString scaled = QStringLiteral("v%1").arg(input);
        graph << QStringLiteral("[%1:v]scale=%2:%3,fps=%4,setpts=PTS-STARTPTS[%5]")
                     .arg(input)
                     .arg(size.width())
                     .arg(size.height())
                     .arg(draft.fps)
                     .arg(scaled);
        if (over) {
            inset = scaled;
        } else if (chain.isEmpty()) {
            chain = scaled;
            chained = part.duration;
        } else {
            const QString mixed = QStringLiteral("m%1").arg(input);
            const QString kind = previous == QLatin1String("Wipe_left") ? QStringLiteral("wipeleft") : QStringLiteral("fade");
            graph << QStringLiteral("[%1][%2]xfade=transition=%3:duration=1:offset=%4[%5]")
                         .arg(chain, scaled, kind)
                         .arg(chained - 0.5)
                         .arg(mixed);
            chain = mixed;
            chained += part.duration;
        }
        if (!over)
            previous = part.transition;
        ++input;
    }
    QString last = chain;
    if (!inset.isEmpty()) {
        graph << QStringLiteral("[%1][%2]overlay=(W-w)/2:(H-h)/2[o]").arg(chain, inset);
        last = QStringLiteral("o");
    }
    graph << QStringLiteral("[%1]drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:text='%2':fontsize=h/12:"
                            "fontcolor=white:x=(w-tw)/2:y=(h-th)/2,trim=duration=%3")
                 .arg(last, kTitle)
                 .arg(draft.length - 0.1);
    arguments << "-filter_complex" << graph.join(QLatin1Char(';')) << "-an" << "-f" << "null" << "-";
    double perFrame = 0;
    for (auto _ : state) {
        const double before = processorSeconds(RUSAGE_CHILDREN);
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError(("ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString()).c_str());
            return;
        }
        perFrame = (processorSeconds(RUSAGE_CHILDREN) - before) * 1000 / ((draft.length - 0.1) * draft.fps);
    }
    state.counters["frame_ms"] = perFrame;
}

#endif

#ifdef QUORVEL_BENCH_CAMERA_TRANSITIONS
// Each offered transition between the two H.264 clips, its one-second window around the cut.
void playTransition(benchmark::State &state, const QString &transition)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    const CameraDraft draft = twoClips(transition);
    const double cut = draft.cuts.front();
    Page &shown = *page();
    shown.setDraft(draft, transition.toStdString());
    Played played;
    for (auto _ : state) {
        played = play(shown, draft.fps, 1, cut - 1.5, cut + 0.55, cut - 0.5, cut + 0.5);
    }
    state.counters["window_fps"] = played.windowFrames;
}

#endif

#ifdef QUORVEL_BENCH_CAMERA_EDIT
// ---- Editing ----------------------------------------------------------------------------------

// Places on the three-layer draft outside its transitions, far into the groups of pictures of
// every layer: each repetition shows one of them for the first time, nothing of it cached.
constexpr double kStillPlaces[] = {3.3, 10.6, 1.7, 7.6, 6.1};
// On the 4K draft, in the 4K clip's slot: 117 to 216 pictures past its key frame, the inset's
// 15 to 230 past its own.
constexpr double kFourKStillPlaces[] = {3.3, 0.9, 1.7, 4.2, 2.6};

// A draft of the edit program, the places its repetitions show in turn and its repetitions so far.
struct StillDraft {
    CameraDraft draft;
    std::string key;
    std::vector<double> places;
    int shown = 0, dragged = 0, rendered[2] = {};
};

StillDraft &stillDraft(bool fourKDraft)
{
    static StillDraft drafts[] = {
        {threeLayers(), "edit", std::vector<double>(std::begin(kStillPlaces), std::end(kStillPlaces))},
        {fourK(), "edit-4k", std::vector<double>(std::begin(kFourKStillPlaces), std::end(kFourKStillPlaces))}};
    return drafts[fourKDraft ? 1 : 0];
}

// The frame each frame layer of the canvas is to show now.
QStringList canvasFrames(Page &page)
{
    QStringList frames;
    for (const VideoFrameView *layer : page.view->findChildren<VideoFrameView *>())
        if (layer->isVisible())
            frames.append(layer->currentTaskIdentifier());
    return frames;
}

// Whether every frame layer of the canvas shows the frame it is to show (not a placeholder, a
// skim proxy or an older frame of its picture), each another than `before`.
bool canvasShowsNewFrames(Page &page, const QStringList &before)
{
    const QList<VideoFrameView *> layers = page.view->findChildren<VideoFrameView *>();
    int shown = 0;
    for (const VideoFrameView *layer : layers) {
        if (!layer->isVisible())
            continue;
        if (before.contains(layer->currentTaskIdentifier()) || layer->isLoading()
            || layer->displayedContent() != QStringLiteral("frame"))
            return false;
        ++shown;
    }
    return shown > 0;
}

// Milliseconds from `move` (the playhead put somewhere new) until the canvas shows its frames.
double untilShown(Page &page, const std::function<void()> &move)
{
    const QStringList before = canvasFrames(page);
    QElapsedTimer wall;
    wall.start();
    move();
    QEventLoop loop;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
        if (canvasShowsNewFrames(page, before) || wall.elapsed() > 30000)
            loop.quit();
    });
    watch.start(2);
    loop.exec();
    return wall.nsecsElapsed() / 1e6;
}

// The edit canvas shows the frame of a playhead put far into the groups of pictures, as a click
// on the ruler puts it: the milliseconds until every layer shows its frame.
void showStill(benchmark::State &state, StillDraft &still)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    Page &shown = *page();
    shown.setDraft(still.draft, still.key);
    double ms = 0;
    for (auto _ : state) {
        // Each repetition runs the function again: a place of its own.
        const double place = still.places[still.shown++ % still.places.size()];
        ms = untilShown(shown, [&] { shown.store.setPlayhead(place); });
        shown.settle();
    }
    state.counters["shown_ms"] = ms;
}

// The playhead dragged over two and a half seconds of the draft in as long, as the ruler drags it
// (scrubbing, a place a frame), and let go: the milliseconds from letting go until every layer
// shows the frame there.
void showDragged(benchmark::State &state, StillDraft &still)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    Page &shown = *page();
    shown.setDraft(still.draft, still.key);
    double ms = 0;
    for (auto _ : state) {
        const double end = still.places[(still.dragged++ + 2) % still.places.size()] + 0.2;
        shown.store.setPlayhead(end - 2.5);
        shown.settle();
        shown.store.interact([](EditorStore &store) { store.playback().setIsScrubbing(true); });
        for (double at = end - 2.5; at < end - 1e-6; at += 1.0 / 30) {
            shown.store.setPlayhead(at);
            Page::spin(33);
        }
        ms = untilShown(shown, [&] {
            shown.store.setPlayhead(end);
            shown.store.playback().setIsScrubbing(false);
            shown.store.playback().prewarmFramesAtPlayhead();
        });
        shown.settle();
    }
    state.counters["shown_ms"] = ms;
}

// ffmpeg's render of the same still from cold: each layer sought to its time, scaled to the
// canvas, the inset laid over and the title drawn, one frame.
void renderStillWithFFmpeg(benchmark::State &state, StillDraft &still, int offset)
{
    if (!footage().isComplete()) {
        state.SkipWithError("ffmpeg could not make the camera clips");
        return;
    }
    const CameraDraft &draft = still.draft;
    int &repetition = still.rendered[offset ? 1 : 0];
    for (auto _ : state) {
        const double place = still.places[(repetition++ + offset) % still.places.size()] + (offset ? 0.2 : 0);
        QStringList arguments{"-v", "error"};
        QStringList graph;
        int input = 0;
        for (const DraftClip &part : draft.clips) {
            if (place < part.start || place >= part.start + part.duration)
                continue;
            const bool over = part.track > 0;
            arguments << "-ss" << QString::number(part.sourceStart + place - part.start) << "-i" << footage()[part.clip];
            const QSize size = over ? QSize(int(kCanvas.width() * part.scale), int(kCanvas.height() * part.scale)) : kCanvas;
            graph << QStringLiteral("[%1:v]scale=%2:%3[v%1]").arg(input).arg(size.width()).arg(size.height());
            ++input;
        }
        graph << QStringLiteral("[v0][v1]overlay=(W-w)/2:(H-h)/2,drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf:"
                                "text='%1':fontsize=h/12:fontcolor=white:x=(w-tw)/2:y=(h-th)/2")
                     .arg(kTitle);
        arguments << "-filter_complex" << graph.join(QLatin1Char(';')) << "-frames:v" << "1" << "-an" << "-f" << "null" << "-";
        QElapsedTimer wall;
        wall.start();
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), arguments);
        if (!ffmpeg.waitForFinished(600000) || ffmpeg.exitCode() != 0) {
            state.SkipWithError(("ffmpeg failed: " + ffmpeg.readAllStandardError().toStdString()).c_str());
            return;
        }
        state.counters["shown_ms"] = wall.nsecsElapsed() / 1e6;
    }
}
#endif

void add(const std::string &name, std::function<void(benchmark::State &)> run)
{
    benchmark::RegisterBenchmark(name.c_str(), std::move(run))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(bench::repetitions);
}

#ifdef QUORVEL_BENCH_CAMERA_TRANSITIONS
QStringList offeredTransitions()
{
    QStringList names;
    using namespace InspectorOptions;
    for (const QList<TransitionOption> *options : {&standardTransitionOptions(), &furtherTransitionOptions()})
        for (const TransitionOption &option : *options)
            names.append(option.name);
    return names;
}

#endif

} // namespace

int main(int argc, char **argv)
{
    std::vector<bench::Ratio> ratios;
#ifdef QUORVEL_BENCH_CAMERA_TRANSITIONS
    for (const QString &name : offeredTransitions()) {
        const std::string benchmark = "BM_CanvasTransition/" + name.toStdString();
        add(benchmark, [name](benchmark::State &state) { playTransition(state, name); });
        ratios.push_back({"canvas at 964x542, camera clips: frames shown in the one-second window of " + name.toStdString(),
                          benchmark, {}, "window_fps", &bench::goals::playerTransitionShownRate});
    }
    // Each transition's figure stands alone, against no baseline: its repetitions run one after
    // another on the composition built for the first, so the program ends within its time.
    static char inOrder[] = "--benchmark_enable_random_interleaving=false";
    std::vector<char *> arguments{argv[0], inOrder};
    arguments.insert(arguments.end(), argv + 1, argv + argc);
    return bench::runOffscreenWidgetBenchmarks(int(arguments.size()), arguments.data(), ratios);
#elif defined(QUORVEL_BENCH_CAMERA_EDIT)
    for (const bool large : {false, true}) {
        StillDraft &still = stillDraft(large);
        const std::string suffix = large ? "/FourK" : "";
        const std::string put = "BM_EditCanvasStill" + suffix, anchor = "BM_FFmpegStill" + suffix;
        const std::string dragged = "BM_EditCanvasDragged" + suffix, draggedAnchor = "BM_FFmpegDraggedStill" + suffix;
        add(put, [&still](benchmark::State &state) { showStill(state, still); });
        add(anchor, [&still](benchmark::State &state) { renderStillWithFFmpeg(state, still, 0); });
        add(dragged, [&still](benchmark::State &state) { showDragged(state, still); });
        add(draggedAnchor, [&still](benchmark::State &state) { renderStillWithFFmpeg(state, still, 2); });
        const std::string draft = large ? "edit canvas at 964x542, a 4K H.264 camera clip under a 1080p50 HEVC Main10 inset and a title"
                                        : "edit canvas at 964x542, three camera layers (H.264 High, 2.7K HEVC Main10 inset) and a title";
        ratios.push_back({draft + ": a playhead put far into the groups of pictures, until every layer shows its frame, over ffmpeg's "
                                  "render of that frame",
                          put, anchor, "shown_ms", &bench::goals::editCanvasFrameAgainstFFmpeg});
        ratios.push_back({draft + ": a dragged playhead let go, until every layer shows its frame, over ffmpeg's render of that frame",
                          dragged, draggedAnchor, "shown_ms", &bench::goals::editCanvasFrameAgainstFFmpeg});
        ratios.push_back({draft + ": a playhead put far into the groups of pictures, until every layer shows its frame", put, {},
                          "shown_ms", nullptr});
        ratios.push_back({draft + ": a dragged playhead let go, until every layer shows its frame", dragged, {}, "shown_ms", nullptr});
    }
#else
    static const CameraDraft drafts[] = {threeLayers(), sixty(), fourK(), sixty422()};
    static const std::string names[] = {"ThreeLayers30p", "Sixty", "FourK", "Sixty422"};
    for (const CameraDraft &draft : drafts) {
        const std::string &name = names[&draft - drafts];
        const std::string play = "BM_CanvasCameraPlay/" + name;
        const std::string anchor = "BM_FFmpegCameraGraph/" + name;
        for (const auto &[suffix, rate] : {std::pair<std::string, float>{"", 1}, {"/2x", 2}, {"/4x", 4}})
            add(play + suffix, [&draft, name, rate = rate](benchmark::State &state) { playDraft(state, draft, name, rate); });
        add(anchor, [&draft](benchmark::State &state) { runFFmpegGraph(state, draft); });
        ratios.push_back({draft.label + ": Play to the first moving frame", play, {}, "first_moving_ms", &bench::goals::playStart});
        ratios.push_back({draft.label + ": frames shown a second", play, {}, "shown_fps",
                          draft.fps > 30 ? &bench::goals::playerShownRate60 : &bench::goals::playerShownRate});
        ratios.push_back({draft.label + ": the most frames from one frame shown to the next", play, {}, "still_frames",
                          &bench::goals::playerStill});
        ratios.push_back({draft.label + ": the longest a picture stood still", play, {}, "still_ms", nullptr});
        ratios.push_back({draft.label + ": how far the picture trailed the sound clock, in frames", play, {}, "behind_frames",
                          &bench::goals::playerFramesFromClock});
        ratios.push_back({draft.label + ": processor time per frame shown over ffmpeg's on the same graph", play, anchor, "frame_ms",
                          &bench::goals::playerCameraAgainstFFmpeg});
        for (const char *rate : {"2x", "4x"}) {
            const std::string fast = play + "/" + rate;
            ratios.push_back({draft.label + ", at " + rate + ": distinct frames shown a second", fast, {}, "shown_fps",
                              &bench::goals::playerFastShownRate});
            ratios.push_back({draft.label + ", at " + rate + ": how far the picture trailed the clock, in wall time", fast, {},
                              "behind_ms", &bench::goals::playerFastBehind});
            ratios.push_back({draft.label + ", at " + rate + ": the longest a picture stood still", fast, {}, "still_ms", nullptr});
            ratios.push_back({draft.label + ", at " + rate + ": the longest the picture of the layer that fills the frame stood still",
                              fast, {}, "frame_layer_still_ms", nullptr});
            if (LayerParts(draft).inset)
                ratios.push_back({draft.label + ", at " + rate + ": the longest the inset's picture stood still", fast, {},
                                  "inset_still_ms", nullptr});
        }
    }
    // Its clips from their starts: a first frame far into a group of pictures takes as long to
    // decode whenever Play is pressed (see the edit program for those).
    static const CameraDraft opened = fourK(0, 0);
    add("BM_CanvasCameraPlayAtOnce/FourK", [](benchmark::State &state) { playAtOnce(state, opened); });
    ratios.push_back({opened.label + ", its clips from their starts: Play pressed a tenth of a second after the project opens, to the "
                                     "first moving frame",
                      "BM_CanvasCameraPlayAtOnce/FourK", {}, "first_moving_ms", &bench::goals::playStart});
    add("BM_CanvasCameraPlayUnderLoad/ThreeLayers30p",
        [](benchmark::State &state) { playDraft(state, drafts[0], "ThreeLayers30p", 1, PlayOptions{true, 3.0}); });
    const std::string loaded = drafts[0].label + ", a two-second burst of load on its cores three seconds in";
    ratios.push_back({loaded + ": the longest a picture stood still", "BM_CanvasCameraPlayUnderLoad/ThreeLayers30p", {}, "still_ms",
                      &bench::goals::playerStillUnderLoad});
    ratios.push_back({loaded + ": how far the picture trailed the sound clock, in wall time", "BM_CanvasCameraPlayUnderLoad/ThreeLayers30p",
                      {}, "behind_ms", nullptr});
    ratios.push_back({loaded + ": frames shown a second", "BM_CanvasCameraPlayUnderLoad/ThreeLayers30p", {}, "shown_fps", nullptr});
#endif
    return bench::runOffscreenWidgetBenchmarks(argc, argv, ratios);
}
