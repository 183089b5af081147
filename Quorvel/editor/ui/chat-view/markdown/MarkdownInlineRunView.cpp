/*
 * Cuts a run of text and asset chips into tokens and builds the widget that shows it, either as
 * flowing token views or as one wrapping text view. The constructor and isTooLongToFlow both go
 * through tokens, which looks in a cache shared by the whole process and calls tokenize only on a
 * miss. The number of tokens then decides: a run with a chip flows up to maximumFlowTokens. For a
 * longer run, flowPieces turns its tokens back into blocks, and each piece can be given to a view
 * of its own.
 */
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownInlineRunView.h"

#include "Quorvel/editor/ui/chat-view/markdown/AssetChipView.h"
#include "Quorvel/editor/ui/chat-view/markdown/InlineFlowLayout.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextCache.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextView.h"

#include <QTextBoundaryFinder>
#include <QVBoxLayout>

#include <algorithm>

namespace quorvel {

namespace {

// Compares a whole grapheme, so a space carrying a combining mark is not a space here and stays
// inside its word. Other white space, such as a no-break space, does not end a token either.
bool isRunSpace(QStringView character)
{
    return character == QLatin1String(" ") || character == QLatin1String("\t");
}

bool isRunLineBreak(QStringView character)
{
    return character == QLatin1String("\n") || character == QLatin1String("\r");
}

MarkdownTextCache<QList<InlineToken>> &inlineTokenCache()
{
    static MarkdownTextCache<QList<InlineToken>> cache(MarkdownInlineRunView::tokenCacheCountLimit,
                                                       MarkdownInlineRunView::tokenCacheTotalCostLimit);
    return cache;
}

} // namespace

QList<InlineToken> MarkdownInlineRunView::tokenize(const AttributedText &text)
{
    const QString plain = text.plainText();
    // Offsets are in UTF-16 units. With the end appended, character k always spans boundaries k to
    // k + 1; an empty text leaves only the end, so the loop below never runs and no token comes
    // out.
    QList<qsizetype> boundaries; // every character's start, then the end
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, plain);
    for (qsizetype at = 0; at >= 0 && at < plain.size(); at = finder.toNextBoundary())
        boundaries.append(at);
    boundaries.append(plain.size());

    QList<InlineToken> tokens;
    qsizetype segmentStart = 0;
    // Appends the pending segment but leaves segmentStart alone, so callers move it themselves.
    // Empty segments are dropped: two line feeds in a row give two breaks with no text between
    // them.
    const auto emitUpTo = [&](qsizetype position) {
        if (segmentStart < position)
            tokens.append(text.slice(segmentStart, position));
    };
    qsizetype k = 0; // index into boundaries of the cursor
    const qsizetype last = boundaries.size() - 1;
    while (k < last) {
        const QStringView character = QStringView(plain).mid(boundaries.at(k), boundaries.at(k + 1) - boundaries.at(k));
        if (isRunLineBreak(character)) {
            emitUpTo(boundaries.at(k));
            tokens.append(InlineHardLineBreak{});
            ++k;
            segmentStart = boundaries.at(k);
        } else if (isRunSpace(character)) {
            // Takes the whole stretch of spaces into the token of the word before it: "ab  cd"
            // gives "ab  " and "cd". Spaces at the start of a line have no word before them and
            // become a token of their own.
            qsizetype end = k;
            while (end < last
                   && isRunSpace(QStringView(plain).mid(boundaries.at(end), boundaries.at(end + 1) - boundaries.at(end))))
                ++end;
            emitUpTo(boundaries.at(end));
            k = end;
            segmentStart = boundaries.at(k);
        } else {
            ++k;
        }
    }
    emitUpTo(plain.size());
    return tokens;
}

QString MarkdownInlineRunView::tokenCacheKey(const QList<MarkdownBlock> &blocks)
{
    QString key = QStringLiteral("inline-v1|");
    for (const MarkdownBlock &block : blocks) {
        if (const auto *text = std::get_if<AttributedText>(&block)) {
            const QString plain = text->plainText();
            // The length before the text keeps keys unambiguous even when the text itself holds
            // bars or colons. The plain text carries no styles, so only the hash can tell apart
            // equal words styled differently.
            key += QLatin1Char('t') + QString::number(plain.size()) + QLatin1Char(':')
                 + QString::number(qint64(text->hash()), 16) + QLatin1Char(':') + plain + QLatin1Char('|');
        } else if (const auto *reference = std::get_if<AssetPathReference>(&block)) {
            key += QLatin1Char('a') + QString::number(reference->path.size()) + QLatin1Char(':') + reference->path
                 + QLatin1Char('|');
        } else {
            // Other kinds of block leave only a mark, which is enough because tokens skips them as
            // well.
            key += QStringLiteral("x|");
        }
    }
    return key;
}

