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
    QString name;
    std::optional<QString> color;
    int order = 0;                      // applied in ascending order
    std::optional<double> scaleFactor;  // enlarging presets make room for the word (1.35, say)
    // (word start, word end, current time, style) → the restyled style.
    std::function<TextStyle(double, double, double, const TextStyle &)> transform;
};

// Turns a caption's effect list into compiled presets, in list order, leaving out entries that do
// not compile. The preset catalogue lives with the captioning code; the renderer only draws.
class CaptionEffectPresetCompiler {
public:
    virtual ~CaptionEffectPresetCompiler() = default;
    virtual QList<CompiledCaptionEffectPreset> compile(const std::optional<QList<CaptionEffectPreset>> &presets) const = 0;
};

} // namespace quorvel
