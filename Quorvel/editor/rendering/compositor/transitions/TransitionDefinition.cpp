/*
 * Maps a transition type to the way it is played, and blends two pictures accordingly. Both blend
 * functions follow the same path: they limit the progress to 0…1, look up the type's definition,
 * and hand the pictures to its renderer if it has one. A type without a renderer is blended here,
 * either as a dip through black or as a plain weighted mix. Definitions are built lazily into a
 * process-wide table, so the first request for a type pays for creating its renderer and later
 * ones only copy the entry.
 */
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"

#include "Quorvel/editor/rendering/compositor/transitions/BlindsTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/BlurDissolveTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/BounceZoomTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/ClockWipeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/ColorFlashTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/transitions/DiamondWipeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/DisintegrateTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/FilmBurnTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/IrisTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/LumaFadeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/MorphTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/PageCurlTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/PixelateTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/PremultipliedPictures.h"
#include "Quorvel/editor/rendering/compositor/transitions/PushTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialRevealTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/RippleTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/SlideTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/SpinTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/SwirlTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/WhiteFlashTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/WipeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/ZoomBlurTransition.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace quorvel {

namespace {

using Type = TimelineTransitionType;
// Sizes the table below and bounds the range check in definition(). This holds only while morph
// has the highest value of the enumeration: a type numbered above it would be taken as out of
// range and play as a dissolve.
constexpr int transitionTypeCount = int(Type::morph) + 1;

// Builds the definition of a type drawn by a Renderer, passing args to its constructor. Both ramp
// flags start out false, so a type that takes over a segment's transform has to set its flag
// afterwards.
template <class Renderer, class... Args> TransitionDefinition rendered(Type type, Args... args)
{
    return {type, TransitionExecutionMode::ciPairwiseRenderer, std::make_shared<const Renderer>(args...), false, false};
}

TransitionDefinition makeDefinition(Type type)
{
    using Wipe = WipeTransition::Direction;
    using Slide = SlideTransition::Direction;
    using Push = PushTransition::Direction;
    // There is no default label, so a compiler can warn when a new enumerator lacks a case.
    switch (type) {
    case Type::dissolve:
    // The null renderer is what makes the blend functions fall through to their own black fade or
    // crossfade.
    case Type::blackFade: return {type, TransitionExecutionMode::legacyLayerRamps, nullptr, false, false};
    case Type::pullIn: {
        TransitionDefinition d = rendered<RadialRevealTransition>(type, RadialRevealTransition::Variant::pullIn);
        // The two pulls share one renderer class but differ in the ramp they own: pullIn takes the
        // incoming segment's, pullOut the outgoing one's.
        d.ownsIncomingTransformRamp = true;
        return d;
    }
    case Type::pullOut: {
        TransitionDefinition d = rendered<RadialRevealTransition>(type, RadialRevealTransition::Variant::pullOut);
        d.ownsOutgoingTransformRamp = true;
        return d;
    }
    // The direction is fixed when the renderer is constructed, so the four wipes hold four
    // separate renderers of one class; slides and pushes work alike.
    case Type::wipeLeft: return rendered<WipeTransition>(type, Wipe::left);
    case Type::wipeRight: return rendered<WipeTransition>(type, Wipe::right);
    case Type::wipeUp: return rendered<WipeTransition>(type, Wipe::up);
    case Type::wipeDown: return rendered<WipeTransition>(type, Wipe::down);
    case Type::slideLeft: return rendered<SlideTransition>(type, Slide::left);
    case Type::slideRight: return rendered<SlideTransition>(type, Slide::right);
    case Type::slideUp: return rendered<SlideTransition>(type, Slide::up);
    case Type::slideDown: return rendered<SlideTransition>(type, Slide::down);
    case Type::irisOpen: return rendered<IrisTransition>(type, IrisTransition::Variant::open);
    case Type::irisClose: return rendered<IrisTransition>(type, IrisTransition::Variant::close);
    case Type::zoomBlur: return rendered<ZoomBlurTransition>(type);
    case Type::glitch: return rendered<GlitchTransition>(type);
    case Type::whiteFlash: return rendered<WhiteFlashTransition>(type);
    case Type::pushLeft: return rendered<PushTransition>(type, Push::left);
    case Type::pushRight: return rendered<PushTransition>(type, Push::right);
    case Type::pushUp: return rendered<PushTransition>(type, Push::up);
    case Type::pushDown: return rendered<PushTransition>(type, Push::down);
    case Type::blurDissolve: return rendered<BlurDissolveTransition>(type);
    case Type::pixelate: return rendered<PixelateTransition>(type);
    case Type::spin: return rendered<SpinTransition>(type);
    case Type::ripple: return rendered<RippleTransition>(type);
    case Type::pageCurl: return rendered<PageCurlTransition>(type);
    case Type::swirl: return rendered<SwirlTransition>(type);
    case Type::diamondWipe: return rendered<DiamondWipeTransition>(type);
    case Type::clockWipe: return rendered<ClockWipeTransition>(type);
    case Type::blinds: return rendered<BlindsTransition>(type);
    case Type::lumaFade: return rendered<LumaFadeTransition>(type);
    case Type::filmBurn: return rendered<FilmBurnTransition>(type);
    case Type::bounceZoom: return rendered<BounceZoomTransition>(type);
    case Type::colorFlash: return rendered<ColorFlashTransition>(type);
    case Type::disintegrate: return rendered<DisintegrateTransition>(type);
    case Type::morph: return rendered<MorphTransition>(type);
    }
    // Reached only by a value that no case names. The requested type is kept in the result, and
    // with no renderer it blends as a crossfade.
    return {type, TransitionExecutionMode::legacyLayerRamps, nullptr, false, false};
}

// One definition per type, each made on its first request.
const TransitionDefinition &sharedDefinition(Type type)
{
    // One flag per type, so threads asking for different types do not wait for each other's
    // construction.
    static std::array<std::once_flag, transitionTypeCount> once;
    static std::array<std::optional<TransitionDefinition>, transitionTypeCount> definitions;
    const auto index = size_t(type);
    // The index is not checked here; the caller must have done so. If makeDefinition() throws, the
    // flag stays unset and the next request tries again. Once filled, an entry is not written
    // again, which keeps the returned reference valid and readable without a lock.
    std::call_once(once[index], [&] { definitions[index] = makeDefinition(type); });
    return *definitions[index];
}

} // namespace

