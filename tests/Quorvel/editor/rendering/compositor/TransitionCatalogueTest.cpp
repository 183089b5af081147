/*
 * Compares the transition catalogue with a table of expected definitions, then checks that lookups
 * share their renderers and that slide and push draw alike. Each table row carries a predicate
 * that recognises the right renderer by its dynamic type and, where one class serves several
 * transitions, by its direction or variant. Rows stand in the order of the enum, because the row
 * index is compared with the enum value, so a new type needs its row at the matching place. The
 * drawing test renders structured pictures through both renderers of a pair and allows no
 * difference.
 */
#include "Quorvel/editor/rendering/compositor/transitions/BlindsTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/BlurDissolveTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/BounceZoomTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/ClockWipeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/ColorFlashTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/DiamondWipeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/DisintegrateTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/FilmBurnTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/GlitchTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/IrisTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/LumaFadeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/MorphTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/PageCurlTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/PixelateTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/PushTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/RadialRevealTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/RippleTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/SlideTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/SpinTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/SwirlTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/TransitionDefinition.h"
#include "Quorvel/editor/rendering/compositor/transitions/WhiteFlashTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/WipeTransition.h"
#include "Quorvel/editor/rendering/compositor/transitions/ZoomBlurTransition.h"
#include "tests/Quorvel/editor/rendering/compositor/CompositorTestSupport.h"

#include <functional>
#include <thread>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Type = TimelineTransitionType;
using Mode = TransitionExecutionMode;

// A null renderer gives false, since dynamic_cast of a null pointer is null. The signature fits
// the table's function field, so an instance can be named there directly.
template <class R> bool isRenderer(const CIImageTransitionRenderer *r) { return dynamic_cast<const R *>(r) != nullptr; }
// Builds a predicate that holds its own copy of the expected value. It is for classes that serve
// several transitions, where the type alone would not tell wipeLeft from wipeRight.
template <class R, class V> std::function<bool(const CIImageTransitionRenderer *)> isRendererWith(V value)
{
    return [value](const CIImageTransitionRenderer *r) {
        const auto *typed = dynamic_cast<const R *>(r);
        if (!typed)
            return false;
        // Decided at compile time for each class: one with a variant() member is compared by it,
        // any other by direction(). The unused branch is discarded, so a class needs only one of
        // the two members.
        if constexpr (requires { typed->variant(); })
            return typed->variant() == value;
        else
            return typed->direction() == value;
    };
}

// The expected definition of one transition; the name only labels failures. The two flags state
// whether the transition itself drives the transform ramp of the incoming or the outgoing clip.
struct CatalogueRow {
    const char *name;
    Type type;
    Mode mode;
    std::function<bool(const CIImageTransitionRenderer *)> renderer; // empty: no renderer
    bool ownsIncoming;
    bool ownsOutgoing;
};

