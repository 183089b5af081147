#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quorvel {

// The record of the editor session snapshot "quorvel-auth-session.json": one compact JSON
// object with the field names as keys and times as seconds since 1970. It holds tokens, so
// it lives only in a 0600 file and never reaches a log.
struct SharedQuorvelAuthSnapshot {
    static constexpr qint64 currentSchemaVersion = 1;

    qint64 schemaVersion = currentSchemaVersion;
    QString userId;
    QString email;
    std::optional<QString> name;
    std::optional<QString> avatarURLString;
    QString accessToken;
    QString refreshToken;
    double expiresAt = 0;
    double writtenAt = 0;

    template <class C>
    void code(C &c)
    {
        c.required("schemaVersion", schemaVersion);
        c.required("userId", userId);
        c.required("email", email);
        c.optional("name", name);
        c.optional("avatarURLString", avatarURLString);
        c.required("accessToken", accessToken);
        c.required("refreshToken", refreshToken);
        c.required("expiresAt", expiresAt);
        c.required("writtenAt", writtenAt);
    }

    bool operator==(const SharedQuorvelAuthSnapshot &) const = default;

    QByteArray encoded() const;
    // Any schema version; throws DecodingError for bytes that are not this record. The file may
    // have grown with keys of other writers: bounded only by maxBytes, nested as deep as a JSON
    // document of ours may be.
    static SharedQuorvelAuthSnapshot decode(const QByteArray &bytes, qsizetype maxBytes);
};

} // namespace quorvel
