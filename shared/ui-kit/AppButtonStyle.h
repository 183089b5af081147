#pragma once

#include "shared/ui-kit/Theme.h"

#include <QColor>

#include <optional>

namespace quorvel {

enum class AppButtonKind { primary, secondary, ghost, soft, danger };
enum class AppButtonSize { small, medium, large };

// The look of an AppButton in one state, decided without drawing anything, so every state can
// be checked by table. A fill is the accent gradient (primary) or a colour.
struct AppButtonLook {
    bool gradientFill = false;
    QColor fill;       // when not gradientFill
    QColor border;
    QColor foreground;
    double brightness = 0; // added to the primary fill: -0.05 pressed, +0.06 hot
    QColor shadow;         // y offset 2
    double shadowRadius = 0;
    double scale = 1;
    double opacity = 1;
};

struct AppButtonMetrics {
    Theme::FontToken labelFont;
    double glyphSize;
    double horizontalPadding;
    double verticalPadding;
    double cornerRadius;
};

namespace AppButtonStyle {

AppButtonMetrics metrics(AppButtonSize size);
// Hot is hovering on an enabled button: a disabled button never shows the hover look.
AppButtonLook look(AppButtonKind kind, bool hovering, bool pressed, bool enabled);

// The look `fraction` of the way from `from` to `to`: colours and numbers in between, the fill's
// kind from the nearer end.
AppButtonLook blended(const AppButtonLook &from, const AppButtonLook &to, double fraction);

} // namespace AppButtonStyle

// The look of an IconButton: active wins over hovering. It ignores the enabled flag.
struct IconButtonLook {
    QColor symbol;
    QColor fill;
    QColor border;
    double scale = 1;
};
IconButtonLook iconButtonLook(QRgb tone, bool active, bool hovering, bool pressed);
IconButtonLook blendedIconButtonLook(const IconButtonLook &from, const IconButtonLook &to, double fraction);

} // namespace quorvel
