#pragma once

#include "Quorvel/editor/document/canvas-geometry/GeometryHandshakes.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/document/draft-document/FFmpegCommandAssembly.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QSet>
#include <QRect>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// The state of one export of a draft through an FFmpeg filter graph: the segments in drawing
// order, the export's size, rate and length, the track settings and the asset probes. Built once
// per export, then used for one text pre-render and one graph assembly.
class VideoCompositionEngine {
public:
    using AssetResolver = std::function<std::optional<QString>(const std::optional<QUuid> &)>;
    // One title drawn alone at its place on a transparent frame of `frame` pixels, as the
    // frame-rendered export and the canvas draw it; safe to call from several threads at once.
    using TitlePainter = std::function<QImage(const SegmentModel &title, QSize frame)>;

    // One registered FFmpeg input and how many of its streams the registering chain reads.
    struct InputRecord {
        FFmpegInput input;
        int streamCount = 1;
    };

    // What the assembly returns: the picture graph ending in "[final_video]", the sound graph
    // ending in "[final_audio]" (none without sound) and the inputs in index order.
    struct FilterGraph {
        QString videoGraph;
        std::optional<QString> audioGraph;
        QList<FFmpegInput> inputs;
        // The clips that took a transition, with the seconds of their start it showed before
        // their place (half its length). Clips that play from their own start are absent.
        QHash<QUuid, double> leads;
        // The clips' files whose header told every fact FFmpeg's stream probe would find
        // (ExportMediaProbe::opensWithoutStreamProbe).
        QSet<QString> filesKnownFromHeader;
    };

    // Puts the segments into drawing order; a given duration lengthens the export but never cuts content.
    VideoCompositionEngine(QList<SegmentModel> segmentModels, const QList<AssetModel> &assets, int width, int height,
                           int fps, std::optional<double> durationSeconds, QHash<QString, double> trackZIndexes,
                           QHash<QString, double> trackVolumes, AssetResolver assetResolver);

    int width() const { return m_width; }
    int height() const { return m_height; }
    int fps() const { return m_fps; }
    double durationSeconds() const { return m_durationSeconds; }
    const std::optional<QList<SegmentModel>> &sortedSegmentModels() const { return m_sortedSegmentModels; }
    const AssetResolver &assetResolver() const { return m_assetResolver; }
    const QHash<QString, double> &trackZIndexes() const { return m_trackZIndexes; }
    const QHash<QString, double> &trackVolumes() const { return m_trackVolumes; }

    // Whether the file has a sound track: the asset's own flag when set, else a probe; cached per key.
    bool hasAudio(const QUuid &assetKey, const QString &path);
    // The displayed picture size (rotation applied): the asset's "width"/"height" metadata when
    // both are positive numbers, else a probe. Cached per key; none without a video track.
    std::optional<QSizeF> videoSize(const std::optional<QUuid> &assetKey, const QString &path);

    // Appends the input and returns its index (the counter before the call); the counter grows by one.
    static int appendInput(FFmpegInput input, int streamCount, int &inputCounter, QList<InputRecord> &inputs);

    // The files prerenderTextSegments draws the titles into, by segment id, named before any is
    // drawn: the run that reads them may start first.
    QHash<QUuid, QString> titleFiles(const QString &folder) const;
    // Draws every text segment with text and a positive duration with the title painter, cut to
    // its box, into "title_<ID>.png" in `folder`, as many at once as there are cores; the graph
    // then places each box where it lies on the canvas and holds it for the segment's time, so both
    // exports draw one title in one font, size, weight and place. Returns segment id → image path.
    // Every style is checked before any title is drawn. Throws ExportError (no painter, a style
    // that cannot be written safely); a title that cannot be drawn or written is logged with the
    // reason and left out of the result.
    QHash<QUuid, QString> prerenderTextSegments(const QString &folder);
    void setTitlePainter(TitlePainter painter) { m_titlePainter = std::move(painter); }

    // Whether the graph draws the transition of that name itself (with xfade); the editor's other
    // transitions are drawn by the frame-rendered export.
    static bool drawsTransition(const QString &name);

