#pragma once

// The state one assembly of a draft's filter graph carries from segment to segment and the
// pieces of filter text its chains share, for the sources that assemble the graph.

#include "Quorvel/editor/services/export/VideoCompositionEngine.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <map>
#include <optional>
#include <set>
#include <utility>

namespace quorvel {

struct VideoCompositionEngine::AssemblyState {
    const QHash<QUuid, QString> *textIntermediates = nullptr;
    const QHash<QUuid, QString> *captionVideos = nullptr;
    int layerCounter = 0;
    int audioCounter = 0;
    std::map<QString, std::pair<int, SegmentModel>> lastVisualSegment;
    std::map<int, double> visibleDuration;
    std::set<int> createdBranches;
    std::set<int> consumedBranches;
    // Layers whose "[v<n>_xf]" a transition already took as its head; their tail needs a branch of its own.
    std::set<int> headTaken;
    // Where on its own clock a clip that took a transition starts to play its slot (the transition
    // showed its first seconds before its start) and how fast that clock then runs over the slot.
    struct PlayedClock {
        double from = 0;
        double rate = 1;
    };
    std::map<int, PlayedClock> playedClocks;
    // The lead by segment, for the stretches that cut the clip.
    QHash<QUuid, double> leads;
    // Where each layer's split chain sits in the picture parts, and its input label.
    std::map<int, std::pair<qsizetype, QString>> splitParts;
    QString currentBase = QStringLiteral("[bg]");
    QStringList videoParts{QStringLiteral("[0:v]null[bg]")};
    QStringList audioParts;
    QStringList streamLabels;
    int inputCounter = 1;
    QList<InputRecord> inputs;
    // Seeked clip inputs by their arguments, so that one range of a file is opened once.
    std::map<QString, int> sharedInputs;
    QSet<QString> filesKnownFromHeader;
    // The range of each file the clips of the run at hand read so far, so that a later clip of
    // the run whose range follows closely in the file reads on in the same pass.
    struct OpenRange {
        int index = 0;
        double seek = 0; // where the input starts reading the file, seconds
        double end = 0;  // where it stops, seconds of the file
        QString key;     // its arguments, as sharedInputs knows it
    };
    std::map<QString, OpenRange> runRanges;

    // Common values of the segment at hand.
    std::optional<FFmpegSegmentGeometryHandshake> handshake;
    QStringList fit;
    double trackVolume = 1;
};

struct VideoCompositionEngine::TransitionPlan {
    int previousLayer = 0;
    SegmentModel previous;
    QString name;
    double length = 0;
    QString xfade;
};

namespace FilterGraphAssembly {

// Below this, a time, speed or rate differs from another by no amount the graph could show.
inline constexpr double filterGraphTolerance = 0.000001;
// In frames: a time within this of a frame lies on it.
inline constexpr double frameGridTolerance = 0.001;

// A number as the graph writes it (formatNumberForYAML).
QString num(double value);
// Whether every value of the transform is a finite number.
bool finite(const SegmentTransformModel &t);
// Throws ExportError::unsupportedFeature for the segment, naming it and its track.
void refuse(const SegmentModel &segment, const QString &reason);
// The conversion of footage to BT.709 YUV in limited range, with the scaler's accurate rounding,
// without which swscale's change of matrix from YUV to YUV leaves saturated colours up to 4 levels
// off (a red of 250 as 246).
QString footageToBT709();
// A stream's clock started at `from` on its own clock and run `rate` times as fast. Its pictures
// before `from` stay, before 0: the one on screen at `from` starts before it where `from` lies
// between two pictures, and each reader of the stream (an overlay, fps rounding up) takes the
// last picture starting at or before its time.
QString clockFrom(double from, double rate);
// A layer's stream on the timeline's clock ended with its opacity fades, if it has any, and
// `label`.
QString withFades(const SegmentModel &segment, const QString &label, int layer, int fps);
// The first whole frame at or after a time: where an overlay enabled from that time first draws.
qint64 frameAt(double seconds, int fps);

} // namespace FilterGraphAssembly

} // namespace quorvel
