#pragma once

// The chat's own Markdown block parser: fenced code blocks, pipe tables, headings, list items and
// asset paths, with everything inside a line left to the inline converter, one line at a time.
// The result depends on the text alone, so it is cached by text: parsed blocks and render plans,
// each at most 200 entries and 8 MiB of key text.

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"

#include <QStringList>

#include <memory>

namespace quorvel::MarkdownHelper {

struct MarkdownRenderPlan {
    QList<MarkdownBlock> blocks;
    QList<MarkdownRenderRun> runs;
    bool containsAssetChip = false;
    bool operator==(const MarkdownRenderPlan &) const = default;
};

struct ListItemInfo {
    QString prefix; // "• " for bullets; the number as written, its delimiter and a space
    QString body;
    QString indent; // tabs as two spaces
    bool operator==(const ListItemInfo &) const = default;
};

inline constexpr qsizetype cacheCountLimit = 200;
inline constexpr qsizetype cacheTotalCostLimit = 8 * 1024 * 1024;

// The plan of a text: from the cache, or parsed and stored there. An empty text gives an empty
// plan without touching the cache. The same text gives the very same plan object while cached.
std::shared_ptr<const MarkdownRenderPlan> renderPlan(const QString &text);
// The plan of a text when the cache holds it (or the text is empty), else none: nothing parsed.
std::shared_ptr<const MarkdownRenderPlan> cachedRenderPlan(const QString &text);
// The blocks of a text, cached the same way.
std::shared_ptr<const QList<MarkdownBlock>> parseBlocks(const QString &text);

// The steps, for their tests.
QStringList lines(const QString &text);
std::optional<int> heading(const QString &rest, QString *headingText = nullptr);
std::optional<ListItemInfo> listItemInfo(const QString &rest, const QString &indent);
AttributedText attributedText(const QStringList &lines);
AttributedText inlineMarkdown(const QString &text);
QList<MarkdownRenderRun> renderRuns(const QList<MarkdownBlock> &blocks);
QList<MarkdownBlock> expandingAssetReferences(const QList<MarkdownBlock> &blocks);
// The cells of one table row, trimmed; a bar always splits.
QStringList tableCells(const QString &line);

} // namespace quorvel::MarkdownHelper