// Only dissolve and blackFade use the legacy layer ramps and have no renderer. Only pullIn owns
// the incoming ramp and only pullOut the outgoing one.
std::vector<CatalogueRow> catalogueRows()
{
    using Wipe = WipeTransition::Direction;
    using Slide = SlideTransition::Direction;
    using Push = PushTransition::Direction;
    using Reveal = RadialRevealTransition::Variant;
    const Mode ci = Mode::ciPairwiseRenderer;
    return {
        {"dissolve", Type::dissolve, Mode::legacyLayerRamps, {}, false, false},
        {"blackFade", Type::blackFade, Mode::legacyLayerRamps, {}, false, false},
        {"pullIn", Type::pullIn, ci, isRendererWith<RadialRevealTransition>(Reveal::pullIn), true, false},
        {"pullOut", Type::pullOut, ci, isRendererWith<RadialRevealTransition>(Reveal::pullOut), false, true},
        {"wipeLeft", Type::wipeLeft, ci, isRendererWith<WipeTransition>(Wipe::left), false, false},
        {"wipeRight", Type::wipeRight, ci, isRendererWith<WipeTransition>(Wipe::right), false, false},
        {"wipeUp", Type::wipeUp, ci, isRendererWith<WipeTransition>(Wipe::up), false, false},
        {"wipeDown", Type::wipeDown, ci, isRendererWith<WipeTransition>(Wipe::down), false, false},
        {"slideLeft", Type::slideLeft, ci, isRendererWith<SlideTransition>(Slide::left), false, false},
        {"slideRight", Type::slideRight, ci, isRendererWith<SlideTransition>(Slide::right), false, false},
        {"slideUp", Type::slideUp, ci, isRendererWith<SlideTransition>(Slide::up), false, false},
        {"slideDown", Type::slideDown, ci, isRendererWith<SlideTransition>(Slide::down), false, false},
        {"irisOpen", Type::irisOpen, ci, isRendererWith<IrisTransition>(IrisTransition::Variant::open), false, false},
        {"irisClose", Type::irisClose, ci, isRendererWith<IrisTransition>(IrisTransition::Variant::close), false, false},
        {"zoomBlur", Type::zoomBlur, ci, isRenderer<ZoomBlurTransition>, false, false},
        {"glitch", Type::glitch, ci, isRenderer<GlitchTransition>, false, false},
        {"whiteFlash", Type::whiteFlash, ci, isRenderer<WhiteFlashTransition>, false, false},
        {"pushLeft", Type::pushLeft, ci, isRendererWith<PushTransition>(Push::left), false, false},
        {"pushRight", Type::pushRight, ci, isRendererWith<PushTransition>(Push::right), false, false},
        {"pushUp", Type::pushUp, ci, isRendererWith<PushTransition>(Push::up), false, false},
        {"pushDown", Type::pushDown, ci, isRendererWith<PushTransition>(Push::down), false, false},
        {"blurDissolve", Type::blurDissolve, ci, isRenderer<BlurDissolveTransition>, false, false},
        {"pixelate", Type::pixelate, ci, isRenderer<PixelateTransition>, false, false},
        {"spin", Type::spin, ci, isRenderer<SpinTransition>, false, false},
        {"ripple", Type::ripple, ci, isRenderer<RippleTransition>, false, false},
        {"pageCurl", Type::pageCurl, ci, isRenderer<PageCurlTransition>, false, false},
        {"swirl", Type::swirl, ci, isRenderer<SwirlTransition>, false, false},
        {"diamondWipe", Type::diamondWipe, ci, isRenderer<DiamondWipeTransition>, false, false},
        {"clockWipe", Type::clockWipe, ci, isRenderer<ClockWipeTransition>, false, false},
        {"blinds", Type::blinds, ci, isRenderer<BlindsTransition>, false, false},
        {"lumaFade", Type::lumaFade, ci, isRenderer<LumaFadeTransition>, false, false},
        {"filmBurn", Type::filmBurn, ci, isRenderer<FilmBurnTransition>, false, false},
        {"bounceZoom", Type::bounceZoom, ci, isRenderer<BounceZoomTransition>, false, false},
        {"colorFlash", Type::colorFlash, ci, isRenderer<ColorFlashTransition>, false, false},
        {"disintegrate", Type::disintegrate, ci, isRenderer<DisintegrateTransition>, false, false},
        {"morph", Type::morph, ci, isRenderer<MorphTransition>, false, false},
    };
}

} // namespace

