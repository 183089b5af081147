/*
 * Maps each transition type to how it is played and blends two frames accordingly. A type's
 * definition is made once, kept for the life of the program and copied out, so calls on any thread
 * share one renderer per type. Blending asks for the definition, uses its renderer when there is
 * one, and otherwise draws a black fade or a crossfade itself.
 */
#include "Quorvel/editor/rendering/compositor/TransitionDefinition.h"

#include "Quorvel/editor/rendering/compositor/BlindsTransition.h"
#include "Quorvel/editor/rendering/compositor/BlurDissolveTransition.h"
#include "Quorvel/editor/rendering/compositor/BounceZoomTransition.h"
#include "Quorvel/editor/rendering/compositor/ClockWipeTransition.h"
#include "Quorvel/editor/rendering/compositor/ColorFlashTransition.h"
#include "Quorvel/editor/rendering/compositor/CoreImageSteps.h"
#include "Quorvel/editor/rendering/compositor/DiamondWipeTransition.h"
#include "Quorvel/editor/rendering/compositor/DisintegrateTransition.h"
#include "Quorvel/editor/rendering/compositor/FilmBurnTransition.h"
#include "Quorvel/editor/rendering/compositor/GlitchTransition.h"
#include "Quorvel/editor/rendering/compositor/IrisTransition.h"
#include "Quorvel/editor/rendering/compositor/LumaFadeTransition.h"
#include "Quorvel/editor/rendering/compositor/MorphTransition.h"
#include "Quorvel/editor/rendering/compositor/PageCurlTransition.h"
#include "Quorvel/editor/rendering/compositor/PixelateTransition.h"
#include "Quorvel/editor/rendering/compositor/PushTransition.h"
#include "Quorvel/editor/rendering/compositor/RadialRevealTransition.h"
#include "Quorvel/editor/rendering/compositor/RippleTransition.h"
#include "Quorvel/editor/rendering/compositor/SlideTransition.h"
#include "Quorvel/editor/rendering/compositor/SpinTransition.h"
#include "Quorvel/editor/rendering/compositor/SwirlTransition.h"
#include "Quorvel/editor/rendering/compositor/WhiteFlashTransition.h"
#include "Quorvel/editor/rendering/compositor/WipeTransition.h"
#include "Quorvel/editor/rendering/compositor/ZoomBlurTransition.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <optional>

namespace quorvel {

namespace {

using Type = TimelineTransitionType;
// Sizes the tables below and bounds the lookup, so morph has to stay the highest value: a type
// numbered after it would play as a dissolve.
constexpr int transitionTypeCount = int(Type::morph) + 1;

// Makes a definition with its own renderer, built from the remaining arguments. Neither transform
// ramp is claimed; a type that takes one over sets the flag on the result.
template <class Renderer, class... Args> TransitionDefinition rendered(Type type, Args... args)
{
    return {type, TransitionExecutionMode::ciPairwiseRenderer, std::make_shared<const Renderer>(args...), false, false};
}

// Builds a fresh definition, renderer included, on each call; sharing is left to the cache. The
// switch has no default, so a compiler can warn about an enumerator without a case, while a value
// that matches none falls through to the final return.
TransitionDefinition makeDefinition(Type type)
{
    using Wipe = WipeTransition::Direction;
    using Slide = SlideTransition::Direction;
    using Push = PushTransition::Direction;
    switch (type) {
    case Type::dissolve:
    case Type::blackFade: return {type, TransitionExecutionMode::legacyLayerRamps, nullptr, false, false};
    // The two pull variants use the same renderer class but claim opposite ramps: pulling in takes
    // the incoming segment's, pulling out the outgoing one's.
    case Type::pullIn: {
        TransitionDefinition d = rendered<RadialRevealTransition>(type, RadialRevealTransition::Variant::pullIn);
        d.ownsIncomingTransformRamp = true;
        return d;
    }
    case Type::pullOut: {
        TransitionDefinition d = rendered<RadialRevealTransition>(type, RadialRevealTransition::Variant::pullOut);
        d.ownsOutgoingTransformRamp = true;
        return d;
    }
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
    return {type, TransitionExecutionMode::legacyLayerRamps, nullptr, false, false};
}

// One definition per type, each made on its first request.
const TransitionDefinition &sharedDefinition(Type type)
{
    // One flag per type, so building one definition does not hold up a thread that needs another.
    // The index must already be in range, which the public lookup checks.
    static std::array<std::once_flag, transitionTypeCount> once;
    static std::array<std::optional<TransitionDefinition>, transitionTypeCount> definitions;
    const auto index = size_t(type);
    // Other callers for the same type wait here until the entry is filled. It is not written
    // again, so the returned reference stays valid and can be read without a lock. If building
    // throws, the flag stays unset and the next call tries again.
    std::call_once(once[index], [&] { definitions[index] = makeDefinition(type); });
    return *definitions[index];
}

} // namespace

TransitionDefinition TransitionDefinition::definition(TimelineTransitionType type)
{
    const int index = int(type);
    // Checked before the cache, where a negative value cast to size_t would index far outside the
    // arrays. The result names dissolve as its type, not the value passed in.
    if (index < 0 || index >= transitionTypeCount) // a value no case names plays as a dissolve
        return makeDefinition(Type::dissolve);
    return sharedDefinition(type);
}

CIImage blendTransition(const CIImage &outgoing, const CIImage &incoming, TimelineTransitionType type, double progress,
                        const QRectF &rect)
{
    // The fades below turn progress into opacities, which would leave 0…1 if progress did.
    const double p = std::clamp(progress, 0.0, 1.0);
    const TransitionDefinition definition = TransitionDefinition::definition(type);
    // Types played by layer ramps carry no renderer, so they pass on to the two blends below. The
    // crop keeps a renderer's output inside the frame.
    if (definition.ciRenderer)
        return definition.ciRenderer->render(outgoing, incoming, p, rect).cropped(rect);
    if (type == Type::blackFade) {
        // One frame at a time is shown over black: p 0.25 shows the outgoing at half opacity, 0.5
        // is fully black, and 0.75 shows the incoming at half.
        const CIImage top = p < 0.5 ? imageWithOpacity(outgoing, 1 - 2 * p) : imageWithOpacity(incoming, 2 * p - 1);
        return coreimage::over(top, coreimage::colorImage(0, 0, 0, 1, rect), rect);
    }
    // Reached by dissolve, and by values outside the enumeration, whose definition has no
    // renderer.
    return crossfade(outgoing, incoming, p, rect);
}

} // namespace quorvel
