#pragma once

#include "Quorvel/editor/services/fcpxml-export/FCPXMLSemanticPlan.h"

#include <QString>

#include <optional>

namespace quorvel {

struct SegmentModel;

// The operations of the semantic plan (its record is FCPXMLSemanticPlan): the conversions the
// planning steps share.
namespace FCPXMLSemanticPlanning {

// round(fps × seconds), halves away from zero; a positive time is at least one frame. No value
// when the product is not finite or leaves the 64-bit range.
std::optional<qint64> frames(double seconds, qint64 fps);

// The number text of the document: no decimals within 0.000001 of an integer, else six decimals
// without trailing zeros ("2", "1.5", "0.123457", "-0").
QString formatNumber(double value);

// The time half a transition before a cut: end − duration / 2 frames, exact to half a frame
// ("45/25s", "91/50s"); "0s" at or before the start. No value when 2 × end overflows.
std::optional<QString> centredTimeString(qint64 endFrames, qint64 durationFrames, qint64 fps);

// The text a caption segment shows: its own text when not blank, else its caption's words.
QString captionText(const SegmentModel &segment);

// Resource order: by the signed number after the first character ("r"), ids without one last, ties
// by plain text.
bool resourceIDLess(const QString &a, const QString &b);

} // namespace FCPXMLSemanticPlanning

} // namespace quorvel
