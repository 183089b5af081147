#include "Quorvel/editor/ui/chat-view/MarkdownContentView.h"

#include "Quorvel/editor/ui/chat-view/AssetPathReferences.h"
#include "Quorvel/editor/ui/chat-view/MarkdownCodeBlockView.h"
#include "Quorvel/editor/ui/chat-view/MarkdownInlineRunView.h"
#include "Quorvel/editor/ui/chat-view/MarkdownTableView.h"
#include "Quorvel/editor/ui/chat-view/MarkdownTextView.h"

#include <QLabel>
#include <QVBoxLayout>

namespace quorvel {

MarkdownContentView::MarkdownContentView(QString text, QList<AssetModel> attachedAssets,
                                         SwiftUIWindowHost *previewWindowHost, CopyCodeBlockAction onCopyCodeBlock,
                                         QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_plan(MarkdownHelper::renderPlan(m_text))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    const MarkdownHelper::MarkdownRenderPlan &plan = *m_plan;

    if (plan.blocks.size() == 1 && std::holds_alternative<AttributedText>(plan.blocks.first())) {
        m_pieces.append(new MarkdownTextView(std::get<AttributedText>(plan.blocks.first()), true, this));
    } else if (plan.blocks.isEmpty()) {
        auto *raw = new QLabel(m_text, this);
        raw->setTextFormat(Qt::PlainText);
        raw->setFont(MarkdownTextView::fontForHeadingLevel(0));
        m_pieces.append(raw);
    } else {
        std::shared_ptr<const AttachedAssetLookup> lookup;
        if (plan.containsAssetChip)
            lookup = std::make_shared<const AttachedAssetLookup>(AttachedAssetLookup::build(attachedAssets));
        const MarkdownInlineRunView::AssetResolver resolve = [lookup](const AssetPathReference &reference) {
            return lookup ? lookup->resolve(reference) : std::nullopt;
        };
        for (const MarkdownRenderRun &run : plan.runs) {
            if (const auto *inlineRun = std::get_if<MarkdownInlineRun>(&run))
                m_pieces.append(new MarkdownInlineRunView(inlineRun->blocks, previewWindowHost, resolve, this));
            else if (const auto *table = std::get_if<MarkdownTable>(&run))
                m_pieces.append(new MarkdownTableView(*table, this));
            else if (const auto *code = std::get_if<MarkdownCodeBlock>(&run))
                m_pieces.append(new MarkdownCodeBlockView(code->code, code->language, onCopyCodeBlock, this));
        }
    }
    for (QWidget *piece : m_pieces)
        stack->addWidget(piece, 0, Qt::Alignment());
}

} // namespace quorvel