    // The whole filter graph of the draft. Throws ExportError::unsupportedFeature (effects the
    // FFmpeg path cannot draw, a segment that cannot be placed or timed), missingAsset and
    // unsupportedStep from the segment step.
    FilterGraph generateFilterGraph(const QHash<QUuid, QString> &textIntermediates,
                                    const QHash<QUuid, QString> &captionVideos);
    // The graph as it stands before the titles are drawn, from the files they will be drawn into:
    // its inputs and outputs are the whole graph's, its titles' places are not (a title is placed
    // by its box). Titles are not measured, so it waits for no font.
    FilterGraph sketchFilterGraph(const QHash<QUuid, QString> &titleFiles);

    // This engine over other segments (in drawing order already) for another length: one stretch
    // of a timeline rendered in stretches, with the probes and title boxes learnt so far.
    VideoCompositionEngine part(QList<SegmentModel> segments, double durationSeconds) const;

    // ---- Placement and fit (used by the segment step) ---------------------------------------
    SegmentGeometry exportGeometry(const SegmentModel &segment, double layerValue);
    std::optional<QSizeF> nativeContentSize(const SegmentModel &segment);
    // The fit mode's scale with crop or pad into the placement's rectangle; empty without one.
    // Throws ExportError::unsupportedFeature for a rectangle that is not finite or too large.
    static QStringList fitFilters(const SegmentModel &segment,
                                  const std::optional<FFmpegSegmentGeometryHandshake> &handshake);

private:
    struct AssemblyState;
    struct TransitionPlan;
    // Clips of one track that follow each other frame to frame, placed alike, with no transition
    // between them and nothing drawn over them in between, as runs of sorted positions (two or
    // more each): each run is one concatenated stream under one overlay, so that an output frame
    // costs what it shows rather than one overlay per clip.
    std::vector<std::vector<qsizetype>> concatenatedRuns();
    // What a clip's place and size in a run must match; none for a clip drawn on its own.
    std::optional<QString> concatenationKey(const SegmentModel &segment);
    void processVideoRun(const std::vector<qsizetype> &members, AssemblyState &state);
    // The segment's geometry, fit and track volume into the state, after its timing is checked.
    void placeSegment(const SegmentModel &segment, AssemblyState &state);
    void processSegment(const SegmentModel &segment, AssemblyState &state);
    // An input of a clip's file and where on its timestamps the clip's picture starts.
    struct VideoInput {
        int index = 0;
        // What setpts subtracts to put that start at 0 ("STARTPTS" for a file read from its start).
        QString clockStart = QStringLiteral("STARTPTS");
        // For a clip reading on in the pass of an earlier clip's range, the trim that drops what
        // comes before its own start; empty otherwise.
        QString fromInput;
    };
    // `readsOn`: the clip may read on in the pass of an earlier clip of its run (runRanges).
    VideoInput videoInput(const SegmentModel &opened, const SegmentModel &played, const QString &path, bool stickerVideo,
                          bool withSound, SegmentModel &soundSource, AssemblyState &state, bool readsOn = false);
    QStringList videoFilters(const SegmentModel &segment, bool stickerVideo, const QString &clockStart, const AssemblyState &state) const;
    void processVideo(const SegmentModel &segment, const QString &path, bool stickerVideo, AssemblyState &state);
    void processImage(const SegmentModel &segment, const QString &path, AssemblyState &state);
    void processText(const SegmentModel &segment, AssemblyState &state);
    void processCaption(const SegmentModel &segment, AssemblyState &state);
    void processStickerPlaceholder(const SegmentModel &segment, AssemblyState &state);
    void processAudio(const SegmentModel &segment, AssemblyState &state);
    std::optional<TransitionPlan> planTransition(const SegmentModel &incoming, bool checkCompatibility,
                                                 const AssemblyState &state) const;
    void appendTransitionChains(const TransitionPlan &plan, int layer, double start, bool video, AssemblyState &state) const;
    // The verbose lines of a transition found for the segment at `layer` (a video one's names the
    // segments it joins).
    static void logTransitionPlan(const TransitionPlan &plan, int layer, bool video);
    // The placement's centre rounded, else the transform's centre cut toward zero; refuses a
    // centre that is no pixel position.
    std::pair<qint64, qint64> overlayCentre(const SegmentModel &segment, const AssemblyState &state) const;
    // The overlay's x and y: the placement's expressions, else "<X>-w/2" and "<Y>-h/2".
    std::pair<QString, QString> overlayExpressions(const SegmentModel &segment, const AssemblyState &state) const;

