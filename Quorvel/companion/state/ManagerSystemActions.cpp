/*
 * Opens settings, addresses and applications through the desktop workspace. Launching a found
 * application is posted to the blocking executor, so those callers learn only that the launch was
 * handed over; its failure goes to the log. URLs and default-application opens are called directly
 * on the caller's thread.
 */
#include "Quorvel/companion/state/ManagerSystemActions.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/process/LoggingService.h"

#include <QUrl>

namespace quorvel {

namespace {

const QString category = QStringLiteral("ManagerActions");

// The desktop's launcher may take seconds, and only its failure matters: the launch is handed to
// the process-wide blocking executor, which outlives every caller, and logs its own failure there.
void launchOffMainThread(QString desktopEntry)
{
    // The entry is captured by value, because the job may run after this function has returned.
    BlockingExecutor::shared().post([desktopEntry] {
        if (const std::optional<QString> failure = DesktopWorkspace::launchApplication(desktopEntry))
            LoggingService::warn(category, QStringLiteral("Could not open ") + desktopEntry + QStringLiteral(": ") + *failure);
    });
}

void openWithOffMainThread(QString path, QString desktopEntry)
{
    BlockingExecutor::shared().post([path, desktopEntry] {
        if (const std::optional<QString> failure = DesktopWorkspace::openWithApplication(path, desktopEntry))
            LoggingService::warn(category, QStringLiteral("Could not open ") + path + QStringLiteral(": ") + *failure);
    });
}

} // namespace

void openLoginItemsSettings()
{
    if (!DesktopWorkspace::openURL(QUrl(QStringLiteral("x-apple.systempreferences:com.apple.LoginItems-Settings.extension"))))
        LoggingService::warn(category, QStringLiteral("Could not open Login Items settings"));
}

void openExternalURL(const QString &address)
{
    // Strict parsing rejects a malformed address instead of repairing it. The scheme test also
    // drops relative text: "help/page" parses, but has no scheme.
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        DesktopWorkspace::openURL(url);
}

bool openFinalCutPro()
{
    // The order sets the preference: the first identifier with an installed application wins, and
    // the rest are not looked up.
    for (const char *identifier : {"com.apple.FinalCut", "com.apple.FinalCutApp", "com.apple.FinalCutTrial"}) {
        if (const auto entry = DesktopWorkspace::applicationForIdentifier(QString::fromLatin1(identifier))) {
            launchOffMainThread(*entry);
            return true;
        }
    }
    return false;
}

bool openInQuickTimePlayer(const QString &path)
{
    if (const auto player = DesktopWorkspace::applicationForIdentifier(QStringLiteral("com.apple.QuickTimePlayerX"))) {
        openWithOffMainThread(path, *player);
        return true;
    }
    // Here the result is that of the open call itself, not just of a hand-over.
    return DesktopWorkspace::openPath(path);
}

} // namespace quorvel
