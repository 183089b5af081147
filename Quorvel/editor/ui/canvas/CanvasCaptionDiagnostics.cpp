/*
 * Builds debug text about a caption segment on the canvas and returns it, leaving the output to
 * the caller. One function reports the layer, in a short or a full form that both end with the
 * word and effect counts; the other reports the colours.
 */
#include "Quorvel/editor/ui/canvas/CanvasCaptionDiagnostics.h"

#include "Quorvel/editor/services/captions/CaptionLiveTextResolver.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>

namespace quorvel::CanvasCaptionDiagnostics {

namespace {

// A segment without a caption still reports words=0 effects=0, so the fields are present in both
// forms of the layer line.
QString counts(const SegmentModel &segment)
{
    const qsizetype words = segment.caption ? segment.caption->words.size() : 0;
    const qsizetype effects = segment.caption ? segment.caption->effects.size() : 0;
    return QStringLiteral("words=") + QString::number(words) + QStringLiteral(" effects=") + QString::number(effects);
}

} // namespace

// `renderable` is the caller's verdict and is not checked against the segment. Only the full form
// uses `transform`; its text length comes from the caption, else from the segment's plain text,
// else from an empty string.
QString layerLine(const SegmentModel &segment, const SegmentTransformModel &transform, double playhead, bool renderable)
{
    const QString id = segment.id.toString(QUuid::WithoutBraces).toUpper();
    // A negative duration counts as zero for the range, which therefore never ends before it
    // starts: start 2 and duration -1 give [2.000s, 2.000s], while the full form's duration field
    // still prints -1.000s.
    const double end = segment.targetStart + std::max(segment.duration, 0.0);
    if (!renderable) {
        return QStringLiteral("[CanvasView] captionLayer rendering static text for segment ") + id
               + QStringLiteral("\n  playhead: ") + formatFixed(playhead, 3) + QStringLiteral("s within [")
               + formatFixed(segment.targetStart, 3) + QStringLiteral("s, ") + formatFixed(end, 3) + QStringLiteral("s]\n  ")
               + counts(segment);
    }
    // Characters as a reader counts them: an emoji or an accented letter is one.
    const qsizetype textLength =
        Text::graphemeCount(segment.caption ? segment.caption->fullText() : segment.text.value_or(QString()));
    return QStringLiteral("[CanvasView] captionLayer rendering video for segment ") + id
           + QStringLiteral("\n  playhead: ") + formatFixed(playhead, 3) + QStringLiteral("s\n  targetRange: [")
           + formatFixed(segment.targetStart, 3) + QStringLiteral("s, ") + formatFixed(end, 3) + QStringLiteral("s]\n  duration: ")
           + formatFixed(segment.duration, 3) + QStringLiteral("s\n  transform: (x: ") + formatFixed(transform.transformX, 4)
           + QStringLiteral(", y: ") + formatFixed(transform.transformY, 4) + QStringLiteral(", scale: ")
           + formatFixed(transform.scaleX, 3) + QStringLiteral("x") + formatFixed(transform.scaleY, 3)
           + QStringLiteral(", rotation: ") + formatFixed(transform.rotation, 2) + QStringLiteral("°, alpha: ")
           + formatFixed(transform.alpha, 3) + QStringLiteral(")\n  captionMetadata: textLength=")
           + QString::number(textLength) + QLatin1Char(' ') + counts(segment);
}

// Font alpha and transform alpha are printed apart, not multiplied, so a faint caption can be
// traced to the one that causes it.
QString colourLine(const CaptionLiveTextSnapshot &snapshot, const SegmentTransformModel &transform)
{
    return QStringLiteral("[CaptionDebug] fontColor RGB: (") + formatDouble(snapshot.fontColor.red) + QStringLiteral(", ")
           + formatDouble(snapshot.fontColor.green) + QStringLiteral(", ") + formatDouble(snapshot.fontColor.blue)
           + QStringLiteral("), fontAlpha: ") + formatDouble(snapshot.fontAlpha) + QStringLiteral(", transform.alpha: ")
           + formatDouble(transform.alpha);
}

} // namespace quorvel::CanvasCaptionDiagnostics
