#pragma once

#include "Quorvel/editor/document/draft-document/CaptionVideoRenderer.h"
#include "shared/workspace/TextStyle.h"

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct SegmentModel;

// The caption the renderer draws for a caption segment: none for another type or a text that is
// blank after trimming. Throws RGBAColorError for the first colour text it needs and cannot read.
std::optional<CaptionSegment> makeCaptionSegment(const SegmentModel &segment);

// A caption's resolved text style: size 54 and white when absent, alphas clamped to 0…1, a border
// only with a positive width and alpha, a background only with a positive alpha. Colours are read
// font first, then border, then background; one that is not needed is never read.
TextStyle makeCaptionTextStyle(const std::optional<QString> &fontName, std::optional<double> fontSize,
                               const std::optional<QString> &fontColorHex, std::optional<double> fontAlpha,
                               const std::optional<QString> &backgroundColorHex, std::optional<double> backgroundAlpha,
                               const std::optional<QString> &borderColorHex, std::optional<double> borderAlpha,
                               std::optional<double> borderWidth);

// For visible word indices in order: true where another index follows, false for the last; a
// repeated index keeps the value of its last occurrence.
QHash<qint64, bool> makeWordFollowerMap(const std::optional<QList<qint64>> &wordIndices);

} // namespace quorvel
