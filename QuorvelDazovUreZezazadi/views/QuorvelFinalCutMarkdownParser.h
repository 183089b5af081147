#pragma once

// Assistant answers and Markdown documents in the panel, as ordered blocks: runs of styled text,
// fenced code blocks, tables (rendered at parse time into aligned monospaced text) and rules.
// The block grammar is line-based and the panel's own; inline Markdown of each line goes through
// the kit's md4c converter (raw HTML off, images as text, links only for http and https).
// Results are remembered per text in a bounded, thread-safe cache.

#include "shared/ui-kit/MarkdownInline.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

namespace quorvel {

// One run of a text block: its inline styles, and the font and colour the parser set on the
// whole line (absent: the view's own).
struct QuorvelFinalCutMarkdownRun {
    enum class Foreground { primary, secondary };
    struct Font {
        double pointSize = 13;
        std::optional<QFont::Weight> weight;
        bool operator==(const Font &) const = default;
    };

    MarkdownInline::Run inlineRun;
    std::optional<Font> font;
    std::optional<Foreground> foreground;
    bool operator==(const QuorvelFinalCutMarkdownRun &) const = default;
};

// A styled text: runs in order; line breaks are "\n" inside run texts.
struct QuorvelFinalCutStyledText {
    QList<QuorvelFinalCutMarkdownRun> runs;
    QString plainText() const;
    bool operator==(const QuorvelFinalCutStyledText &) const = default;
};

struct QuorvelFinalCutMarkdownTable {
    QString renderedText;
    bool operator==(const QuorvelFinalCutMarkdownTable &) const = default;
};

namespace QuorvelFinalCutMarkdownBlock {
struct Text {
    QuorvelFinalCutStyledText text;
    bool operator==(const Text &) const = default;
};
struct Table {
    QuorvelFinalCutMarkdownTable table;
    bool operator==(const Table &) const = default;
};
struct CodeBlock {
    std::optional<QString> language;
    QString code;
    bool operator==(const CodeBlock &) const = default;
};
struct HorizontalRule {
    bool operator==(const HorizontalRule &) const = default;
};
} // namespace QuorvelFinalCutMarkdownBlock

using QuorvelFinalCutMarkdownBlockValue =
    std::variant<QuorvelFinalCutMarkdownBlock::Text, QuorvelFinalCutMarkdownBlock::Table,
                 QuorvelFinalCutMarkdownBlock::CodeBlock, QuorvelFinalCutMarkdownBlock::HorizontalRule>;

namespace QuorvelFinalCutMarkdownParser {

enum class TableAlignment { left, center, right };

// The cache's limits: entries, and the summed text lengths (UTF-16 code units).
inline constexpr qsizetype cacheCountLimit = 180;
inline constexpr qsizetype cacheCostLimit = 6291456;

QList<QuorvelFinalCutMarkdownBlockValue> blocks(const QString &text);
std::optional<QuorvelFinalCutStyledText> textBlock(const QStringList &lines);
QString renderTable(const QStringList &header, const QList<TableAlignment> &alignments, const QList<QStringList> &rows);

// The cache as tests see it: whether a text is stored, and how many entries there are.
bool isCached(const QString &text);
qsizetype cachedCount();
void clearCache();

} // namespace QuorvelFinalCutMarkdownParser

} // namespace quorvel
