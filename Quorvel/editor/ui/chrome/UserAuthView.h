#pragma once

#include "shared/config/AuthUser.h"

#include <QCoroTask>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;

namespace quorvel {

class AuthManager;
class UserAvatarLoader;

// The signed-in user's badge: name and e-mail address, beside a round 24-point avatar when the
// user has one; nothing at all, taking no space, while nobody is signed in. It follows the sign-in
// manager's user. The avatar shows the placeholder symbol while it loads and when loading fails.
class UserAuthView : public QWidget {
    Q_OBJECT
public:
    // `avatarLoader` fetches avatars when given (it must outlive the view), else the view's own.
    explicit UserAuthView(AuthManager &authManager, UserAvatarLoader *avatarLoader = nullptr,
                          QWidget *parent = nullptr);
    ~UserAuthView() override;

    const std::optional<User> &shownUser() const { return m_user; }
    QString nameText() const;
    QString emailText() const;
    // A round avatar is shown (the user has an avatar address).
    bool showsAvatar() const;
    // The loaded picture, absent while the placeholder symbol shows.
    const std::optional<QImage> &avatarImage() const { return m_avatarImage; }

signals:
    // An avatar load ended, with a picture or not.
    void avatarLoadFinished();

private:
    class AvatarCircle;

    void follow();
    void showUser(const std::optional<User> &user);
    QCoro::Task<> loadAvatar(QUrl url, quint64 generation);

    QPointer<AuthManager> m_authManager;
    std::unique_ptr<UserAvatarLoader> m_ownLoader;
    UserAvatarLoader *m_avatarLoader;
    std::optional<User> m_user;
    std::optional<QImage> m_avatarImage;
    quint64 m_avatarGeneration = 0;
    QLabel *m_name;
    QLabel *m_email;
    AvatarCircle *m_avatar;
};

} // namespace quorvel
