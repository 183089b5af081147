/*
 * Shows one document's text, or a status line in its place, for a single load that the constructor
 * starts. The loader alone decides between text, too large and failed; this widget passes it the
 * byte limit but does not check sizes itself. Each state goes through setLoadState, which keeps
 * the stored state, the status label and the text view in step.
 */
#include "QuorvelDazovUreZezazadi/views/WorkspaceDocumentTextPreview.h"

#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/AppButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QVBoxLayout>

namespace quorvel {

namespace State = WorkspaceDocumentTextPreviewState;

WorkspaceDocumentTextPreview::WorkspaceDocumentTextPreview(WorkspaceDocumentItem item, qint64 byteLimit, Loader loader,
                                                           std::function<void()> openInDefaultApp, QWidget *parent)
    : QWidget(parent)
    , m_item(std::move(item))
    , m_byteLimit(byteLimit)
    , m_status(makePanelLabel(QString(), 12, QFont::Medium, panelSecondary()))
    , m_text(new QPlainTextEdit)
{
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    // Only the Window role changes, the one autoFillBackground paints with; the other roles stay
    // inherited.
    palette.setColor(QPalette::Window, FCPPanelPalette::background());
    setPalette(palette);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(10);
    auto *header = new QHBoxLayout;
    // Reads m_item because the item parameter has already been moved from.
    header->addWidget(makePanelLabel(m_item.relativePath, 13, QFont::DemiBold, panelPrimary()), 1);
    header->addWidget(new AppButton(QStringLiteral("Open in Default App"), std::nullopt, AppButtonKind::secondary,
                                    AppButtonSize::small, false, std::move(openInDefaultApp)));
    column->addLayout(header);
    column->addWidget(m_status);
    // Workspace files may have been written by an agent: shown as plain text, never as markup.
    m_text->setReadOnly(true);
    m_text->setFrameShape(QFrame::NoFrame);
    column->addWidget(m_text, 1);
    // Must follow the addWidget calls: making a label visible while it has no parent would open it
    // as a window of its own.
    setLoadState(State::Loading{});
    // load takes the loader by value, so the coroutine's frame holds its own copy and does not
    // depend on this lambda's captures.
    m_tasks.start([this, loader = std::move(loader)] { return load(loader); });
}

QCoro::Task<> WorkspaceDocumentTextPreview::load(Loader loader)
{
    // The read goes through the caller's loader and reads nothing of the preview: closing the
    // preview stops the wait, not the read.
    auto reading = unlessCancelled(loader(m_byteLimit), m_tasks.token());
    WorkspaceDocumentLoadState state = co_await std::move(reading);
    setLoadState(std::move(state));
}

QString WorkspaceDocumentTextPreview::shownText() const
{
    if (std::holds_alternative<State::Loaded>(m_loadState))
        return std::get<State::Loaded>(m_loadState).text;
    // Relies on setLoadState having written the label for the current state.
    return m_status->text();
}

void WorkspaceDocumentTextPreview::setLoadState(WorkspaceDocumentLoadState state)
{
    m_loadState = std::move(state);
    QString status;
    if (std::holds_alternative<State::Loading>(m_loadState))
        status = QStringLiteral("Loading preview...");
    else if (const auto *large = std::get_if<State::TooLarge>(&m_loadState))
        status = QStringLiteral("This file is too large to preview (%1 bytes).").arg(large->size);
    else if (const auto *failed = std::get_if<State::Failed>(&m_loadState))
        status = failed->text;
    m_status->setText(status);
    // An empty status hides the label so that it takes no room above the document. A TooLarge size
    // of 2048 reads "(2048 bytes)".
    m_status->setVisible(!status.isEmpty());
    const auto *loaded = std::get_if<State::Loaded>(&m_loadState);
    // States other than Loaded also clear the view, so no earlier text lingers in it.
    m_text->setPlainText(loaded ? loaded->text : QString());
    m_text->setVisible(loaded != nullptr);
}

} // namespace quorvel
