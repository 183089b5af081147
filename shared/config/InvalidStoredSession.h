#pragma once

#include <exception>

namespace quorvel {

// Whether an error of the hosted authentication client means that its stored session can no
// longer be refreshed: the service codes "refresh_token_not_found",
// "refresh_token_already_used", "session_not_found" and "session_expired", or the client's own
// missing-session error; for any other kind of error, a description that mentions an invalid,
// missing or used refresh token or a missing auth session. Every other service error is false.
bool isInvalidStoredSessionError(const std::exception &error);
bool isInvalidStoredSessionError(std::exception_ptr error);

} // namespace quorvel
