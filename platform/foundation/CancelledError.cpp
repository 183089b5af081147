/*
 * Serves both the QString description and what() from one static literal, so what() allocates
 * nothing.
 */
#include "platform/foundation/CancelledError.h"

namespace quorvel {

namespace {
constexpr const char *kCancelledText = "The operation was cancelled.";
}

QString CancelledError::description() const
{
    return QString::fromLatin1(kCancelledText);
}

const char *CancelledError::what() const noexcept
{
    return kCancelledText;
}

} // namespace quorvel
