#pragma once

#include "shared/workspace/RGBAColor.h"

#include <QString>

#include <optional>

namespace quorvel {

// The style of caption text. The text's own opacity (`fontAlpha`) is kept apart from its colour's.
struct TextStyle {
    std::optional<QString> fontName;
    double fontSize = 0;
    RGBAColor fontColor;
    double fontAlpha = 1;
    std::optional<RGBAColor> borderColor;
    double borderAlpha = 1;
    double borderWidth = 0;
    std::optional<RGBAColor> backgroundColor;
    double backgroundAlpha = 1;
    bool vertical = false;
};

} // namespace quorvel
