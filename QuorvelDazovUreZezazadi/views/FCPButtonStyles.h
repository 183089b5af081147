#pragma once

// The panel's pointer-reactive button looks and its shared palette. Each look is a pure function
// of the enabled, pressed and hover flags, so widgets paint from it and tests read it directly.

#include <QColor>
#include <QFont>

namespace quorvel {

namespace FCPPanelPalette {
const QColor &background();
const QColor &chipFill();
const QColor &menuFill();
const QColor &hairline();
const QColor &amberFill();
const QColor &surfaceFill();
// The two control colours follow the system's control background, so they are read each time.
QColor controlFill();
QColor controlFillSoft();
} // namespace FCPPanelPalette

// The application's font at a pixel size and weight; the panel sizes its type in pixels.
QFont panelFont(int pixelSize, QFont::Weight weight = QFont::Normal);

struct FCPButtonInput {
    bool isEnabled = true;
    bool isPressed = false;
    bool isHovering = false;
    bool activeHover() const { return isHovering && isEnabled; }
};

struct FCPShadowLook {
    double opacity = 0;
    double radius = 0;
    double offsetY = 0;
    bool operator==(const FCPShadowLook &) const = default;
};

// Durations of the two animated changes, in seconds.
struct FCPAnimationTimings {
    double hover = 0.12;
    double press = 0.1;
    bool operator==(const FCPAnimationTimings &) const = default;
};

struct FCPButtonLook {
    QColor fill = Qt::transparent;    // background of the style's shape
    QColor outline = Qt::transparent; // one-point stroke of the style's shape
    double labelOpacity = 1;
    FCPShadowLook shadow;
    double scale = 1;
    FCPAnimationTimings timings;
    bool pushesPointingCursor = false;
};

FCPButtonLook iconHoverLook(const FCPButtonInput &input);
FCPButtonLook actionHoverLook(const FCPButtonInput &input);
// The chip style is not enabled-aware: it reacts to hover whatever the environment says.
FCPButtonLook libraryChipLook(const FCPButtonInput &input, const QColor &accent);
FCPButtonLook libraryPickerRowLook(const FCPButtonInput &input, bool isCurrentlyBound, const QColor &accent);
FCPButtonLook popoverRowLook(const FCPButtonInput &input);

// The hover chrome of the panel's menu chips; a disabled chip keeps only its base fill.
FCPButtonLook menuHoverChromeLook(double baseFillOpacity, bool isEnabled, bool isHovering);

QColor whiteAt(double opacity);

} // namespace quorvel
