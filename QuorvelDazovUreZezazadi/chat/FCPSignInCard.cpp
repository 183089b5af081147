/*
 * Lays out the sign-in card once in the constructor and afterwards changes only its texts and
 * whether its buttons respond. The buttons come from signInButtonEntries(), and a click goes
 * through the model, either to the workflow session or to the desktop application. The session
 * answers with stateChanged, which runs refresh(), so a click handler never touches the card's
 * widgets itself. The card doesn't own the model and holds it weakly, but the constructor uses it
 * directly and needs a live one.
 */
#include "QuorvelDazovUreZezazadi/chat/FCPSignInCard.h"

#include "QuorvelDazovUreZezazadi/chat/FCPTranscriptRules.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"

#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quorvel {

namespace {

QColor cardFill() { return QColor::fromRgbF(0.16f, 0.125f, 0.09f, 0.72f); }

QColor orangeAt(double opacity) { return SystemColors::withOpacity(SystemColors::orange(), opacity); }

// A button's face: the symbol and the title on a faint rounded pill that takes its share of the row.
class SignInButtonLabel : public QWidget {
public:
    SignInButtonLabel(const QString &title, const QString &systemImage)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(6, 7, 6, 7);
        row->setSpacing(6);
        row->addStretch(1);
        row->addWidget(makePanelLabel(symbolGlyph(systemImage), 12, QFont::DemiBold, panelPrimary()));
        row->addWidget(makePanelLabel(title, 11, QFont::DemiBold, panelPrimary()));
        row->addStretch(1);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A fill without an outline can use the whole rectangle; the half-pixel inset of the
        // card's own shape is needed only for its border.
        painter.fillPath(roundedRectPath(rect(), 8), whiteAt(0.08));
    }
};

} // namespace

FCPSignInCard::FCPSignInCard(QuorvelDazovUreZezazadiModel *model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    auto *content = new QVBoxLayout(this);
    content->setContentsMargins(12, 12, 12, 12);
    content->setSpacing(12);

    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    QLabel *badge = makePanelLabel(symbolGlyph(QStringLiteral("person.crop.circle.badge.exclamationmark")), 18,
                                   QFont::DemiBold, orangeAt(1));
    badge->setFixedSize(22, 22);
    badge->setAlignment(Qt::AlignCenter);
    header->addWidget(badge, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    m_title = makePanelLabel(QString(), 13, QFont::DemiBold, panelPrimary());
    m_detail = makePanelLabel(QString(), 11, QFont::Medium, panelSecondary());
    m_detail->setWordWrap(true);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    header->addLayout(texts, 1);
    content->addLayout(header);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // The handler is kept by the button and may run after the model is gone. The weak pointer
    // turns such a click into nothing.
    const QPointer<QuorvelDazovUreZezazadiModel> guarded = model;
    for (const FCPSignInButtonEntry &entry : signInButtonEntries()) {
        // The handler runs long after this loop has ended, so it takes its own copies of the
        // entry's values.
        const std::optional<QString> provider = entry.provider;
        const QString providerName = entry.title;
        auto *button = new FCPStyledButton(FCPButtonStyle::action(), new SignInButtonLabel(entry.title, entry.systemImage),
                                           [guarded, provider, providerName] {
                                               if (!guarded)
                                                   return;
                                               // An entry with a provider signs in there, so the
                                               // first button calls signIn with "google" and
                                               // "Google". "Open App" has no provider and takes the
                                               // other branch.
                                               if (provider)
                                                   guarded->workflowAuth().signIn(*provider, providerName);
                                               else
                                                   guarded->managerApp().openManagerApp();
                                           },
                                           this);
        button->setObjectName(entry.title);
        // Must stay equal to the busy value of signInButtonOpacity(), which states the same rule
        // separately.
        button->setDisabledOpacity(0.5);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        hoverTooltip(button, entry.tooltip);
        m_buttons.append(button);
        buttons->addWidget(button, 1);
    }
    content->addLayout(buttons);

    // The signal reports later changes only, so the direct call to refresh() fills the labels,
    // created empty above, for the first time.
    connect(&model->workflowAuth(), &QuorvelWorkflowAuthModel::stateChanged, this, &FCPSignInCard::refresh);
    refresh();
}

QString FCPSignInCard::titleText() const { return m_title->text(); }
QString FCPSignInCard::detailText() const { return m_detail->text(); }

void FCPSignInCard::refresh()
{
    if (!m_model)
        return;
    const QuorvelWorkflowAuthModel::State &state = m_model->workflowAuth().state();
    m_title->setText(state.shortStatus());
    m_detail->setText(state.statusMessage());
    // All buttons are disabled together, including the one that opens the application, so no
    // second request can start from here while one is under way.
    const bool busy = isWorkflowSessionBusy(state);
    for (FCPStyledButton *button : m_buttons)
        button->setEnabled(!busy);
}

void FCPSignInCard::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide reaches half a pixel to either side of its path. In a card 300 wide the path
    // runs from 0.5 to 299.5, so the border covers 0 to 300 and isn't cut off at the edges.
    const QPainterPath shape = roundedRectPath(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10);
    painter.fillPath(shape, cardFill());
    painter.setPen(QPen(orangeAt(0.16), 1));
    painter.drawPath(shape);
}

} // namespace quorvel
