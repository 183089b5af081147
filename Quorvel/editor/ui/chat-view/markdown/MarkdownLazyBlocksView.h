#pragma once

// A long reply as a column of blocks made only as they come into view. The reply's runs are cut
// into blocks of at most a few dozen lines (a paragraph running on for pages is cut at a space),
// each standing in by an estimate of its height until it is made; the blocks meeting the visible
// part of the view, and half a screen around it, have widgets, measured at the view's width, and
// those that have scrolled far away give theirs up. So a reply of megabytes costs the widgets of
// one screen, wherever it is scrolled to, and the scroll bar spans the whole reply.

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTypes.h"

#include <QList>
#include <QScrollBar>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvel {

class MarkdownLazyBlocksView : public QWidget {
    Q_OBJECT
public:
    struct Block {
        MarkdownRenderRun run;
        int lines = 1;             // line feeds + 1 (rows, for a table)
        qsizetype characters = 0;  // for the wrapping estimate
    };
    using Blocks = QList<Block>;
    using Factory = std::function<QWidget *(const MarkdownRenderRun &, QWidget *parent)>;

    // How much text one block holds at most.
    static constexpr int blockLines = 40;
    static constexpr qsizetype blockCharacters = 4000;
    // The gap between blocks.
    static constexpr int spacing = 4;

    // The blocks of `runs`, with text runs without chips cut to size.
    static Blocks blocksOf(const QList<MarkdownRenderRun> &runs);

    MarkdownLazyBlocksView(std::shared_ptr<const Blocks> blocks, Factory make, QWidget *parent = nullptr);

    qsizetype blockCount() const { return m_blocks->size(); }
    // The widgets made now, top to bottom.
    QList<QWidget *> madeWidgets() const;
    // Makes the blocks in view now rather than on the next turn of the event loop.
    void refresh();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct Slot {
        QPointer<QWidget> widget;
        int measured = -1; // at m_measuredWidth
    };
    int estimate(qsizetype index, int width) const;
    int heightOf(qsizetype index, int width) const;
    void scheduleRefresh();
    void followScrolling();
    void keepInPlace(int shift);
    QRect wantedArea() const;

    std::shared_ptr<const Blocks> m_blocks;
    Factory m_make;
    QList<Slot> m_slots;
    QList<QPointer<QScrollBar>> m_followed;
    int m_measuredWidth = -1;
    mutable int m_totalWidth = -1; // the width m_total was summed at
    mutable int m_total = 0;
    bool m_refreshQueued = false;
    bool m_refreshing = false;
    double m_lineSpacing;
    double m_averageCharacterWidth;
};

} // namespace quorvel
