#include "Quorvel/editor/ui/chat-view/markdown/MarkdownContentView.h"

#include "Quorvel/editor/ui/chat-view/markdown/AssetPathReferences.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownCodeBlockView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownInlineRunView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownLazyBlocksView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTableView.h"
#include "Quorvel/editor/ui/chat-view/markdown/MarkdownTextView.h"

#include "shared/ui-kit/SystemColors.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QThreadPool>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>

namespace quorvel {

namespace {

// Plain text of a message in the primary label colour, as its parsed runs are drawn, not in
// the window palette's full white.
void setPrimaryInk(QLabel *label)
{
    QPalette ink = label->palette();
    ink.setColor(QPalette::WindowText, SystemColors::primaryText());
    label->setPalette(ink);
}

// The blocks of the last long plans shown: a row made anew for a long reply (scrolled back into
// view) finds them here instead of cutting its text again. Filled from worker threads too.
std::shared_ptr<const MarkdownLazyBlocksView::Blocks>
lazyBlocksFor(const std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> &plan)
{
    static std::mutex mutex;
    static QList<std::pair<std::weak_ptr<const MarkdownHelper::MarkdownRenderPlan>,
                           std::shared_ptr<const MarkdownLazyBlocksView::Blocks>>>
        recent;
    {
        const std::lock_guard lock(mutex);
        for (const auto &[known, blocks] : std::as_const(recent))
            if (known.lock() == plan)
                return blocks;
    }
    auto blocks = std::make_shared<const MarkdownLazyBlocksView::Blocks>(MarkdownLazyBlocksView::blocksOf(plan->runs));
    const std::lock_guard lock(mutex);
    // Blocks whose plan has left the plan cache (and every view) go first: they hold a copy of
    // the reply's text.
    recent.removeIf([](const auto &entry) { return entry.first.expired(); });
    recent.prepend({plan, blocks});
    while (recent.size() > 4)
        recent.removeLast();
    return blocks;
}

} // namespace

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
    if (cached || m_text.size() < asyncPlanLength) {
        showPlan(cached ? std::move(cached) : MarkdownHelper::renderPlan(m_text));
        return;
    }
    // A long reply: its start as plain text at once, its plan made off the UI thread.
    auto *placeholder = new QLabel(m_text.left(placeholderLength) + QStringLiteral("\u2026"), this);
    placeholder->setTextFormat(Qt::PlainText);
    placeholder->setWordWrap(true);
    placeholder->setFont(MarkdownTextView::fontForHeadingLevel(0));
    setPrimaryInk(placeholder);
    m_placeholder = placeholder;
    stack->addWidget(placeholder);
    QThreadPool::globalInstance()->start([text = m_text, view = QPointer<MarkdownContentView>(this)] {
        std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> plan = MarkdownHelper::renderPlan(text);
        lazyBlocksFor(plan); // cut here too, off the UI thread
        QMetaObject::invokeMethod(
            qApp,
            [view, plan = std::move(plan)]() mutable {
                if (view)
                    view->showPlan(std::move(plan));
            },
            Qt::QueuedConnection);
    });
}

// Makes the view of one run; asset references resolve against the attached assets, looked up
// only when the plan holds a chip.
MarkdownLazyBlocksView::Factory MarkdownContentView::pieceFactory() const
{
    std::shared_ptr<const AttachedAssetLookup> lookup;
    if (m_plan->containsAssetChip)
        lookup = std::make_shared<const AttachedAssetLookup>(AttachedAssetLookup::build(m_attachedAssets));
    const MarkdownInlineRunView::AssetResolver resolve = [lookup](const AssetPathReference &reference) {
        return lookup ? lookup->resolve(reference) : std::nullopt;
    };
    return [resolve, host = m_previewWindowHost, copy = m_onCopyCodeBlock](const MarkdownRenderRun &run,
                                                                           QWidget *parent) -> QWidget * {
        if (const auto *inlineRun = std::get_if<MarkdownInlineRun>(&run))
            return new MarkdownInlineRunView(inlineRun->blocks, host, resolve, parent);
        if (const auto *table = std::get_if<MarkdownTable>(&run))
            return new MarkdownTableView(*table, parent);
        const auto &code = std::get<MarkdownCodeBlock>(run);
        return new MarkdownCodeBlockView(code.code, code.language, copy, parent);
    };
}

void MarkdownContentView::showPlan(std::shared_ptr<const MarkdownHelper::MarkdownRenderPlan> plan)
{
    const bool replacing = m_placeholder != nullptr;
    delete m_placeholder;
    m_placeholder = nullptr;
    m_plan = std::move(plan);
    auto *stack = static_cast<QVBoxLayout *>(layout());
    const MarkdownHelper::MarkdownRenderPlan &shown = *m_plan;

    // Asked of a short reply only: its runs are tokenised for their views anyway.
    const auto holdsRunTooLongToFlow = [&shown] {
        return std::any_of(shown.runs.begin(), shown.runs.end(), [](const MarkdownRenderRun &run) {
            const auto *inlineRun = std::get_if<MarkdownInlineRun>(&run);
            return inlineRun && MarkdownInlineRunView::isTooLongToFlow(inlineRun->blocks);
        });
    };
    if ((m_text.size() >= asyncPlanLength || holdsRunTooLongToFlow()) && !shown.blocks.isEmpty()) {
        // A long reply, or one with a run of chips too long to flow whole: its blocks made as
        // they come into view.
        m_lazy = new MarkdownLazyBlocksView(lazyBlocksFor(m_plan), pieceFactory(), this);
        stack->addWidget(m_lazy);
        if (replacing) {
            m_lazy->show();
            updateGeometry();
            emit planShown();
        }
        return;
    }
    if (shown.blocks.size() == 1 && std::holds_alternative<AttributedText>(shown.blocks.first())) {
        m_pieces.append(new MarkdownTextView(std::get<AttributedText>(shown.blocks.first()), true, this));
    } else if (shown.blocks.isEmpty()) {
        auto *raw = new QLabel(m_text, this);
        raw->setTextFormat(Qt::PlainText);
        raw->setFont(MarkdownTextView::fontForHeadingLevel(0));
        setPrimaryInk(raw);
        m_pieces.append(raw);
    } else {
        const MarkdownLazyBlocksView::Factory make = pieceFactory();
        for (const MarkdownRenderRun &run : shown.runs)
            m_pieces.append(make(run, this));
    }
    // Shown in a view already on screen, each piece would lay out every piece before it again: the
    // layout rests while they are added and lays them all out once.
    if (replacing)
        stack->setEnabled(false);
    for (QWidget *piece : std::as_const(m_pieces)) {
        stack->addWidget(piece, 0, Qt::Alignment());
        if (replacing)
            piece->show();
    }
    if (replacing) {
        stack->setEnabled(true);
        stack->activate();
        updateGeometry();
        emit planShown();
    }
}

} // namespace quorvel
