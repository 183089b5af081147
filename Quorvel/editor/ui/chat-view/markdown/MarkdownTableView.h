#pragma once

// A Markdown table drawn as one block of monospaced text, every column padded to a common width
// counted in user-perceived characters, with a pipe-table separator under the header. The text
// never wraps: a table wider than the message scrolls sideways in a strip that never scrolls
// vertically and is as tall as the table, plus the scroller when one is needed.

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"

#include <QLabel>
#include <QScrollArea>
#include <QWidget>

namespace quorvel {

// The horizontal strip: the scroller below the content, shown only when the content is wider
// than the strip by more than half a point.
class InlineHorizontalScrollView : public QScrollArea {
    Q_OBJECT
public:
    explicit InlineHorizontalScrollView(QWidget *parent = nullptr);

    // Whether room for the scroller is kept; before the first layout the last decision holds.
    bool reservesScrollerSpace() const;
    int horizontalScrollerHeight() const;
    // The height the strip asks for: the content's, plus the scroller's when reserved.
    int intrinsicHeight() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The layout pass: publishes a changed height, and only a changed one.
    void tile();

    mutable bool m_lastReservedScrollerSpace = false;
    std::optional<QSize> m_cachedIntrinsicContentSize;
};

class InlineHorizontalScrollContainer : public InlineHorizontalScrollView {
    Q_OBJECT
public:
    // Takes over `content`.
    explicit InlineHorizontalScrollContainer(QWidget *content, QWidget *parent = nullptr);
    // Puts new content in and refits.
    void applyContent(QWidget *content);
};

class MarkdownTableView : public QWidget {
    Q_OBJECT
public:
    explicit MarkdownTableView(const MarkdownTable &table, QWidget *parent = nullptr);

    // The table as lines of equal length, joined with line feeds.
    static QString tableText(const MarkdownTable &table);

    QLabel *textLabel() const { return m_label; }
    InlineHorizontalScrollContainer *strip() const { return m_strip; }

private:
    QLabel *m_label;
    InlineHorizontalScrollContainer *m_strip;
};

} // namespace quorvel
