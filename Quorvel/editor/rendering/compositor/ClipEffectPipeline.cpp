/*
 * Picks the clip effects that are active at a given time and draws them over an image one after
 * another. activeEffects filters and orders the list, and render passes the image through each
 * effect's renderer, taken from the table in definition, so that every output is the next one's
 * source. applying wraps render for a QImage by converting it to a CIImage and back. The renderer
 * table is the only shared state; it is filled once and then only read.
 */
#include "Quorvel/editor/rendering/compositor/ClipEffectPipeline.h"

#include "Quorvel/editor/rendering/compositor/ClipEffectRenderers.h"

#include <algorithm>
#include <cmath>
#include <mutex>

namespace quorvel {

namespace {

constexpr double clipEffectEpsilon = 0.0001;

// A NaN duration or strength fails these comparisons and counts as invisible.
bool couldBeVisible(const ClipEffectModel &effect)
{
    return effect.duration > clipEffectEpsilon && effect.strength() > clipEffectEpsilon;
}

// NaN would break the strict ordering std::sort relies on, so it sorts as 0, the start that
// activeEffects gives it too.
double sortStart(const ClipEffectModel &effect) { return std::isnan(effect.startTime) ? 0.0 : effect.startTime; }

} // namespace

const ClipEffectDefinition &ClipEffectDefinition::definition(ClipEffectType type)
{
    static std::once_flag once;
    static std::vector<ClipEffectDefinition> definitions;
    std::call_once(once, [] {
        definitions = {{ClipEffectType::pulse, std::make_shared<const PulseEffect>()},
                       {ClipEffectType::glitchBurst, std::make_shared<const GlitchBurstEffect>()},
                       {ClipEffectType::shake, std::make_shared<const ShakeEffect>()},
                       {ClipEffectType::zoomPunch, std::make_shared<const ZoomPunchEffect>()},
                       {ClipEffectType::flash, std::make_shared<const FlashEffect>()}};
    });
    const auto it = std::find_if(definitions.begin(), definitions.end(),
                                 [type](const ClipEffectDefinition &d) { return d.type == type; });
    // A type without an entry falls back to the first one, pulse. The reference stays valid
    // because the table never changes after it is filled.
    return it != definitions.end() ? *it : definitions.front();
}

std::vector<ClipEffectPipeline::ActiveEffect> ClipEffectPipeline::activeEffects(const QList<ClipEffectModel> &effects,
                                                                               double time)
{
    std::vector<ActiveEffect> active;
    for (int i = 0; i < effects.size(); ++i) {
        const ClipEffectModel &effect = effects[i];
        if (!couldBeVisible(effect))
            continue;
        // Negative and NaN starts act as 0, and the window keeps its full length: start -1 with
        // duration 2 is active from 0 to 2. Sorting still uses the stored -1, so such an effect is
        // drawn before one that starts at 0.
        const double start = effect.startTime > 0 ? effect.startTime : 0;
        const double length = effect.duration > 0 ? effect.duration : 0;
        if (start <= time && time <= start + length)
            active.push_back({i, effect, std::max(time - start, 0.0)});
    }
    // A strict order first (start, then index), then each run of near-equal starts by index.
    std::sort(active.begin(), active.end(), [](const ActiveEffect &a, const ActiveEffect &b) {
        const double sa = sortStart(a.model), sb = sortStart(b.model);
        return sa != sb ? sa < sb : a.originalIndex < b.originalIndex;
    });
    // Since the list is sorted by start, comparing neighbours is enough to find a run. Starts of
    // 0.00016, 0 and 0.00008 at indices 0, 1, 2 sort to 1, 2, 0, form one run and are drawn as 0,
    // 1, 2.
    for (size_t runStart = 0; runStart < active.size();) {
        size_t runEnd = runStart + 1;
        while (runEnd < active.size()
               && sortStart(active[runEnd].model) - sortStart(active[runEnd - 1].model) <= clipEffectEpsilon)
            ++runEnd;
        std::sort(active.begin() + std::ptrdiff_t(runStart), active.begin() + std::ptrdiff_t(runEnd),
                  [](const ActiveEffect &a, const ActiveEffect &b) { return a.originalIndex < b.originalIndex; });
        runStart = runEnd;
    }
    return active;
}

CIImage ClipEffectPipeline::render(const QList<ClipEffectModel> &effects, const CIImage &image,
                                   const std::optional<QRectF> &cropRect, double time)
{
    const std::vector<ActiveEffect> active = activeEffects(effects, time);
    if (active.empty())
        return image;
    const QRectF rect = cropRect.value_or(image.extentF());
    CIImage current = image;
    for (const ActiveEffect &effect : active) {
        // The floor keeps the division for progress away from zero; 0.2 s into a 0.5 s effect
        // gives 0.4.
        const double duration = std::max(effect.model.duration, clipEffectEpsilon);
        const ClipEffectRenderRequest request{current,
                                              effect.model.id,
                                              std::clamp(effect.localTime / duration, 0.0, 1.0),
                                              effect.localTime,
                                              duration,
                                              rect,
                                              effect.model.parameters};
        // Cropping at each step keeps pixels that an effect pushes outside the rectangle out of
        // the next effect's source.
        current = ClipEffectDefinition::definition(effect.model.type).ciRenderer->render(request).cropped(rect);
    }
    return current;
}

QImage ClipEffectPipeline::applying(const QImage &image, const QList<ClipEffectModel> &effects, double time)
{
    // This check ignores the time, so a list with a visible effect goes through the conversion
    // even when none is active now.
    if (std::none_of(effects.begin(), effects.end(), couldBeVisible) || image.isNull())
        return image;
    const CIImage source = CIImage::fromQImage(image);
    const QRectF rect(0, 0, image.width(), image.height());
    QImage out = render(effects, source, rect, time).toQImage(rect);
    if (out.isNull())
        return image;
    // The rectangle is in pixels, so the ratio is put back separately to keep the image's logical
    // size.
    out.setDevicePixelRatio(image.devicePixelRatio());
    return out;
}

} // namespace quorvel
