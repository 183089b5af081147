#pragma once

// One text view of styled Markdown text. The text is drawn from its runs with every character
// escaped, so message text never becomes markup; a link opens only on a click, and only when it is
// an http or https address. Links are drawn in the accent; inline code in the fixed-pitch face on a
// faint fill; an emoji no installed font has is left out rather than drawn as an empty box.

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"

#include <QFont>
#include <QLabel>

namespace quorvel {

class MarkdownTextView : public QLabel {
    Q_OBJECT
public:
    // `wraps`: the text wraps at the offered width; otherwise it keeps its ideal width.
    MarkdownTextView(const AttributedText &text, bool wraps, QWidget *parent = nullptr);

    const AttributedText &attributedText() const { return m_text; }

    // The font of a text style: running text (0) or a heading level (1 to 6).
    static QFont fontForHeadingLevel(int level);
    // The escaped rich text of `text`.
    static QString richText(const AttributedText &text);
    // The fill behind inline code.
    static QColor inlineCodeFill();
    // Opens `link` when it is openable; false when it was refused.
    static bool openLink(const QString &link);

    // The first text baseline from the top of the view.
    double firstBaseline() const;

private:
    AttributedText m_text;
};

} // namespace quorvel
