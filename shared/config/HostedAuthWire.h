#pragma once

#include "shared/config/HostedAuthClient.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The hosted authentication service's JSON, read and written in one place. A session answer is
// {"access_token", "refresh_token", "expires_at" or "expires_in", "user": {"id", "email",
// "user_metadata"}}; an error answer is {"error_code", "msg"} or the older {"error",
// "error_description"}. Nothing here puts a token into an error text.
namespace quorvel::HostedAuthWire {

// Throws HostedAuthError::invalidResponse.
HostedSession decodeSession(const QByteArray &body, double now);
HostedUser decodeUser(const QByteArray &body);
HostedAuthError serviceError(int status, const QByteArray &body);

QByteArray refreshBody(const QString &refreshToken);
QByteArray pkceBody(const QString &authCode, const QString &codeVerifier);

// The "exp" claim of a JWT access token, without checking its signature (the service checks
// it); nothing when the token is not a readable JWT.
std::optional<double> accessTokenExpiry(const QString &accessToken);

// The client's own storage of its session: the service's session shape.
QByteArray encodeStoredSession(const HostedSession &session);
HostedSession decodeStoredSession(const QByteArray &bytes);

} // namespace quorvel::HostedAuthWire
