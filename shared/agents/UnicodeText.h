#pragma once

#include <QString>

namespace quorvel::UnicodeText {

// Whether a Unicode scalar is a letter, mark or number (general categories L, M and N).
bool isAlphanumeric(char32_t scalar);

// Every scalar that is not alphanumeric replaced by `replacement`, the others kept.
QString replacingNonAlphanumerics(const QString &text, QChar replacement = QLatin1Char('-'));

} // namespace quorvel::UnicodeText
