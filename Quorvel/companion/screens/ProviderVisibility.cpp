/*
 * Reads and writes per-provider flags in a defaults store looked up anew on each call; when the
 * group suite cannot be opened, reads and writes both go to the process's own defaults instead.
 */
#include "Quorvel/companion/screens/ProviderVisibility.h"

#include "platform/defaults/UserDefaults.h"

namespace quorvel::ProviderVisibility {

QString appGroupSuiteName()
{
    // The same signing team prefix the shared session store uses.
    QString prefix = qEnvironmentVariable("QUORVEL_APP_GROUP_TEAM_PREFIX");
    if (prefix.isEmpty())
        prefix = QStringLiteral("QRVLTEAM01");
    return prefix + QStringLiteral(".com.quorvellabs.Quorvel");
}

std::shared_ptr<UserDefaults> sharedDefaults()
{
    if (auto suite = UserDefaults::suite(appGroupSuiteName()))
        return suite;
    qWarning("[Quorvel Manager] Shared provider settings are unavailable; using process-local defaults.");
    return UserDefaults::standard();
}

bool isVisible(const QString &key)
{
    // Presence is tested first, since a bool alone cannot tell an absent key from one switched
    // off.
    if (!sharedDefaults()->object(key))
        return true;
    return sharedDefaults()->boolValue(key);
}

void setVisible(bool visible, const QString &key) { sharedDefaults()->set(key, visible); }

} // namespace quorvel::ProviderVisibility
