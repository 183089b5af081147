// The colour reader as a project file from elsewhere drives it: any text as a clip's colour, read
// as every route reads it. What it accepts with an opacity after "@" must be a value FFmpeg takes:
// "0x" and hexadecimal digits alone, or a decimal.

#include "shared/timeline-model/ColorText.h"

#include <cstddef>
#include <cstdint>

using namespace quorvel;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QColor> colour = Color::fromText(text);
    const QString trimmed = text.trimmed();
    const qsizetype at = trimmed.indexOf(u'@');
    if (!colour || at < 0 || !trimmed.mid(at + 1).startsWith(QLatin1String("0x")))
        return 0;
    // A hexadecimal opacity FFmpeg takes: digits alone, none signed or spaced.
    const QString digits = trimmed.mid(at + 3);
    if (digits.isEmpty())
        __builtin_trap();
    for (const QChar c : digits) {
        if (!c.isDigit() && !QStringLiteral("abcdefABCDEF").contains(c))
            __builtin_trap();
    }
    return 0;
}
