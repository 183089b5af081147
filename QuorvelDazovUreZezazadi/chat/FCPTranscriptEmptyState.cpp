#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptEmptyState.h"

#include "QuorvelDazovUreZezazadi/chat/FCPLibraryPickerList.h"
#include "QuorvelDazovUreZezazadi/chat/FCPSignInCard.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

using Field = QuorvelDazovUreZezazadiModel::Field;
using StateField = QuorvelFinalCutChatViewState::Field;

namespace {

// The faint rounded panel the open libraries sit on in the empty state.
class LibraryListPanel : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12);
        painter.fillPath(shape, whiteAt(0.04));
        painter.setPen(QPen(whiteAt(0.08), 1));
        painter.drawPath(shape);
    }
};

QLabel *centredText(const QString &text)
{
    QLabel *label = makePanelLabel(text, 13, QFont::Medium, panelSecondary());
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignHCenter);
    return label;
}

QLabel *bigSymbol(const QString &name)
{
    QLabel *symbol = makePanelLabel(symbolGlyph(name), 26, QFont::DemiBold, panelSecondary());
    symbol->setAlignment(Qt::AlignHCenter);
    return symbol;
}

// A big symbol over a text, 16 apart, kept to the frame's width.
QWidget *symbolOverText(const QString &symbol, QLabel *text, const FCPEmptyStateFrame &frame)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(bigSymbol(symbol));
    stack->addWidget(text);
    if (frame.maxWidth)
        content->setMaximumWidth(int(*frame.maxWidth));
    return content;
}

} // namespace

FCPTranscriptEmptyState::FCPTranscriptEmptyState(QuorvelFinalCutChatViewState &state, FCPLayoutStage stage,
                                                 QWidget *parent)
    : QWidget(parent)
    , m_state(&state)
    , m_stage(stage)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    QuorvelDazovUreZezazadiModel &model = state.model();
    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::committedLibraryPath || field == Field::activeWorkspacePath)
            rebuild();
    });
    connect(&model.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &FCPTranscriptEmptyState::rebuild);
    connect(&state, &QuorvelFinalCutChatViewState::fieldChanged, this, [this](StateField field) {
        if (field == StateField::emptyStateHintIndex && m_hint)
            m_hint->setText(QuorvelFinalCutChatViewState::emptyStateHints().value(m_state->emptyStateHintIndex()));
    });
    rebuild();
}

void FCPTranscriptEmptyState::rebuild()
{
    if (!m_state)
        return;
    QuorvelDazovUreZezazadiModel &model = m_state->model();
    const QuorvelWorkflowAuthModel::State &auth = model.workflowAuth().state();
    const bool showsCard = !isWorkflowSessionAuthenticated(auth);
    const FCPEmptyTranscriptKind kind = emptyTranscriptKind(auth, model.isLibraryWorkspaceReady());
    // The card and the library list follow the model themselves: rebuild only when the parts change.
    if (m_built && kind == m_kind && showsCard == m_showsCard)
        return;
    m_built = true;
    m_kind = kind;
    m_showsCard = showsCard;
    if (m_body)
        discardLater(m_body);
    m_body = new QWidget(this);
    m_signInCard = nullptr;
    m_centred = nullptr;
    m_hint = m_libraryPrompt = nullptr;
    m_libraryList = nullptr;
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(0);
    if (showsCard) {
        auto *padded = new QVBoxLayout;
        padded->setContentsMargins(12, 12, 12, 0);
        padded->addWidget(m_signInCard = new FCPSignInCard(&model));
        body->addLayout(padded);
    }
    body->addStretch(1);
    const FCPEmptyStateFrame frame = emptyStateFrame(kind, m_stage);
    if (kind == FCPEmptyTranscriptKind::hint)
        m_centred = makeHint(frame);
    else if (kind == FCPEmptyTranscriptKind::library)
        m_centred = makeLibraryEmptyState(frame);
    if (m_centred) {
        // As wide as the frame allows, centred in what is left.
        auto *padded = new QHBoxLayout;
        padded->setContentsMargins(int(frame.horizontalPadding), 0, int(frame.horizontalPadding), int(frame.bottomPadding));
        padded->setSpacing(0);
        m_centred->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        padded->addStretch(1);
        padded->addWidget(m_centred, 1000);
        padded->addStretch(1);
        body->addLayout(padded);
    }
    body->addStretch(1);
    layout()->addWidget(m_body);
}

QWidget *FCPTranscriptEmptyState::makeHint(const FCPEmptyStateFrame &frame)
{
    m_hint = centredText(QuorvelFinalCutChatViewState::emptyStateHints().value(m_state->emptyStateHintIndex()));
    m_hint->setObjectName(QStringLiteral("emptyStateHint"));
    return symbolOverText(QStringLiteral("bubble.left.and.text.bubble.right"), m_hint, frame);
}

QWidget *FCPTranscriptEmptyState::makeLibraryEmptyState(const FCPEmptyStateFrame &frame)
{
    m_libraryPrompt = centredText(QStringLiteral("Select a Final Cut Library to get started"));
    QWidget *content = symbolOverText(QStringLiteral("books.vertical"), m_libraryPrompt, frame);
    auto *stack = static_cast<QVBoxLayout *>(content->layout());
    auto *panel = new LibraryListPanel;
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    panelLayout->setSpacing(0);
    panelLayout->addWidget(m_libraryList = new FCPLibraryPickerList(&m_state->model(), false));
    stack->addWidget(panel);
    return content;
}

} // namespace quorvel