TEST(TransitionCatalogue, EveryTypeHasItsModeRendererAndRampOwnership)
{
    const std::vector<CatalogueRow> rows = catalogueRows();
    // morph has the highest value in the table, so its value plus one, 36, is the number of rows.
    // A missing row would shift all later ones.
    ASSERT_EQ(rows.size(), size_t(int(Type::morph) + 1)); // the table lists every case in order
    for (size_t i = 0; i < rows.size(); ++i) {
        const CatalogueRow &row = rows[i];
        SCOPED_TRACE(row.name);
        // Catches swapped or doubled rows, which the size check alone would let through: wipeLeft,
        // for example, must be at index 4.
        EXPECT_EQ(int(row.type), int(i));
        const TransitionDefinition definition = TransitionDefinition::definition(row.type);
        EXPECT_EQ(definition.type, row.type);
        EXPECT_EQ(definition.executionMode, row.mode);
        if (row.renderer) {
            // Ends the test on a null renderer, before the predicate is called with it.
            ASSERT_NE(definition.ciRenderer, nullptr);
            EXPECT_TRUE(row.renderer(definition.ciRenderer.get()));
        } else {
            EXPECT_EQ(definition.ciRenderer, nullptr);
        }
        EXPECT_EQ(definition.ownsIncomingTransformRamp, row.ownsIncoming);
        EXPECT_EQ(definition.ownsOutgoingTransformRamp, row.ownsOutgoing);
    }
}

// Four threads look up all 36 types at once, so that a renderer created twice under concurrent
// first use would show as differing pointers.
TEST(TransitionCatalogue, LookupsShareOneRendererPerTypeFromAnyThread)
{
    // Each thread has its own block of 36 slots, so no two threads write the same element and no
    // lock is needed. Thread 2 writes type 5 to slot 2 * 36 + 5 = 77.
    std::vector<const CIImageTransitionRenderer *> seen(36 * 4, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is copied because the loop changes it while threads run; the vector
        // can be referenced because all threads are joined before it goes away.
        threads.emplace_back([t, &seen] {
            for (int i = 0; i < 36; ++i)
                seen[size_t(t * 36 + i)] = TransitionDefinition::definition(Type(i)).ciRenderer.get();
        });
    }
    // All threads must have finished before their slots are read below.
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < 36; ++i) {
        SCOPED_TRACE(transitionName(Type(i)).toStdString());
        EXPECT_EQ(TransitionDefinition::definition(Type(i)), TransitionDefinition::definition(Type(i)));
        // Thread 0's pointers serve as the reference for the others. For the two types without a
        // renderer, null is compared with null.
        for (int t = 1; t < 4; ++t)
            EXPECT_EQ(seen[size_t(t * 36 + i)], seen[size_t(i)]);
    }
    // Sharing is per type and not per class: both wipes use WipeTransition but need separate
    // objects, since each holds its own direction.
    EXPECT_NE(TransitionDefinition::definition(Type::wipeLeft).ciRenderer,
              TransitionDefinition::definition(Type::wipeRight).ciRenderer);
}

TEST(TransitionCatalogue, SlideAndPushAreDifferentRenderersThatDrawTheSamePicture)
{
    // The second picture swaps the red and green gradients and reverses one, so the two differ in
    // content and a wrong direction or offset would show in the pixels.
    const CIImage from = patternImage(64, 36), to = patternImage(64, 36, true);
    const QRectF extent(0, 0, 64, 36);
    const std::pair<Type, Type> pairs[] = {{Type::slideLeft, Type::pushLeft}, {Type::slideRight, Type::pushRight},
                                           {Type::slideUp, Type::pushUp}, {Type::slideDown, Type::pushDown}};
    for (const auto &[slide, push] : pairs) {
        SCOPED_TRACE(transitionName(slide).toStdString());
        const auto slideRenderer = TransitionDefinition::definition(slide).ciRenderer;
        const auto pushRenderer = TransitionDefinition::definition(push).ciRenderer;
        // typeid of the dereferenced pointers gives the dynamic types, so this compares the actual
        // classes and not the common base.
        EXPECT_NE(typeid(*slideRenderer), typeid(*pushRenderer));
        // The difference must be exactly 0 at each progress value. maxDifference covers both
        // extents together, so pixels that only one renderer draws would count as well.
        for (double p : {0.25, 0.5, 0.8})
            EXPECT_EQ(maxDifference(slideRenderer->render(from, to, p, extent), pushRenderer->render(from, to, p, extent)), 0);
    }
}
