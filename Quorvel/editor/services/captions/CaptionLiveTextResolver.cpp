/*
 * Works out what a caption clip shows at one timeline time, as a snapshot ready to draw. resolve
 * makes the time relative to the clip, finds the caption window there and fills the snapshot from
 * that window, the caption's word list and the style baseStyle reads from the clip's own fields. A
 * colour, alignment name or effect list that cannot be used is replaced by a fallback and does not
 * cost the snapshot.
 */
#include "Quorvel/editor/services/captions/CaptionLiveTextResolver.h"

#include "Quorvel/editor/document/canvas-geometry/CaptionRenderWindow.h"
#include "Quorvel/editor/services/captions/CaptionEffectPresets.h"
#include "shared/process/LoggingService.h"
#include "shared/timeline-model/SegmentModel.h"

#include <algorithm>

namespace quorvel::CaptionLiveTextResolver {

namespace {

constexpr double windowTolerance = 0.01;

// Case is ignored, so "LEFT" gives left; an unset or unknown name gives center.
SegmentTextAlignment alignmentOf(const std::optional<QString> &alignment)
{
    const QString name = alignment.value_or(QString()).toLower();
    if (name == QStringLiteral("left"))
        return SegmentTextAlignment::left;
    if (name == QStringLiteral("right"))
        return SegmentTextAlignment::right;
    return SegmentTextAlignment::center;
}

QList<CompiledCaptionEffectPreset> compiledEffects(const CaptionTranscriptModel &caption)
{
    try {
        // The list compiles as a whole, so one entry that throws costs the caption its other
        // effects too.
        return CaptionEffectPresets::compileList(caption.effects);
    } catch (const CaptionEffectPresetError &) {
        return {};
    }
}

} // namespace

std::optional<RGBAColor> color(const QString &hex, double alpha)
{
    try {
        return parseHexColor(hex, alpha);
    } catch (const RGBAColorError &error) {
        LoggingService::write(LoggingService::LogLevel::warn, QStringLiteral("Captions"),
                              QStringLiteral("Failed to parse RGBAColor from hex '%1': %2").arg(hex, error.description()));
    }
    return std::nullopt;
}

TextStyle baseStyle(const SegmentModel &segment)
{
    TextStyle style;
    style.fontName = segment.fontName;
    // A set size is raised to at least 1, so 0 gives 1 and not the 54 of an unset size.
    style.fontSize = segment.fontSize ? std::max(*segment.fontSize, 1.0) : 54;
    style.fontColor = color(segment.effectiveFontColorHex(), 1).value_or(RGBAColor{1, 1, 1, 1});
    style.fontAlpha = 1;
    style.borderWidth = segment.borderWidth && *segment.borderWidth > 0 ? *segment.borderWidth : 0;
    style.borderAlpha = std::clamp(segment.borderAlpha.value_or(1), 0.0, 1.0);
    // The hex is parsed only when the border shows, so a hidden border with a bad colour logs no
    // warning. A visible one with a bad colour takes the font colour.
    if (style.borderWidth > 0 && style.borderAlpha > 0)
        style.borderColor = color(segment.effectiveBorderColorHex(), 1).value_or(style.fontColor);
    // Parsed as opaque; the transparency travels separately in backgroundAlpha.
    style.backgroundColor = color(segment.effectiveBackgroundColorHex(), 1);
    style.backgroundAlpha = std::clamp(segment.backgroundAlpha.value_or(0), 0.0, 1.0);
    style.vertical = false;
    return style;
}

std::optional<CaptionLiveTextSnapshot> resolve(const SegmentModel &segment, double time)
{
    if (!segment.caption)
        return std::nullopt;
    const CaptionTranscriptModel &caption = *segment.caption;
    if (caption.renderGroups.isEmpty() && caption.effects.isEmpty())
        return std::nullopt;
    const double relativeTime = time - segment.targetStart;
    // Both ends count: a clip at 10 s lasting 4 s resolves from 10 up to and including 14.
    if (relativeTime < 0 || relativeTime > segment.duration)
        return std::nullopt;
    const TextStyle style = baseStyle(segment);
    const std::optional<CaptionRenderWindow> window =
        activeCaptionWindow(segment, relativeTime, segment.duration, windowTolerance);
    if (!window)
        return std::nullopt;

    CaptionLiveTextSnapshot snapshot;
    const qsizetype wordCount = caption.words.size();
    for (qsizetype index : window->wordIndices) {
        // An index outside the word list is skipped in both lists, which keeps them parallel:
        // entry i of one belongs to entry i of the other.
        if (index < 0 || index >= wordCount)
            continue;
        snapshot.visibleWords.append(caption.words[index]);
        snapshot.visibleWordOriginalIndices.append(index);
    }
    // This goes over the whole word list, so the set can hold words outside the window. Both ends
    // of a word count: at 1.5, a word ending at 1.5 and one starting at 1.5 are both highlighted.
    for (qsizetype index = 0; index < wordCount; ++index) {
        const CaptionWordModel &word = caption.words[index];
        if (word.start <= relativeTime && relativeTime <= word.end)
            snapshot.highlightedWordOffsets.insert(index);
    }
    snapshot.compiledPresets = compiledEffects(caption);
    snapshot.activeWordIndex = captionWordIndex(segment, relativeTime);
    // The window's text wins, then the caption's full text, then the clip's own text, which may be
    // unset.
    if (!window->text.isEmpty())
        snapshot.text = window->text;
    else if (const QString full = caption.fullText(); !full.isEmpty())
        snapshot.text = full;
    else
        snapshot.text = segment.text.value_or(QString());
    snapshot.textAlignment = alignmentOf(window->alignment);
    snapshot.fontName = style.fontName;
    snapshot.fontSize = style.fontSize;
    snapshot.fontColor = style.fontColor;
    snapshot.fontAlpha = style.fontAlpha;
    snapshot.backgroundColor = style.backgroundColor;
    snapshot.backgroundAlpha = style.backgroundAlpha;
    snapshot.baseStyle = style;
    snapshot.relativeTime = relativeTime;
    return snapshot;
}

} // namespace quorvel::CaptionLiveTextResolver
