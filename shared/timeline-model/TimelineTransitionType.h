#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The editor's transition types, in the order of `allTransitionNames()`.
enum class TimelineTransitionType {
    dissolve, blackFade, pullIn, pullOut, wipeLeft, wipeRight, wipeUp, wipeDown, slideLeft, slideRight, slideUp,
    slideDown, irisOpen, irisClose, zoomBlur, glitch, whiteFlash, pushLeft, pushRight, pushUp, pushDown,
    blurDissolve, pixelate, spin, ripple, pageCurl, swirl, diamondWipe, clockWipe, blinds, lumaFade, filmBurn,
    bounceZoom, colorFlash, disintegrate, morph
};

// The canonical name of a type ("Black_Fade").
QString transitionName(TimelineTransitionType type);
// The type's case name, as diagnostics print it ("blackFade").
QString transitionCaseName(TimelineTransitionType type);

// The type whose name matches `name` once both keep only lower-cased letters a–z and digits:
// "black fade", "BLACK_FADE" and "blackfade" all give blackFade; anything else gives none.
std::optional<TimelineTransitionType> resolveTransitionType(const QString &name);

} // namespace quorvel
