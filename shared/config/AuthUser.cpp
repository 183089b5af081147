/*
 * Turns the authentication service's user record into the editor's User, and User to and from JSON
 * bytes. Both JSON directions pass through CodedUser, whose single code() method names the keys
 * for writing and reading alike, so the two cannot drift apart. The avatar is a QUrl in User and
 * text in CodedUser, and is converted at that boundary.
 */
#include "shared/config/AuthUser.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/UuidText.h"

namespace quorvel {

namespace {

// The type is checked before reading because QVariant::toString would also turn a number such as
// 42 into "42".
std::optional<QString> metadataString(const QVariantMap &metadata, const QString &key)
{
    const auto found = metadata.constFind(key);
    if (found == metadata.constEnd() || found->typeId() != QMetaType::QString)
        return std::nullopt;
    return found->toString();
}

// The coded form keeps the avatar as text so the record stays a plain coding record.
struct CodedUser {
    QString id;
    QString email;
    std::optional<QString> name;
    std::optional<QString> avatarURL;

    template <class C>
    void code(C &c)
    {
        c.required("id", id);
        c.required("email", email);
        c.optional("name", name);
        c.optional("avatarURL", avatarURL);
    }
};

} // namespace

User User::fromHostedUser(const HostedUser &hostedUser)
{
    User user;
    user.id = uuidText(hostedUser.id);
    user.email = hostedUser.email.value_or(QString());
    user.name = metadataString(hostedUser.userMetadata, QStringLiteral("full_name"));
    // Falls back only when "full_name" is missing or not a string. An empty string counts as
    // present, so "name" is then not consulted.
    if (!user.name)
        user.name = metadataString(hostedUser.userMetadata, QStringLiteral("name"));
    if (const auto avatar = metadataString(hostedUser.userMetadata, QStringLiteral("avatar_url"))) {
        const QUrl url(*avatar, QUrl::StrictMode);
        // Text that strict parsing refuses leaves avatarURL unset, and the rest of the user is
        // still returned.
        if (url.isValid() && !url.isEmpty())
            user.avatarURL = url;
    }
    return user;
}

QByteArray encodeUser(const User &user)
{
    CodedUser coded{user.id, user.email, user.name, std::nullopt};
    if (user.avatarURL)
        coded.avatarURL = user.avatarURL->toString(QUrl::FullyEncoded);
    return coding::encodeJson(coded, coding::JsonStyle::wire);
}

User decodeUser(const QByteArray &bytes)
{
    const auto coded = coding::decodeJson<CodedUser>(bytes);
    User user{coded.id, coded.email, coded.name, std::nullopt};
    if (coded.avatarURL)
        user.avatarURL = QUrl(*coded.avatarURL);
    return user;
}

} // namespace quorvel
