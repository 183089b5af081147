#pragma once

#include <QColor>
#include <QString>

#include <optional>

namespace quorvel::testing {

// Colour texts as projects hold them and the one colour each stands for wherever it is drawn or
// written (none: no colour, the caller draws its fallback or refuses the text). Every route that
// reads colour texts is held to this one table.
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
    {"eight digits carry the opacity", QStringLiteral("#FF000080"), QColor(255, 0, 0, 0x80)},
    {"a colour name", QStringLiteral("red"), QColor(255, 0, 0)},
    {"a name at half opacity", QStringLiteral("red@0.5"), QColor(255, 0, 0, 128)},
    {"a name in mixed case", QStringLiteral("DarkSlateGray"), QColor(47, 79, 79)},
    {"three digits with a hexadecimal opacity", QStringLiteral("#0A0@0x80"), QColor(0, 0xAA, 0, 0x80)},
    {"a 0x prefix", QStringLiteral("0xFF0000"), std::nullopt},
    {"a spelling FFmpeg lacks", QStringLiteral("grey"), std::nullopt},
    {"four digits", QStringLiteral("#F00F"), std::nullopt},
    {"five digits", QStringLiteral("#12345"), std::nullopt},
    {"a letter that is no hexadecimal digit", QStringLiteral("#GG0000"), std::nullopt},
    {"empty", QString(), std::nullopt},
};

} // namespace quorvel::testing
