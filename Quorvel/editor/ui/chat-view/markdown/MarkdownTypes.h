#pragma once

// The values the chat's Markdown renderer passes around: styled text, tables, asset references,
// the blocks of a message and the runs that the views stack. Plain immutable values.

#include "shared/process/AssetModelType.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <variant>

namespace quorvel {

// The inline styles of a stretch of text. A heading's text carries its level (1 to 6), which
// names a text style, not a concrete font, so cached results follow the appearance.
struct InlineStyle {
    bool emphasis = false;
    bool strong = false;
    bool code = false;
    std::optional<QUrl> link; // http or https only
    int headingLevel = 0;     // 0: running text
    bool operator==(const InlineStyle &) const = default;
};

// Characters plus runs of inline styles.
class AttributedText {
public:
    struct Span {
        QString text;
        InlineStyle style;
        bool operator==(const Span &) const = default;
    };

    AttributedText() = default;
    explicit AttributedText(const QString &plain) { append(plain); }

    void append(const QString &text, const InlineStyle &style = {});
    void append(const AttributedText &other);
    // Gives every span the style's heading level.
    void setHeadingLevel(int level);

    const QList<Span> &spans() const { return m_spans; }
    QString plainText() const;
    qsizetype length() const;
    bool isEmpty() const { return m_spans.isEmpty(); }
    // The characters from `from` to `to` (UTF-16 positions), keeping their styles.
    AttributedText slice(qsizetype from, qsizetype to) const;
    // A hash of characters and styles, stable within one run of the process.
    size_t hash() const;

    bool operator==(const AttributedText &) const = default;

private:
    QList<Span> m_spans;
};

enum class TableAlignment { left, center, right };

struct MarkdownTable {
    QStringList headers;
    QList<TableAlignment> alignments; // one per header
    QList<QStringList> rows;          // each exactly as long as headers
    bool operator==(const MarkdownTable &) const = default;
};

// A workspace asset named in a message by its path under "assets/".
struct AssetPathReference {
    QString path; // as written, from "assets/" to the end of the extension
    std::optional<AssetModelType> inferredType;
    QString displayFileName;
    bool operator==(const AssetPathReference &) const = default;
};

struct MarkdownCodeBlock {
    std::optional<QString> language;
    QString code;
    bool operator==(const MarkdownCodeBlock &) const = default;
};

// One block of a message: running text (never empty), a table, an asset chip or a code block.
using MarkdownBlock = std::variant<AttributedText, MarkdownTable, AssetPathReference, MarkdownCodeBlock>;

// One vertically stacked piece of a drawn message: a flow of text and chips, a table, or a code block.
struct MarkdownInlineRun {
    QList<MarkdownBlock> blocks; // text and asset chips only; never empty
    bool operator==(const MarkdownInlineRun &) const = default;
};
using MarkdownRenderRun = std::variant<MarkdownInlineRun, MarkdownTable, MarkdownCodeBlock>;

} // namespace quorvel