    QList<SegmentModel> m_segmentModels;
    AssetResolver m_assetResolver;
    QHash<QUuid, AssetModel> m_assetsByKey;
    QHash<QString, double> m_trackZIndexes;
    QHash<QString, double> m_trackVolumes;
    QHash<QUuid, bool> m_assetAudioPresenceCache;
    QHash<QUuid, QSizeF> m_videoSizeCache;
    TitlePainter m_titlePainter;
    // Where each pre-rendered title's box lies on the canvas.
    QHash<QUuid, QRect> m_textBoxes;
    // Why each title the pre-render left out could not be drawn, for the graph that needs it.
    QHash<QUuid, std::exception_ptr> m_titleFailures;
    int m_width = 0;
    int m_height = 0;
    int m_fps = 0;
    double m_durationSeconds = 0;
    bool m_titlesUnmeasured = false; // while a sketch is made
    std::optional<QList<SegmentModel>> m_sortedSegmentModels;
};

// The appearance filters of a picture chain, in order: source crop, flips, size (the fit
// filters, else the transform scale), rotation, opacity, feature zoom.
QStringList appearanceFilters(const SegmentModel &segment, const QStringList &fitFilters);
// The size step (fit filters, else the transform scale) and the rotation step alone.
QStringList sizeAndRotationFilters(const SegmentModel &segment, const QStringList &fitFilters);
// The segment's opacity fades on its picture's stream, which runs on the timeline's clock: the
// stream put on the output's frames from the segment's first (held from its one picture for a
// `still`), then each frame's alpha times the level the fades give it at that frame's time, as the
// player and the frame-rendered export draw it. Empty without fades; `name` tells the filters of
// one segment from another's.
QString opacityFadeFilters(const SegmentModel &segment, int fps, const QString &name, bool still);

// A file's sound and displayed picture size, read from its header where the export knows it
// (MP4MediaFacts), else by FFmpeg's probe; a file that cannot be opened has neither.
namespace ExportMediaProbe {
bool hasAudioTrack(const QString &path);
// The channel count of the file's first sound stream; none without one.
std::optional<int> audioChannelCount(const QString &path);
// Shown size: rotation and sample aspect applied.
std::optional<QSizeF> displayedVideoSize(const QString &path);
// The width of one stored pixel over its height (4:3 for HDV's 1440 × 1080); 1 for square pixels
// or a file without a picture.
double pixelAspect(const QString &path);
// Whether the file has pictures that do not say they are BT.709 YUV (another matrix, or none);
// false for a file that cannot be read or has no picture.
bool hasOtherMatrixThanBT709(const QString &path);
// The length of the file's longest stream (else the container's), in seconds; none for a single
// picture or a file that cannot be read.
std::optional<double> playingLength(const QString &path);
// The longest one picture of the file's picture stream shows, in seconds; none where it says
// nothing of its rate or has no picture.
std::optional<double> frameSeconds(const QString &path);
// Whether the file's header gave every fact of its tracks and FFmpeg's clock of it starts at 0,
// so that FFmpeg, told these facts are in its header, opens it as its probe would have: the
// probe decodes the file's first pictures again for every input of it.
bool opensWithoutStreamProbe(const QString &path);
// For pictures that leave unsaid the colour their container gives them (an HEVC bitstream under
// a QuickTime colour atom), the filter that tags them with it, so FFmpeg's filters do not take
// them as BT.601; empty for every other file.
QString containerColourFilter(const QString &path);
// Reads the files ahead, several side by side, so that the questions above find them read: a
// draft of many clips waits for the slowest few instead of all of them one after another.
void probeAhead(const QStringList &paths);
} // namespace ExportMediaProbe

} // namespace quorvel
