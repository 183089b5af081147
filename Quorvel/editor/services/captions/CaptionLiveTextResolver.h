#pragma once

#include "Quorvel/editor/document/draft-document/CaptionEffectPresetCompiler.h"
#include "shared/timeline-model/CaptionModels.h"
#include "shared/timeline-model/SegmentTextAlignment.h"
#include "shared/workspace/TextStyle.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace quorvel {

struct SegmentModel;

// What the editing canvas draws of a caption segment at one time: the words of the window on
// screen, which words are spoken, the one active word the effect presets restyle, and the style.
// Word indices are into the caption's whole word list; times are seconds from the segment's start.
struct CaptionLiveTextSnapshot {
    QString text;
    SegmentTextAlignment textAlignment = SegmentTextAlignment::center;
    std::optional<QString> fontName;
    double fontSize = 0;
    RGBAColor fontColor;
    double fontAlpha = 1;
    std::optional<RGBAColor> backgroundColor;
    double backgroundAlpha = 0;
    QList<CaptionWordModel> visibleWords;
    QSet<qsizetype> highlightedWordOffsets;
    QList<qsizetype> visibleWordOriginalIndices;
    TextStyle baseStyle;
    std::optional<qsizetype> activeWordIndex;
    double relativeTime = 0;
    QList<CompiledCaptionEffectPreset> compiledPresets;
};

// Answers, for the canvas's live caption text, what a caption segment shows at a timeline time.
// Stateless and pure but for the warning of a colour that does not parse; callable on any thread.
namespace CaptionLiveTextResolver {

// None for a segment without a caption model, a caption with neither render groups nor effect
// entries, a time outside the segment, or a time in no caption window (0.01 s of tolerance). A
// caption whose effects do not compile is shown without them (the compiler has logged why).
std::optional<CaptionLiveTextSnapshot> resolve(const SegmentModel &segment, double time);

// The caption's live style: font size above 1 (54 when unset), the font colour (white when unset
// or unreadable), always opaque, a border colour only for a visible border, the background colour
// (black when unset, none when unreadable) and its alpha clamped to 0…1 (0 when unset).
TextStyle baseStyle(const SegmentModel &segment);

// The colour of a hex text, or none after the warning "Failed to parse RGBAColor from hex '<hex>':
// <error>" in category "Captions".
std::optional<RGBAColor> color(const QString &hex, double alpha);

} // namespace CaptionLiveTextResolver

} // namespace quorvel
