#pragma once

#include <QString>

namespace quorvel::GraphemeText {

// Counts and cuts text by user-perceived characters (extended grapheme clusters), so that an
// emoji or a letter with combining marks is never split.
qsizetype count(const QString &text);
QString prefix(const QString &text, qsizetype characters);

} // namespace quorvel::GraphemeText
