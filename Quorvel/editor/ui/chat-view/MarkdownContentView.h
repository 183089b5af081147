#pragma once

// The Markdown text of one chat message as native views: running text with its inline styles,
// asset paths as chips in the flow of the text, tables and fenced code blocks, stacked top to
// bottom. Message text comes from agents: nothing in it is ever read as markup, and links open
// only when clicked, and only http and https ones.
//
// The entry point for every view that shows a message's Markdown: give it the text, the assets
// attached to the message (asset paths resolve against them), the window host for asset previews
// (none: chips open nothing) and the copy action of code blocks (none: no copy control).

#include "Quorvel/editor/ui/chat-view/MarkdownHelper.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorvel {

class MarkdownContentView : public QWidget {
    Q_OBJECT
public:
    using CopyCodeBlockAction = std::function<void(const QString &)>;

    MarkdownContentView(QString text, QList<AssetModel> attachedAssets, SwiftUIWindowHost *previewWindowHost,
                        CopyCodeBlockAction onCopyCodeBlock, QWidget *parent = nullptr);

    const QString &text() const { return m_text; }
    // The plan the view was drawn from.
    const std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> &plan() const { return m_plan; }
    // The drawn pieces, top to bottom (one for a single paragraph or raw text).
    QList<QWidget *> pieces() const { return m_pieces; }

private:
    QString m_text;
    std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> m_plan;
    QList<QWidget *> m_pieces;
};

} // namespace quorvel
