#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace quorvel::testing {

// Colour texts as projects hold them and the colour the canvas and the player read in each (none:
// no colour, the reader's caller draws its fallback).
struct ColorTextCase {
    const char *name;
    QString text;
    std::optional<QColor> colour;
};

inline const ColorTextCase colorTextCases[] = {
    {"three digits", QStringLiteral("#F00"), QColor(255, 0, 0)},
    {"three digits, green", QStringLiteral("#0A0"), QColor(0, 0xAA, 0)},
    {"six digits", QStringLiteral("#FF8800"), QColor(255, 0x88, 0)},
    {"lower case without a hash", QStringLiteral("00ff00"), QColor(0, 255, 0)},
    {"blanks around", QStringLiteral(" #00FF00 "), QColor(0, 255, 0)},
    {"a line break after", QStringLiteral("#0000FF\n"), QColor(0, 0, 255)},
    {"a leading plus", QStringLiteral("+ff880"), QColor(0x0f, 0xf8, 0x80)},
    {"eight digits are no colour", QStringLiteral("#FF000080"), std::nullopt},
    {"a 0x prefix", QStringLiteral("0xFF0000"), std::nullopt},
    {"four digits", QStringLiteral("#F00F"), std::nullopt},
    {"a colour name", QStringLiteral("red"), std::nullopt},
    {"empty", QString(), std::nullopt},
};

} // namespace quorvel::testing
