#pragma once

#include <QString>

namespace quorvel::UnicodeText {

// Every scalar that is not alphanumeric replaced by `replacement`, the others kept.
QString replacingNonAlphanumerics(const QString &text, QChar replacement = QLatin1Char('-'));

} // namespace quorvel::UnicodeText
