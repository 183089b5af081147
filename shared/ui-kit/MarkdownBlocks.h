#pragma once

#include <QString>
#include <QList>

#include <optional>
#include <utility>
#include <variant>

// The line-oriented Markdown subset of the companion's help texts: every line is classified on
// its own by its prefix; lines are never joined and blocks never nest. Only the text inside a
// block goes through the inline renderer (MarkdownInline).
namespace quorvel::MarkdownBlocks {

struct H1 { QString text; bool operator==(const H1 &) const = default; };
struct H2 { QString text; bool operator==(const H2 &) const = default; };
struct H3 { QString text; bool operator==(const H3 &) const = default; };
struct Paragraph { QString text; bool operator==(const Paragraph &) const = default; };
struct Bullet { QString text; bool operator==(const Bullet &) const = default; };
struct Check { bool done; QString text; bool operator==(const Check &) const = default; };
struct Number { qint64 number; QString text; bool operator==(const Number &) const = default; };
struct Quote { QString text; bool operator==(const Quote &) const = default; };
struct Code { QString text; bool operator==(const Code &) const = default; };
struct Rule { bool operator==(const Rule &) const = default; };

using Block = std::variant<H1, H2, H3, Paragraph, Bullet, Check, Number, Quote, Code, Rule>;

// The ordered blocks of a text (lines split at "\n"; fences of "```" gather code lines).
QList<Block> parseBlocks(const QString &text);
// "12. text" -> (12, "text"); "-3." -> (-3, ""); anything else nothing.
std::optional<std::pair<qint64, QString>> parseNumberedItem(const QString &trimmedLine);
// Leading and trailing tabs and Unicode space separators removed (line breaks stay).
QString trimmedWhitespace(const QString &line);

} // namespace quorvel::MarkdownBlocks
