#pragma once

#include <QString>

#include <optional>

namespace quorvel {

// The "sub" claim of a three-part access token, trimmed; nothing for any token that is not
// one, whose middle part does not decode, or that carries no such claim. The token is only
// read, never checked: the user id names folders and requests, it grants nothing.
std::optional<QString> userIDFromAccessToken(const std::optional<QString> &accessToken);

} // namespace quorvel
