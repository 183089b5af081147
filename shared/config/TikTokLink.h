#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quorvel {

// The public profile of the linked TikTok account; openID is empty when the backend sent none.
struct TikTokLinkProfile {
    QString openID;
    std::optional<QString> displayName;
    std::optional<QUrl> avatarURL;

    bool operator==(const TikTokLinkProfile &) const = default;
};

// What the editor knows of the user's TikTok link, from the backend's "/auth/tiktok/status".
struct TikTokLinkState {
    bool linked = false;
    std::optional<TikTokLinkProfile> profile;
    QStringList scopes;
    std::optional<QDateTime> expiresAt;
    std::optional<QDateTime> lastRefreshedAt;

    // Decodes the status response ({"linked", "profile"?, "scopes"?, "expires_at"?,
    // "last_refreshed_at"?}) and maps it: a missing or null list is empty, an avatar that is not
    // a valid URL and a date that does not parse as ISO 8601 (with or without a fraction) are
    // absent. Throws TikTokStatusDecodingError when "linked" is missing or a key has the wrong kind.
    static TikTokLinkState fromStatusResponse(const QByteArray &body);

    bool operator==(const TikTokLinkState &) const = default;
};

class TikTokStatusDecodingError : public QuorvelError {
public:
    using QuorvelError::QuorvelError;
    QString description() const { return QString::fromUtf8(what()); }
};

} // namespace quorvel
