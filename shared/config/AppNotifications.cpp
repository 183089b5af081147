/*
 * Reads a toast's text from the user info by exact type, so a number under the key is refused
 * rather than converted by toString().
 */
#include "shared/config/AppNotifications.h"

#include <QMetaType>

namespace quorvel::AppNotifications {

std::optional<QString> toastMessage(const QVariantMap &userInfo)
{
    const auto found = userInfo.constFind(toastMessageKey);
    if (found == userInfo.constEnd() || found->metaType() != QMetaType::fromType<QString>())
        return std::nullopt;
    const QString message = found->toString();
    if (message.isEmpty())
        return std::nullopt;
    return message;
}

} // namespace quorvel::AppNotifications