std::shared_ptr<const QList<InlineToken>> MarkdownInlineRunView::tokens(const QList<MarkdownBlock> &blocks)
{
    const QString key = tokenCacheKey(blocks);
    if (auto hit = inlineTokenCache().find(key))
        return hit;
    auto list = std::make_shared<QList<InlineToken>>();
    // Each block is tokenized by itself, so a word that runs across two text blocks becomes two
    // tokens.
    for (const MarkdownBlock &block : blocks) {
        if (const auto *text = std::get_if<AttributedText>(&block))
            list->append(tokenize(*text));
        else if (const auto *reference = std::get_if<AssetPathReference>(&block))
            list->append(*reference);
    }
    std::shared_ptr<const QList<InlineToken>> stored = std::move(list);
    inlineTokenCache().store(key, stored);
    return stored;
}

bool MarkdownInlineRunView::isTooLongToFlow(const QList<MarkdownBlock> &blocks)
{
    const bool holdsChip = std::any_of(blocks.begin(), blocks.end(), [](const MarkdownBlock &block) {
        return std::holds_alternative<AssetPathReference>(block);
    });
    // A run without chips is never tokenized here. Exactly 2000 tokens still flow; 2001 are too
    // many.
    return holdsChip && tokens(blocks)->size() > maximumFlowTokens;
}

QList<QList<MarkdownBlock>> MarkdownInlineRunView::flowPieces(const QList<InlineToken> &tokens)
{
    const auto endsAWord = [](const InlineToken &token) {
        const auto *text = std::get_if<AttributedText>(&token);
        const QString plain = text ? text->plainText() : QString();
        return !plain.isEmpty() && (plain.back() == QLatin1Char(' ') || plain.back() == QLatin1Char('\t'));
    };
    QList<QList<MarkdownBlock>> pieces;
    for (qsizetype start = 0; start < tokens.size();) {
        qsizetype end = std::min(start + maximumFlowTokens, tokens.size());
        if (end < tokens.size()) {
            // Cuts are looked for only in the second half, so every piece but the last holds more
            // than 1000 tokens and the loop always advances. With 5000 tokens and the last break
            // of the first window at index 1500, the first piece is tokens 0 to 1500 and the next
            // starts at 1501.
            const qsizetype half = start + maximumFlowTokens / 2;
            qsizetype cut = end;
            while (cut > half && !std::holds_alternative<InlineHardLineBreak>(tokens[cut - 1]))
                --cut;
            // No line break was found, so the same stretch is searched again for a word's end. If
            // that fails too, cut stays at half and the piece keeps its full 2000 tokens.
            if (cut == half) {
                cut = end;
                while (cut > half && !endsAWord(tokens[cut - 1]))
                    --cut;
            }
            if (cut > half)
                end = cut;
        }
        QList<MarkdownBlock> piece;
        piece.reserve(end - start);
        for (qsizetype i = start; i < end; ++i) {
            // Every token becomes a block of its own. A break has no block type, so it goes back
            // as a line feed, which tokenize turns into a break again.
            if (const auto *text = std::get_if<AttributedText>(&tokens[i]))
                piece.append(*text);
            else if (const auto *reference = std::get_if<AssetPathReference>(&tokens[i]))
                piece.append(*reference);
            else
                piece.append(AttributedText(QStringLiteral("\n")));
        }
        pieces.append(std::move(piece));
        start = end;
    }
    return pieces;
}

MarkdownInlineRunView::MarkdownInlineRunView(const QList<MarkdownBlock> &blocks, SwiftUIWindowHost *previewWindowHost,
                                             AssetResolver resolveAsset, QWidget *parent)
    : QWidget(parent)
{
    const bool holdsChip = std::any_of(blocks.begin(), blocks.end(), [](const MarkdownBlock &block) {
        return std::holds_alternative<AssetPathReference>(block);
    });
    // Stays null for a run without chips, which therefore takes the single text view below and
    // adds nothing to the token cache.
    const std::shared_ptr<const QList<InlineToken>> flowing = holdsChip ? tokens(blocks) : nullptr;
    m_flowsTokens = flowing && flowing->size() <= maximumFlowTokens;
    if (!m_flowsTokens) {
        // Blocks are joined with nothing between them, and a path goes in as its plain characters.
        AttributedText joined;
        for (const MarkdownBlock &block : blocks) {
            if (const auto *text = std::get_if<AttributedText>(&block))
                joined.append(*text);
            else if (const auto *reference = std::get_if<AssetPathReference>(&block))
                joined.append(reference->path);
        }
        auto *layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new MarkdownTextView(joined, true, this));
        return;
    }
    auto *flow = new InlineFlowLayout(0, 2, this);
    for (const InlineToken &token : *flowing) {
        if (const auto *text = std::get_if<AttributedText>(&token)) {
            flow->addWidget(new MarkdownTextView(*text, false, this));
        } else if (const auto *reference = std::get_if<AssetPathReference>(&token)) {
            flow->addWidget(new AssetChipView(*reference, resolveAsset ? resolveAsset(*reference) : std::nullopt,
                                              previewWindowHost, this));
        } else {
            // A widget of no size stands for the break, since the layout holds only widgets; the
            // property is what marks it as one.
            auto *lineBreak = new QWidget(this);
            lineBreak->setFixedSize(0, 0);
            lineBreak->setProperty(InlineFlowLayout::lineBreakKey, true);
            flow->addWidget(lineBreak);
        }
    }
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

} // namespace quorvel
