/*
 * Builds the stacked child views of one Markdown message from a render plan. A cached plan or a
 * short text is shown within the constructor; a long text first gets a plain placeholder while a
 * pool thread makes the plan, which is then handed back to the UI thread. Both ways end in
 * showPlan, which runs once per view and fills the layout that the constructor has installed.
 */
#include "Quorvel/editor/ui/chat-view/MarkdownContentView.h"

#include "Quorvel/editor/ui/chat-view/AssetPathReferences.h"
#include "Quorvel/editor/ui/chat-view/MarkdownCodeBlockView.h"
#include "Quorvel/editor/ui/chat-view/MarkdownInlineRunView.h"
#include "Quorvel/editor/ui/chat-view/MarkdownTableView.h"
#include "Quorvel/editor/ui/chat-view/MarkdownTextView.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

namespace quorvel {

MarkdownContentView::MarkdownContentView(QString text, QList<AssetModel> attachedAssets,
                                         SwiftUIWindowHost *previewWindowHost, CopyCodeBlockAction onCopyCodeBlock,
                                         QWidget *parent)
    : QWidget(parent)
    , m_text(std::move(text))
    , m_attachedAssets(std::move(attachedAssets))
    , m_previewWindowHost(previewWindowHost)
    , m_onCopyCodeBlock(std::move(onCopyCodeBlock))
{
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> cached = MarkdownHelper::cachedRenderPlan(m_text);
    // A cached plan is used whatever the text's length, so a long message seen before appears at
    // once with no placeholder.
    if (cached || m_text.size() < asyncPlanLength) {
        showPlan(cached ? std::move(cached) : MarkdownHelper::renderPlan(m_text));
        return;
    }
    // A long reply: its start as plain text at once, its plan made off the UI thread.
    auto *placeholder = new QLabel(m_text.left(placeholderLength) + QStringLiteral("\u2026"), this);
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setWordWrap(true);
    placeholder->setFont(MarkdownTextView::fontForHeadingLevel(0));
    m_placeholder = placeholder;
    stack->addWidget(placeholder);
    // The worker gets its own copy of the text and does not look at the view, which may be deleted
    // while the plan is being made.
    QThreadPool::globalInstance()->start([text = m_text, view = QPointer<MarkdownContentView>(this)] {
        std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> plan = MarkdownHelper::renderPlan(text);
        // The call is posted to the application object, which lives on the UI thread, and not to
        // the view, which may be gone. The guarded pointer is tested only there, on the thread
        // that deletes widgets, so the view cannot vanish between the test and the call.
        QMetaObject::invokeMethod(
            qApp,
            [view, plan = std::move(plan)]() mutable {
                if (view)
                    view->showPlan(std::move(plan));
            },
            Qt::QueuedConnection);
    });
}

void MarkdownContentView::showPlan(std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> plan)
{
    // Read before the placeholder is deleted, since it is what later tells a late plan from one
    // shown in the constructor. Without a placeholder the delete does nothing.
    const bool replacing = m_placeholder != nullptr;
    delete m_placeholder;
    m_placeholder = nullptr;
    m_plan = std::move(plan);
    auto *stack = static_cast<QVBoxLayout *>(layout());
    const MarkdownHelper::MarkdownRenderPlan &shown = *m_plan;

    // A single text block needs no runs and no asset lookup, so it gets one text view directly.
    if (shown.blocks.size() == 1 && std::holds_alternative<AttributedText>(shown.blocks.first())) {
        m_pieces.append(new MarkdownTextView(std::get<AttributedText>(shown.blocks.first()), true, this));
    } else if (shown.blocks.isEmpty()) {
        // A plan with no blocks falls back to the message as typed; the plain format keeps Qt from
        // reading tags in it as rich text.
        auto *raw = new QLabel(m_text, this);
        raw->setTextFormat(Qt::PlainText);
        raw->setFont(MarkdownTextView::fontForHeadingLevel(0));
        m_pieces.append(raw);
    } else {
        // The lookup over the attached assets is built only when the plan holds an asset chip. The
        // resolver shares ownership of it, so inline views that keep the resolver can still use it
        // after this function returns; without a lookup it resolves nothing.
        std::shared_ptr<const AttachedAssetLookup> lookup;
        if (shown.containsAssetChip)
            lookup = std::make_shared<const AttachedAssetLookup>(AttachedAssetLookup::build(m_attachedAssets));
        const MarkdownInlineRunView::AssetResolver resolve = [lookup](const AssetPathReference &reference) {
            return lookup ? lookup->resolve(reference) : std::nullopt;
        };
        for (const MarkdownRenderRun &run : shown.runs) {
            if (const auto *inlineRun = std::get_if<MarkdownInlineRun>(&run))
                m_pieces.append(new MarkdownInlineRunView(inlineRun->blocks, m_previewWindowHost, resolve, this));
            else if (const auto *table = std::get_if<MarkdownTable>(&run))
                m_pieces.append(new MarkdownTableView(*table, this));
            else if (const auto *code = std::get_if<MarkdownCodeBlock>(&run))
                m_pieces.append(new MarkdownCodeBlockView(code->code, code->language, m_onCopyCodeBlock, this));
        }
    }
    // Shown in a view already on screen, each piece would lay out every piece before it again: the
    // layout rests while they are added and lays them all out once.
    if (replacing)
        stack->setEnabled(false);
    for (QWidget *piece : std::as_const(m_pieces)) {
        stack->addWidget(piece, 0, Qt::Alignment());
        // A child created under a parent that is already visible stays hidden until it is shown;
        // in the constructor case the pieces appear together with the view.
        if (replacing)
            piece->show();
    }
    if (replacing) {
        // The layout must be enabled again before it is activated, or the pieces would keep their
        // initial geometry. The geometry update then tells the parent's layout that the height has
        // changed, and the signal comes last, when the pieces are in place.
        stack->setEnabled(true);
        stack->activate();
        updateGeometry();
        emit planShown();
    }
}

} // namespace quorvel
