#include "Quorvel/companion/screens/AccountView.h"

#include "shared/workflow-auth/view/QuorvelWorkflowAuthView.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/Surfaces.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainterPath>
#include <QRegion>

namespace quorvel {

AccountIdentity AccountIdentity::of(const std::optional<QuorvelWorkflowAuthSnapshot> &snapshot)
{
    if (!snapshot)
        return {QStringLiteral("Quorvel"), QStringLiteral("Signed in"), std::nullopt};
    const bool hasName = snapshot->name && !snapshot->name->isEmpty();
    const QString label = hasName ? *snapshot->name : snapshot->email;
    std::optional<QString> second;
    if (hasName && *snapshot->name != snapshot->email && !snapshot->email.isEmpty())
        second = snapshot->email;
    return {label, label, second};
}

namespace {

constexpr double panelCornerRadius = 14;

} // namespace

AccountBody accountBody(QuorvelWorkflowAuthModel::State::Case state)
{
    using Case = QuorvelWorkflowAuthModel::State::Case;
    switch (state) {
    case Case::authenticated:
        return AccountBody::accountCard;
    case Case::checking:
    case Case::signingIn:
    case Case::signingOut:
        return AccountBody::busyPanel;
    case Case::missing:
    case Case::expired:
    case Case::failed:
        break;
    }
    return AccountBody::panel;
}

AccountView::AccountView(QuorvelWorkflowAuthModel &auth, QWidget *parent) : PageScaffold(parent), m_auth(auth)
{
    connect(&m_auth, &QuorvelWorkflowAuthModel::stateChanged, this, &AccountView::rebuild);
    connect(&m_auth, &QuorvelWorkflowAuthModel::snapshotChanged, this, &AccountView::rebuild);
    rebuild();
}

bool AccountView::eventFilter(QObject *watched, QEvent *event)
{
    // The panel draws itself edge to edge; the mask rounds its corners, its children's too.
    if (event->type() == QEvent::Resize && watched->objectName() == QLatin1String("SignInPanel")) {
        auto *panel = static_cast<QWidget *>(watched);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(panel->rect()), panelCornerRadius, panelCornerRadius);
        panel->setMask(QRegion(shape.toFillPolygon().toPolygon()));
    }
    return PageScaffold::eventFilter(watched, event);
}

void AccountView::rebuild()
{
    clearContent();
    addContent(new PageHeader(QStringLiteral("Account"), QStringLiteral("Quorvel sign-in")));
    m_shown = accountBody(m_auth.state().kind);
    if (m_shown != AccountBody::accountCard) {
        auto *panel = new QuorvelWorkflowAuthView(&m_auth, m_shown == AccountBody::busyPanel, nullptr);
        panel->setObjectName(QStringLiteral("SignInPanel"));
        panel->setMinimumHeight(620);
        panel->installEventFilter(this);
        addContent(panel);
        return;
    }
    const AccountIdentity identity = AccountIdentity::of(m_auth.snapshot());
    auto *content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    row->addWidget(new Avatar(identity.avatarName, 46, std::nullopt));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(plainLabel(identity.firstLine, Theme::Fonts::bodyMedium, Theme::Colors::textPrimary));
    if (identity.secondLine)
        texts->addWidget(plainLabel(*identity.secondLine, Theme::Fonts::caption, Theme::Colors::textSecondary));
    // The lines keep their own heights, 4 apart, centred in the row the avatar makes taller.
    row->addLayout(texts, 1);
    row->setAlignment(texts, Qt::AlignVCenter);
    row->addWidget(new AppButton(QStringLiteral("Sign out"), QStringLiteral("rectangle.portrait.and.arrow.right"),
                                 AppButtonKind::secondary, AppButtonSize::medium, false,
                                 [this] { m_auth.signOut(); }));
    auto *card = new Card(QStringLiteral("Quorvel account"), QStringLiteral("Shared with the Final Cut extension"),
                          QStringLiteral("person.crop.circle.fill"), Theme::color(Theme::Palette::purple), 20, true,
                          content);
    card->setObjectName(QStringLiteral("AccountCard"));
    addContent(card);
}

} // namespace quorvel
