/*
 * Shows either the signed-in account with its sign-out button or the sign-in panel, as the state
 * of the auth model decides. The page keeps no copy of the account: a change of state or snapshot
 * in the model discards the content and builds it again from the model's current values. The model
 * is held by reference and so has to outlive the page.
 */
#include "Quorvel/companion/screens/AccountView.h"

#include "shared/workflow-auth/view/QuorvelWorkflowAuthView.h"
#include "shared/ui-kit/AppButton.h"
#include "shared/ui-kit/Avatar.h"
#include "shared/ui-kit/KitShapes.h"
#include "shared/ui-kit/Surfaces.h"

#include <QGraphicsEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

namespace quorvel {

// Picks the texts of the account card. A name Ana gives Ana above the address; without a name, or
// with one equal to the address, the address stands alone on the first line.
AccountIdentity AccountIdentity::of(const std::optional<QuorvelWorkflowAuthSnapshot> &snapshot)
{
    // The state and the snapshot are read separately, so the card can be asked for while no
    // snapshot is there; fixed texts then fill it.
    if (!snapshot)
        return {QStringLiteral("Quorvel"), QStringLiteral("Signed in"), std::nullopt};
    // A name the session carries is shown as it is, even empty; the address follows whenever it
    // says something the name does not.
    const QString label = snapshot->name.value_or(snapshot->email);
    std::optional<QString> second;
    if (snapshot->name && *snapshot->name != snapshot->email)
        second = snapshot->email;
    return {label, label, second};
}

namespace {

constexpr double panelCornerRadius = 14;

// Draws the sign-in panel, its children too, through the kit's continuous rounded shape with
// smooth edges; a widget mask could only cut whole pixels.
class RoundedClipEffect : public QGraphicsEffect {
public:
    using QGraphicsEffect::QGraphicsEffect;

protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap picture = sourcePixmap(Qt::DeviceCoordinates, &offset, QGraphicsEffect::NoPad);
        if (picture.isNull())
            return;
        const double ratio = picture.devicePixelRatio();
        // The size is in device pixels and the ratio below makes the painter work in logical
        // units. At ratio 2 a panel 300 wide has 600 pixels, and the corner radius of 14 covers 28
        // of them.
        QImage clipped(picture.size(), QImage::Format_ARGB32_Premultiplied);
        clipped.setDevicePixelRatio(ratio);
        // A new QImage holds undefined pixels; they have to be transparent, as the area outside
        // the shape stays as it is filled here.
        clipped.fill(Qt::transparent);
        {
            QPainter shape(&clipped);
            shape.setRenderHint(QPainter::Antialiasing);
            shape.fillPath(roundedRectPath(QRectF(QPointF(), picture.deviceIndependentSize()), panelCornerRadius),
                           Qt::white);
            // SourceIn keeps the picture only as far as the pixels below are opaque, so the
            // half-covered edge of the white shape becomes the soft edge of the panel. The shape
            // therefore has to be painted first.
            shape.setCompositionMode(QPainter::CompositionMode_SourceIn);
            shape.drawPixmap(0, 0, picture);
        }
        // The offset is in device coordinates, so the widget's own transform would move the image
        // a second time. It is put back afterwards for whatever the painter draws next.
        const QTransform world = painter->worldTransform();
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, clipped);
        painter->setWorldTransform(world);
    }
};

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
    // Cases that need the user to act share the plain panel. With no default label, the compiler
    // can warn when a new state is added.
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
    // The signals report changes only, so the first content is built here.
    rebuild();
}

void AccountView::rebuild()
{
    clearContent();
    addContent(new PageHeader(QStringLiteral("Account"), QStringLiteral("Quorvel sign-in")));
    // Stored before anything is built, as it selects the branch below and is what shownBody()
    // reports.
    m_shown = accountBody(m_auth.state().kind);
    if (m_shown != AccountBody::accountCard) {
        auto *panel = new QuorvelWorkflowAuthView(&m_auth, m_shown == AccountBody::busyPanel, nullptr);
        panel->setObjectName(QStringLiteral("SignInPanel"));
        panel->setMinimumHeight(620);
        // The panel takes ownership of the effect, so a panel made by a later rebuild needs one of
        // its own.
        panel->setGraphicsEffect(new RoundedClipEffect(panel));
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
    // The button only asks the model to sign out; the page itself changes when the model signals.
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
