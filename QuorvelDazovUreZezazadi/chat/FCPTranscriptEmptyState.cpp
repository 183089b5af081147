/*
 * Chooses and builds what an empty chat shows, and swaps it when the session, the library paths or
 * the hint index change. rebuild() is the single place that creates the parts: it derives the kind
 * from the model, replaces the whole body if that differs from what is shown, and leaves
 * everything alone otherwise. A new hint index takes a lighter path, where
 * crossFadeToCurrentHint() reuses the two labels made by makeHint(). Those labels, their tickers
 * and this widget share one animated value, from which each label works out its own opacity.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptEmptyState.h"

#include "QuorvelDazovUreZezazadi/chat/FCPLibraryPickerList.h"
#include "QuorvelDazovUreZezazadi/chat/FCPSignInCard.h"
#include "QuorvelDazovUreZezazadi/chat/QuorvelFinalCutChatViewState.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPButtonStyles.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"

#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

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

// A hint's text drawn at the opacity of its part of a cross-fade: the incoming hint at the
// fade's progress, the leaving one at what is left of it.
class FadingLabel : public QLabel {
public:
    // Font and palette are taken from a throwaway label, so that hints look the same as
    // centredText(); it has no parent, hence the unique_ptr. Plain text is forced because
    // paintEvent() draws the raw string, and a label that took it for rich text would measure it
    // differently.
    FadingLabel(std::shared_ptr<const AnimatedValue> fade, bool leaving) : m_fade(std::move(fade)), m_leaving(leaving)
    {
        const std::unique_ptr<QLabel> look(centredText(QString()));
        setTextFormat(Qt::PlainText);
        setFont(look->font());
        setPalette(look->palette());
        setWordWrap(true);
        setAlignment(Qt::AlignHCenter);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    double drawnOpacity() const
    {
        // The two opacities add up to 1: at a progress of 0.25 the incoming hint is drawn at 0.25
        // and the leaving one at 0.75. Clamping keeps both in range should the animated value go
        // past its ends.
        const double progress = std::clamp(m_fade->value(), 0.0, 1.0);
        return m_leaving ? 1 - progress : progress;
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Once the fade has settled at 1 the leaving label ends here. It keeps its old text and
        // its place in the layout but draws nothing.
        const double opacity = drawnOpacity();
        if (opacity <= 0 || text().isEmpty())
            return;
        QPainter painter(this);
        painter.setOpacity(opacity);
        // The text is drawn directly, without QLabel's own painting, so that the painter's opacity
        // applies to it. Word wrap has to be added by hand because alignment() doesn't include it.
        style()->drawItemText(&painter, contentsRect(), int(alignment()) | Qt::TextWordWrap, palette(), true, text(),
                              QPalette::WindowText);
    }

private:
    // Shared with the frame tickers: a discarded hint may still be asked for a frame.
    std::shared_ptr<const AnimatedValue> m_fade;
    bool m_leaving;
};

// A big symbol over a text, 16 apart, kept to the frame's width.
QWidget *symbolOverText(const QString &symbol, QWidget *text, const FCPEmptyStateFrame &frame)
{
    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(16);
    stack->addWidget(bigSymbol(symbol));
    stack->addWidget(text);
    // Without a maximum, as in the mini stage, the content may take the full width inside the
    // padding.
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
    // Other fields are ignored, as these two paths are the ones treated as able to change whether
    // the library's workspace is ready.
    connect(&model, &QuorvelDazovUreZezazadiModel::fieldChanged, this, [this](Field field) {
        if (field == Field::committedLibraryPath || field == Field::activeWorkspacePath)
            rebuild();
    });
    connect(&model.workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &FCPTranscriptEmptyState::rebuild);
    connect(&state, &QuorvelFinalCutChatViewState::fieldChanged, this, [this](StateField field) {
        if (field == StateField::emptyStateHintIndex)
            crossFadeToCurrentHint();
    });
    rebuild();
}

// Runs for each relevant signal, so it must be cheap when nothing visible changes. It also does
// nothing once the view state is gone.
void FCPTranscriptEmptyState::rebuild()
{
    if (!m_state)
        return;
    QuorvelDazovUreZezazadiModel &model = m_state->model();
    const QuorvelWorkflowAuthModel::State &auth = model.workflowAuth().state();
    const bool showsCard = !isWorkflowSessionAuthenticated(auth);
    // The kind is none exactly when the session is not authenticated, which is also when the card
    // shows. The card and the centred content therefore never appear together.
    const FCPEmptyTranscriptKind kind = emptyTranscriptKind(auth, model.derived().isLibraryWorkspaceReady());
    // The card and the library list follow the model themselves: rebuild only when the parts change.
    if (m_built && kind == m_kind && showsCard == m_showsCard)
        return;
    m_built = true;
    m_kind = kind;
    m_showsCard = showsCard;
    if (m_body)
        discardLater(m_body);
    m_body = new QWidget(this);
    // These pointers lead into the body just discarded. All are cleared before building, since
    // only the parts of the new kind are set again; a null m_hint is also what makes
    // crossFadeToCurrentHint() skip a body without a hint.
    m_signInCard = nullptr;
    m_centred = nullptr;
    m_hint = m_leavingHint = m_libraryPrompt = nullptr;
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
    // This stretch and its equal below centre the block vertically. The bottom padding counts as
    // part of the block, so a hint with 80 of padding sits about 40 above the true middle.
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
        // The large factor gives the content nearly all the width until it meets its maximum; the
        // side stretches then share the rest. A hint limited to 240 in a width of 400 gets about
        // 80 on each side.
        padded->addWidget(m_centred, 1000);
        padded->addStretch(1);
        body->addLayout(padded);
    }
    body->addStretch(1);
    layout()->addWidget(m_body);
}

QWidget *FCPTranscriptEmptyState::makeHint(const FCPEmptyStateFrame &frame)
{
    // The two texts share one place; only the incoming one sizes it.
    auto *texts = new QWidget;
    auto *place = new QGridLayout(texts);
    place->setContentsMargins(0, 0, 0, 0);
    // Starting at 1 shows the first hint at full opacity, with no fade when the body is built.
    m_hintFade = std::make_shared<AnimatedValue>(1);
    auto *incoming = new FadingLabel(m_hintFade, false);
    auto *leaving = new FadingLabel(m_hintFade, true);
    leaving->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    place->addWidget(leaving, 0, 0);
    place->addWidget(incoming, 0, 0);
    m_hint = incoming;
    m_leavingHint = leaving;
    m_hint->setObjectName(QStringLiteral("emptyStateHint"));
    // value() gives an empty string for an index outside the list, where operator[] would be
    // invalid; the label then paints nothing.
    m_hint->setText(QuorvelFinalCutChatViewState::emptyStateHints().value(m_state->emptyStateHintIndex()));
    // Each label gets its own ticker as a direct child, which is how crossFadeToCurrentHint()
    // finds it. The test holds a share of this fade, so it stays valid after m_hintFade is
    // replaced by a later rebuild.
    for (QWidget *label : {static_cast<QWidget *>(incoming), static_cast<QWidget *>(leaving)})
        new FrameTicker(label, [fade = m_hintFade] { return !fade->isSettled(); });
    return symbolOverText(QStringLiteral("bubble.left.and.text.bubble.right"), texts, frame);
}

void FCPTranscriptEmptyState::crossFadeToCurrentHint()
{
    if (!m_hint || !m_leavingHint || !m_hintFade)
        return;
    const QString next = QuorvelFinalCutChatViewState::emptyStateHints().value(m_state->emptyStateHintIndex());
    // An unchanged text would only fade over itself.
    if (next == m_hint->text())
        return;
    // The old text has to move to the leaving label before the new one overwrites it.
    m_leavingHint->setText(m_hint->text());
    m_hint->setText(next);
    // Back to 0 before the transition, so a hint that arrives in mid-fade also starts from
    // invisible.
    m_hintFade->set(0);
    transition(*m_hintFade, 1, {KitCurve::easeInOut, 0.24});
    // The tickers are kicked after the transition is set up, because their test asks whether the
    // fade has settled.
    for (QLabel *label : {m_hint, m_leavingHint})
        if (auto *ticker = label->findChild<FrameTicker *>(QString(), Qt::FindDirectChildrenOnly))
            ticker->kick();
}

double FCPTranscriptEmptyState::hintOpacity() const
{
    // The cast holds because makeHint() alone sets these pointers to a label, and it makes a
    // FadingLabel. The header can name only QLabel, as the class is local to this source.
    return m_hint ? static_cast<const FadingLabel *>(m_hint)->drawnOpacity() : 0;
}

double FCPTranscriptEmptyState::leavingHintOpacity() const
{
    return m_leavingHint ? static_cast<const FadingLabel *>(m_leavingHint)->drawnOpacity() : 0;
}

QWidget *FCPTranscriptEmptyState::makeLibraryEmptyState(const FCPEmptyStateFrame &frame)
{
    m_libraryPrompt = centredText(QStringLiteral("Select a Final Cut Library to get started"));
    QWidget *content = symbolOverText(QStringLiteral("books.vertical"), m_libraryPrompt, frame);
    // Relies on symbolOverText() installing a QVBoxLayout. Adding the panel to that same stack
    // gives it the same gap of 16 and the same maximum width as the prompt.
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