TransitionDefinition TransitionDefinition::definition(TimelineTransitionType type)
{
    const int index = int(type);
    // The check must come before sharedDefinition(), which indexes its arrays directly. The
    // definition returned here carries the type dissolve, not the value passed in.
    if (index < 0 || index >= transitionTypeCount) // a value no case names plays as a dissolve
        return makeDefinition(Type::dissolve);
    return sharedDefinition(type);
}

CIImage blendTransition(const CIImage &outgoing, const CIImage &incoming, TimelineTransitionType type, double progress,
                        const QRectF &rect)
{
    const double p = std::clamp(progress, 0.0, 1.0);
    const TransitionDefinition definition = TransitionDefinition::definition(type);
    // Whatever a renderer draws outside rect is cut off.
    if (definition.ciRenderer)
        return definition.ciRenderer->render(outgoing, incoming, p, rect).cropped(rect);
    if (type == Type::blackFade) {
        // At p = 0.25 the outgoing picture has opacity 0.5, and at 0.75 the incoming one has. At
        // exactly 0.5 the second branch runs with opacity 0, which leaves plain black.
        const CIImage top = p < 0.5 ? imageWithOpacity(outgoing, 1 - 2 * p) : imageWithOpacity(incoming, 2 * p - 1);
        return coreimage::over(top, coreimage::colorImage(0, 0, 0, 1, rect), rect);
    }
    return crossfade(outgoing, incoming, p, rect);
}

std::optional<QImage> blendTransitionPremultiplied(const QImage &outgoing, const QImage &incoming,
                                                   TimelineTransitionType type, double progress)
{
    // A null incoming picture needs no test of its own: its size is 0 × 0, which cannot equal that
    // of an outgoing picture that is not null.
    if (outgoing.isNull() || outgoing.size() != incoming.size())
        return std::nullopt;
    const double p = coreimage::clampedProgress(progress);
    const TransitionDefinition definition = TransitionDefinition::definition(type);
    if (definition.ciRenderer)
        return definition.ciRenderer->renderPremultiplied(outgoing, incoming, p);
    // Same halves and weights as in blendTransition(), with each opacity turned into an integer
    // weight by weightOf(); keep the two in step.
    if (type == Type::blackFade)
        return p < 0.5 ? premultiplied::overBlack(outgoing, premultiplied::weightOf(1 - 2 * p))
                       : premultiplied::overBlack(incoming, premultiplied::weightOf(2 * p - 1));
    return premultiplied::mixed(outgoing, incoming, premultiplied::weightOf(p));
}

} // namespace quorvel
