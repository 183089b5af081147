#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <optional>

namespace quorvel {

// The hosted authentication service's user record, as far as the editor reads it.
struct HostedUser {
    QUuid id;
    std::optional<QString> email;
    QVariantMap userMetadata; // JSON values: strings are QString, other kinds keep their own types
};

// The editor's signed-in user. `id` is the hosted user's UUID in upper case with dashes;
// `email` is empty when the account has none.
struct User {
    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<QUrl> avatarURL;

    // name: "full_name", else "name", when a string; avatarURL: "avatar_url" when a string that
    // parses as a URL. Values of other kinds count as missing.
    static User fromHostedUser(const HostedUser &hostedUser);

    bool operator==(const User &) const = default;
};

// {"id", "email", "name"?, "avatarURL"?}: the optional keys are left out when absent.
QByteArray encodeUser(const User &user);
// Throws DecodingError.
User decodeUser(const QByteArray &bytes);

} // namespace quorvel
