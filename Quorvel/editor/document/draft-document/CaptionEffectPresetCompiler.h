#pragma once

#include "shared/timeline-model/CaptionModels.h"
#include "shared/workspace/TextStyle.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// One caption effect preset ready to restyle the spoken word.
struct CompiledCaptionEffectPreset {
    QString preset;                       // the entry's name, trimmed, in the letter case written
    std::optional<QString> onChangeColor; // the entry's change colour as written
    // (style, word start, word end, time) → the restyled style; pure, callable from any thread.
    std::function<TextStyle(const TextStyle &, double, double, double)> styleFunction;
    int zIndex = 0;                            // applied in ascending order
    std::optional<double> maxScaleMultiplier; // enlarging presets make room for the word (1.35, say)
};

// Turns a caption's effect list into compiled presets, in list order; an entry with a blank name
// is left out. The preset catalogue lives with the captioning code; the renderer only draws.
// Throws (an error with a one-line description) for an entry that names no known preset or
// carries a change colour that does not parse: a caption is never drawn with half its effects.
class CaptionEffectPresetCompiler {
public:
    virtual ~CaptionEffectPresetCompiler() = default;
    virtual QList<CompiledCaptionEffectPreset> compile(const std::optional<QList<CaptionEffectPreset>> &presets) const = 0;
};

} // namespace quorvel
