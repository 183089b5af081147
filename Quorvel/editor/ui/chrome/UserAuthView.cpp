/*
 * Shows who is signed in and loads that user's picture in the background. The sign-in manager's
 * change signal leads through follow() to showUser(), which sets the texts at once and starts a
 * coroutine when there is a new avatar address. A generation number, raised for each new avatar,
 * ties a load to the address it was started for, so that a late result is dropped instead of
 * shown.
 */
#include "Quorvel/editor/ui/chrome/UserAuthView.h"

#include "Quorvel/editor/ui/chrome/UserAvatarLoader.h"

#include "shared/config/AuthManager.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/TextStyles.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace quorvel {

namespace {

constexpr int kAvatarSide = 24;

QColor secondary(double opacity = 1) { return SystemColors::withOpacity(SystemColors::secondaryText(), opacity); }

QLabel *makeLine(TextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // Keeps markup in a name or address as literal text; a label's default format would detect and
    // render it.
    label->setTextFormat(Qt::PlainText);
    label->setFont(textStyleFont(label->font(), style));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

} // namespace

// The round avatar: the picture filling the circle, or the placeholder symbol fitted into it.
class UserAuthView::AvatarCircle : public QWidget {
public:
    explicit AvatarCircle(QWidget *parent) : QWidget(parent) { setFixedSize(kAvatarSide, kAvatarSide); }

    void setImage(std::optional<QImage> image)
    {
        m_image = std::move(image);
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF frame(rect());
        QPainterPath circle;
        circle.addEllipse(frame);
        painter.setClipPath(circle);
        if (m_image) {
            // Expanding fills the circle and lets the clip cut the rest: a 200 x 100 picture
            // becomes 48 x 24 and runs from x = -12 to 36, so 12 points are lost on either side.
            QRectF target(QPointF(), QSizeF(m_image->size()).scaled(frame.size(), Qt::KeepAspectRatioByExpanding));
            target.moveCenter(frame.center());
            painter.drawImage(target, *m_image);
            return;
        }
        painter.setFont(Theme::font({kAvatarSide * 0.8, QFont::Normal}));
        painter.setPen(secondary());
        painter.drawText(frame, Qt::AlignCenter, symbolGlyph(QStringLiteral("person.crop.circle.fill")));
    }

private:
    std::optional<QImage> m_image;
};

// m_ownLoader is declared before m_avatarLoader and so initialised first; with the two swapped in
// the class, m_avatarLoader would read a pointer not yet set.
UserAuthView::UserAuthView(AuthManager &authManager, UserAvatarLoader *avatarLoader, QWidget *parent)
    : QWidget(parent)
    , m_authManager(&authManager)
    , m_ownLoader(avatarLoader ? nullptr : std::make_unique<UserAvatarLoader>())
    , m_avatarLoader(avatarLoader ? avatarLoader : m_ownLoader.get())
    , m_name(makeLine(TextStyle::caption, secondary(), this))
    , m_email(makeLine(TextStyle::caption2, secondary(0.7), this))
    , m_avatar(new AvatarCircle(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *lines = new QVBoxLayout;
    lines->setSpacing(2);
    lines->addWidget(m_name, 0, Qt::AlignRight);
    lines->addWidget(m_email, 0, Qt::AlignRight);
    row->addLayout(lines);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&authManager, &AuthManager::changed, this, &UserAuthView::follow);
    // The signal tells of later changes, so the present user has to be shown here.
    showUser(authManager.user());
}

UserAuthView::~UserAuthView()
{
    // A load still under way ends now and finds itself overtaken, so it touches nothing here.
    ++m_avatarGeneration;
    // Must happen in the destructor's body: dropping the own loader aborts its requests, and a
    // load resumed by that still reads the generation number, which is a member of this view.
    m_ownLoader.reset();
}

// A change signal that leaves the user equal does no work here, and a manager destroyed before the
// view is passed over.
void UserAuthView::follow()
{
    if (m_authManager && m_authManager->user() != m_user)
        showUser(m_authManager->user());
}

QString UserAuthView::nameText() const { return m_name->text(); }
QString UserAuthView::emailText() const { return m_email->text(); }
bool UserAuthView::showsAvatar() const { return m_user && m_user->avatarURL; }

void UserAuthView::showUser(const std::optional<User> &user)
{
    // Worked out before m_user is overwritten. A changed name with the same address keeps the
    // picture and a running load; the first user after a sign-out counts as changed.
    const bool avatarChanged = !user || !m_user || user->avatarURL != m_user->avatarURL;
    m_user = user;
    setVisible(user.has_value());
    if (!user)
        return;
    // Shown verbatim; without a name, the address stands on both lines.
    m_name->setText(user->name.value_or(user->email));
    m_email->setText(user->email);
    m_avatar->setVisible(user->avatarURL.has_value());
    if (!avatarChanged)
        return;
    // From here on, a load still running for the former address holds an outdated number.
    ++m_avatarGeneration;
    m_avatarImage.reset();
    m_avatar->setImage(std::nullopt);
    if (user->avatarURL)
        (void)loadAvatar(*user->avatarURL, m_avatarGeneration);
}

// Both arguments are taken by value, since they are needed after the caller has moved on. QCoro
// tasks start at once, so an address the loader refuses can end this, signal included, before
// showUser() returns.
QCoro::Task<> UserAuthView::loadAvatar(QUrl url, quint64 generation)
{
    // With a passed-in loader the view may be gone when the load ends, which this pointer detects;
    // the number covers a view that is still there but has moved on.
    QPointer<UserAuthView> self(this);
    auto loading = m_avatarLoader->load(url);
    std::optional<QImage> image = co_await std::move(loading);
    // A newer user or address overtook this load: its picture is not shown.
    if (!self || generation != self->m_avatarGeneration)
        co_return;
    // Stored before the signal, so a listener that calls avatarImage() gets the new result. A
    // failed load stores no picture and the placeholder stays.
    self->m_avatarImage = image;
    self->m_avatar->setImage(std::move(image));
    emit self->avatarLoadFinished();
}

} // namespace quorvel
