/*
 * Turns a caption segment's optional fields into a CaptionSegment with defaults filled in and
 * alphas held to 0–1. Other segment types and blank text are turned away first; the font,
 * background and border fields then go through makeCaptionTextStyle, and the words, effects and
 * render groups are copied over, with ids and alignments as text. The word follower map stands
 * apart and works on a list of word indices alone.
 */
#include "Quorvel/editor/document/draft-document/CaptionSegmentPreparation.h"

#include "platform/foundation/UuidText.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>
#include <cmath>

namespace quorvel {

namespace {

// NaN is caught first because std::clamp would hand it back unchanged; 1.7 gives 1 and −0.2 gives
// 0.
double unitClamped(double value)
{
    return std::isnan(value) ? 0 : std::clamp(value, 0.0, 1.0);
}

QString alignmentText(CaptionRenderGroupAlignment alignment)
{
    switch (alignment) {
    case CaptionRenderGroupAlignment::left: return QStringLiteral("left");
    case CaptionRenderGroupAlignment::right: return QStringLiteral("right");
    case CaptionRenderGroupAlignment::center: break;
    }
    return QStringLiteral("center");
}

} // namespace

TextStyle makeCaptionTextStyle(const std::optional<QString> &fontName, std::optional<double> fontSize,
                               const std::optional<QString> &fontColorHex, std::optional<double> fontAlpha,
                               const std::optional<QString> &backgroundColorHex, std::optional<double> backgroundAlpha,
                               const std::optional<QString> &borderColorHex, std::optional<double> borderAlpha,
                               std::optional<double> borderWidth)
{
    TextStyle style;
    style.fontName = fontName;
    const double size = fontSize.value_or(54);
    // std::max would return a NaN size as it is, hence the separate test: NaN gives 54, 0.4 gives
    // 1.
    style.fontSize = std::isnan(size) ? 54 : std::max(size, 1.0);
    const QString fontColorText = fontColorHex.value_or(QStringLiteral("#FFFFFF"));
    style.fontColor = parseHexColor(fontColorText, 1);
    style.fontAlpha = fontAlpha ? unitClamped(*fontAlpha) : 1;
    style.borderWidth = borderWidth && *borderWidth > 0 ? *borderWidth : 0;
    style.borderAlpha = borderAlpha ? unitClamped(*borderAlpha) : 1;
    // A border that would not show keeps the style's default colour. A visible one without a
    // colour takes the font's: "#FF0000" text gets a red border.
    if (style.borderWidth > 0 && style.borderAlpha > 0)
        style.borderColor = parseHexColor(borderColorHex.value_or(fontColorText), 1);
    // Unlike the font and border alphas, a missing background alpha means 0, not 1. The negated
    // test also catches NaN, which <= 0 would let through.
    if (!backgroundAlpha || !(*backgroundAlpha > 0)) {
        style.backgroundAlpha = 0;
    } else {
        style.backgroundAlpha = std::min(*backgroundAlpha, 1.0);
        style.backgroundColor = parseHexColor(backgroundColorHex.value_or(QStringLiteral("#000000")), 1);
    }
    style.vertical = false;
    return style;
}

std::optional<CaptionSegment> makeCaptionSegment(const SegmentModel &segment)
{
    if (segment.type != AssetModelType::caption)
        return std::nullopt;
    const QString text = segment.text.value_or(QString());
    // Trimmed for the test only: the caption keeps its outer blanks.
    if (text.trimmed().isEmpty())
        return std::nullopt;
    std::optional<double> fontSize = 54;
    // NaN fails this comparison and goes on to makeCaptionTextStyle, which makes it 54.
    if (segment.fontSize)
        fontSize = *segment.fontSize <= 1 ? 1 : *segment.fontSize;
    CaptionSegment caption;
    caption.style = makeCaptionTextStyle(segment.fontName, fontSize, segment.fontColorHex, segment.fontAlpha,
                                         segment.backgroundColorHex, segment.backgroundAlpha, segment.borderColorHex,
                                         segment.borderAlpha, segment.borderWidth);
    caption.text = text;
    caption.transformX = segment.transform.transformX;
    caption.transformY = segment.transform.transformY;
    caption.alpha = unitClamped(segment.transform.alpha);
    if (segment.anchoredToSegmentID)
        caption.anchoredToSegmentID = uuidText(*segment.anchoredToSegmentID);
    if (segment.caption) {
        caption.words = segment.caption->words;
        caption.presets = segment.caption->effects;
        QList<CaptionRenderGroupModelDecodable> groups;
        for (const CaptionRenderGroupModel &group : segment.caption->renderGroups)
            groups.append({uuidText(group.id), group.startWordIndex, group.endWordIndex, alignmentText(group.alignment)});
        caption.renderGroups = groups;
    }
    return caption;
}

// Maps each word index to whether another entry comes after it in the list, by position and not by
// value: [4, 5, 7] gives true, true, false. insert replaces an earlier entry, so a repeated index
// keeps the answer of its last position: [3, 3] gives false for 3. A missing list gives an empty
// map.
QHash<qint64, bool> makeWordFollowerMap(const std::optional<QList<qint64>> &wordIndices)
{
    QHash<qint64, bool> followers;
    if (!wordIndices)
        return followers;
    for (qsizetype position = 0; position < wordIndices->size(); ++position)
        followers.insert(wordIndices->at(position), position + 1 < wordIndices->size());
    return followers;
}

} // namespace quorvel
