#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Text rules shared by every subsystem, matching Swift's String where the system's texts
// depend on it: what counts as white space, what a "character" is, and when two texts are equal.
namespace quorvel::Text {

// Swift's CharacterSet.whitespacesAndNewlines: the Unicode separators (Zs, Zl, Zp: space, NBSP,
// U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), tab, U+000A-U+000D and U+0085.
// Zero-width space U+200B and the byte order mark U+FEFF are not white space.
bool isWhitespaceOrNewline(char32_t codePoint);

// Whether a code point is a letter, mark or number (general categories L, M and N), the
// alphanumerics of the platform's character sets.
bool isAlphanumeric(char32_t codePoint);

// How many UTF-16 units the text's leading run of numeric characters (those with a Unicode
// numeric value: any script's digits and numerals, ideographs such as "五" among them, beyond the
// Basic Multilingual Plane too) takes.
qsizetype leadingNumericLength(const QString &text);

// Swift's CharacterSet.whitespaces: tab and the space separators (Zs: space, NBSP, U+1680,
// U+2000-U+200A, U+202F, U+205F, U+3000), without line breaks.
bool isWhitespace(char32_t codePoint);

// The text without leading and trailing white space and newlines (trimmingCharacters(in:)).
QString trimmingWhitespaceAndNewlines(const QString &text);
// The text without leading and trailing white space (line breaks stay).
QString trimmingWhitespace(QStringView text);
// Nothing left after trimming.
bool isBlank(const QString &text);
// The text without leading and trailing occurrences of one character ("/" of a path, "-" of a name).
QString trimmingCharacter(const QString &text, QChar character);

// The lines of a text, split at every line break (LF, CR, VT, FF, NEL, U+2028, U+2029; CR LF is
// one break), as components(separatedBy: .newlines) reads them but with CR LF not giving an empty
// line between. A text without a break is one line.
QStringList splitLines(const QString &text);

// Extended grapheme clusters, Swift's Characters: "e" + U+0301, a flag, a family emoji joined
// by U+200D and "\r\n" each count as one.
qsizetype graphemeCount(const QString &text);
// The first / last count characters, never splitting one (Swift's prefix(_:) / suffix(_:)).
QString graphemePrefix(const QString &text, qsizetype count);
QString graphemeSuffix(const QString &text, qsizetype count);
// Swift's localizedCaseInsensitiveContains: whether the text holds the needle, letter case
// ignored by full case folding in the collation locale ("STRASSE" finds "straße"; in Turkish "I"
// is the capital of "ı"), a composed and a decomposed accent alike ("café" finds "cafe\u0301"),
// and never inside one character (an "e" is not found in "e\u0301"). An empty needle is found
// nowhere.
bool containsIgnoringCase(const QString &text, const QString &needle);
// Whether the text holds the needle as a run of whole characters, a composed and a decomposed
// accent alike; letter case counts. An empty needle is found nowhere.
bool containsCharacters(const QString &text, const QString &needle);
// The text when it has at most count characters; else its first count characters and "…", so a
// text cut to a bound never passes for the whole.
QString shortened(const QString &text, qsizetype count);

// The text of bytes that are valid UTF-8 as a whole, or nothing: decoding is all or nothing,
// never lossy. A multi-byte sequence cut short at the end is invalid too, an encoded surrogate or
// overlong form as well; a leading byte order mark is dropped.
std::optional<QString> strictUtf8(const QByteArray &bytes);

// Plain code-point order of two texts (Swift's `<` on strings of scalars), which UTF-16 units
// do not give for characters beyond U+FFFF.
bool codePointLess(const QString &a, const QString &b);

// Each word (a run between white space and newlines) with its first character upper-cased and
// the rest lower-cased, by full case mapping: "été b-roll" gives "Été B-roll", and a letter
// beyond the Basic Multilingual Plane is upper-cased as well ("\U00010428ideo" gives "\U00010400ideo").
QString capitalizedWords(const QString &text);

// Unicode Normalization Form C.
QString nfc(const QString &text);
// Canonical equivalence, as Swift's == compares strings: "é" equals "e" + U+0301.
bool nfcEqual(const QString &a, const QString &b);

} // namespace quorvel::Text
