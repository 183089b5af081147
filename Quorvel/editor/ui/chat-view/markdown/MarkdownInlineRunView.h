#pragma once

// One flow of text and asset chips of a message. A run without chips is one wrapping text view; a
// run with chips is cut into tokens (words with their trailing spaces, line breaks, chips) that
// flow in lines, breaking only between tokens. Token lists are cached by the run's content:
// at most 400 entries and 4 MiB of key text.

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <variant>

namespace quorvel {

struct InlineHardLineBreak {
    bool operator==(const InlineHardLineBreak &) const = default;
};
using InlineToken = std::variant<AttributedText, AssetPathReference, InlineHardLineBreak>;

class MarkdownInlineRunView : public QWidget {
    Q_OBJECT
public:
    using AssetResolver = std::function<std::optional<AssetModel>(const AssetPathReference &)>;

    static constexpr qsizetype tokenCacheCountLimit = 400;
    // The most tokens a run flows as views of their own, so that the views a hostile or runaway
    // message makes stay bounded. A longer run is shown as several runs (`flowPieces`) by a view
    // that makes them as they come into sight; one given here whole is one wrapping text view in
    // which its asset paths read as text.
    static constexpr qsizetype maximumFlowTokens = 2000;
    static constexpr qsizetype tokenCacheTotalCostLimit = 4 * 1024 * 1024;

    MarkdownInlineRunView(const QList<MarkdownBlock> &blocks, SwiftUIWindowHost *previewWindowHost,
                          AssetResolver resolveAsset, QWidget *parent = nullptr);

    // From the token cache, or computed and stored there.
    static std::shared_ptr<const QList<InlineToken>> tokens(const QList<MarkdownBlock> &blocks);
    static QList<InlineToken> tokenize(const AttributedText &text);
    static QString tokenCacheKey(const QList<MarkdownBlock> &blocks);
    // Whether the blocks hold a chip and more tokens than one run flows.
    static bool isTooLongToFlow(const QList<MarkdownBlock> &blocks);
    // The tokens of a run too long to flow, as runs of at most `maximumFlowTokens` tokens whose
    // blocks give back exactly those tokens. A run ends after a line break in its second half
    // where there is one (the break it would show anyway), else after a word's trailing space.
    static QList<QList<MarkdownBlock>> flowPieces(const QList<InlineToken> &tokens);

    // Whether the run flows tokens (it holds a chip) rather than showing one text view.
    bool flowsTokens() const { return m_flowsTokens; }

private:
    bool m_flowsTokens = false;
};

} // namespace quorvel
