#pragma once

// The Markdown text of one chat message as native views: running text with its inline styles,
// asset paths as chips in the flow of the text, tables and fenced code blocks, stacked top to
// bottom. Message text comes from agents: nothing in it is ever read as markup, and links open
// only when clicked, and only http and https ones.
//
// The entry point for every view that shows a message's Markdown: give it the text, the assets
// attached to the message (asset paths resolve against them), the window host for asset previews
// (none: chips open nothing) and the copy action of code blocks (none: no copy control).

#include "Quorvel/editor/ui/chat-view/markdown/MarkdownHelper.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownLazyBlocksView.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvel {

// A text whose plan is not cached yet and that is long (from `asyncPlanLength` characters) is
// parsed on a worker thread: until its plan arrives the view shows the text's start as plain
// text, then its pieces. The plan is cached by text, so the message is parsed once. A long text's
// pieces are made only as they come into view (`MarkdownLazyBlocksView`).
class MarkdownContentView : public QWidget {
    Q_OBJECT
public:
    using CopyCodeBlockAction = std::function<void(const QString &)>;
    static constexpr qsizetype asyncPlanLength = 20000;
    // How much of a long text shows while its plan is made.
    static constexpr qsizetype placeholderLength = 2000;

    MarkdownContentView(QString text, QList<AssetModel> attachedAssets, SwiftUIWindowHost *previewWindowHost,
                        CopyCodeBlockAction onCopyCodeBlock, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    // The plan the view was drawn from; none while a long text's plan is being made.
    const std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> &plan() const { return m_plan; }
    // The drawn pieces, top to bottom (one for a single paragraph or raw text); for a long text,
    // those made now.
    QList<QWidget *> pieces() const { return m_lazy ? m_lazy->madeWidgets() : m_pieces; }
    // The view of a long text's blocks, else null.
    MarkdownLazyBlocksView *lazyBlocks() const { return m_lazy; }
    bool isWaitingForPlan() const { return m_placeholder != nullptr; }

signals:
    // A long text's plan arrived and its pieces replaced the placeholder.
    void planShown();

private:
    void showPlan(std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> plan);
    MarkdownLazyBlocksView::Factory pieceFactory() const;

    QString m_text;
    QList<AssetModel> m_attachedAssets;
    QPointer<SwiftUIWindowHost> m_previewWindowHost;
    CopyCodeBlockAction m_onCopyCodeBlock;
    std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> m_plan;
    QList<QWidget *> m_pieces;
    QWidget *m_placeholder = nullptr;
    MarkdownLazyBlocksView *m_lazy = nullptr;
};

} // namespace quorvel
