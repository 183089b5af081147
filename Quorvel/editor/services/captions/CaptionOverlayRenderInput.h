#pragma once

#include "Quorvel/editor/document/draft-document/CaptionVideoRenderer.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

struct SegmentModel;

// The renderer's input for one caption overlay, made from a caption segment and its caption
// model. Its style is the overlay's own, not the live text's: the font size is taken as stored
// (54 when unset, no lower bound), a background is drawn only for a positive background alpha,
// black when unset and with that alpha unclamped, and the text is the segment's own text before
// the caption's words. Nothing fails; an unreadable colour falls back after a warning.
namespace CaptionOverlayRenderInput {

// The caption's render groups in stored order, else its words' default groups; none without
// either. Ids as UUID text, alignments by name.
std::optional<QList<CaptionRenderGroupModelDecodable>> renderGroupsForRendering(const QList<CaptionRenderGroupModel> &groups,
                                                                                const QList<CaptionWordModel> &words);
TextStyle renderTextStyle(const SegmentModel &segment);
// The colour of the hex text at `alpha`; without a text, or after the warning "Failed to parse
// RGBAColor from hex '<hex>': <error>" (category "Captions") for one that does not parse, the
// fallback's red, green and blue at `alpha`.
RGBAColor color(const std::optional<QString> &hex, double alpha, const RGBAColor &fallback);
CaptionSegment makeRenderSegment(const SegmentModel &segment, const CaptionTranscriptModel &caption,
                                 const std::optional<QList<CaptionWordModel>> &words,
                                 const std::optional<QList<CaptionRenderGroupModelDecodable>> &renderGroups,
                                 const QList<CaptionEffectPreset> &presets);

} // namespace CaptionOverlayRenderInput

} // namespace quorvel
