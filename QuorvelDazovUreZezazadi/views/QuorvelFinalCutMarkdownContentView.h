#pragma once

// An assistant answer or a Markdown document drawn as its parsed blocks: styled text with a
// "Copy" menu, code blocks and tables in sideways-scrolling monospaced panels, and faint rules.
// Every text is laid into the views as text, never read as markup; links open on click only,
// and only http and https ones.

#include "QuorvelDazovUreZezazadi/views/FCPPinnedHorizontalScroller.h"

#include <QTextBrowser>
#include <QWidget>

#include <QHash>

#include <memory>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace quorvel {

struct QuorvelFinalCutMarkdownTable;
struct QuorvelFinalCutStyledText;

// Whether a wheel gesture over a sideways-scrolling panel belongs to the transcript around it:
// mainly vertical gestures do, and so does any gesture over content that fits (within half a
// point) or has no width.
bool goesToVerticalScroller(QPointF delta, double contentWidth, double visibleWidth);

// A sideways-scrolling panel of the transcript: it scrolls only what is wider than itself and
// passes every other wheel gesture to the transcript's vertical scroll view.
class QuorvelFinalCutHorizontalScroller : public FCPLegacyScrollerScrollView {
    Q_OBJECT
public:
    explicit QuorvelFinalCutHorizontalScroller(QWidget *content, QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void wheelEvent(QWheelEvent *event) override;
};

// The styled text of one text block, sized to its content at the width it is given.
class QuorvelFinalCutMarkdownTextView : public QTextBrowser {
    Q_OBJECT
public:
    explicit QuorvelFinalCutMarkdownTextView(const QuorvelFinalCutStyledText &text, QWidget *parent = nullptr);
    QString copiedText() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;

protected:
    void changeEvent(QEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The string's characters as displayed, which "Copy" takes as they are (no-break spaces and
    // line separators too).
    QString m_characters;
    // Heights already measured, by width, and the copy of the document they are measured on.
    mutable QHash<int, int> m_heights;
    mutable std::unique_ptr<QTextDocument> m_measure;
};

// A code block: its code sits in the block above the room a scroller takes, and moves into a
// sideways-scrolling panel once the block is narrower than the code.
class QuorvelFinalCutMarkdownCodeBlockView : public QWidget {
    Q_OBJECT
public:
    QuorvelFinalCutMarkdownCodeBlockView(std::optional<QString> language, QString code, QWidget *parent = nullptr);
    QString copiedText() const;
    // The panel the code scrolls in, none while the code fits the block.
    QuorvelFinalCutHorizontalScroller *scroller() const { return m_scroller; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void scrollCode();

    QString m_code;
    QLabel *m_label;
    QVBoxLayout *m_column;
    QSizePolicy m_labelPolicy;
    QuorvelFinalCutHorizontalScroller *m_scroller = nullptr;
};

class QuorvelFinalCutMarkdownTableView : public QuorvelFinalCutHorizontalScroller {
    Q_OBJECT
public:
    explicit QuorvelFinalCutMarkdownTableView(const QuorvelFinalCutMarkdownTable &table, QWidget *parent = nullptr);
    QString copiedText() const { return m_text; }

private:
    QString m_text;
};

class QuorvelFinalCutMarkdownContentView : public QWidget {
    Q_OBJECT
public:
    explicit QuorvelFinalCutMarkdownContentView(const QString &text, QWidget *parent = nullptr);
};

} // namespace quorvel
