#include "Quorvel/companion/state/ManagerSystemActions.h"

#include "platform/desktop/DesktopWorkspace.h"
#include "platform/foundation/BlockingExecutor.h"
#include "shared/process/LoggingService.h"

#include <QUrl>

namespace quorvel {

namespace {

const QString category = QStringLiteral("ManagerActions");

// The desktop's launcher may take seconds: it runs on a worker, and only its failure matters.
QCoro::Task<void> launchOffMainThread(QString desktopEntry)
{
    auto launch = BlockingExecutor::shared().runBlocking(
        [desktopEntry] { return DesktopWorkspace::launchApplication(desktopEntry); });
    const std::optional<QString> failure = co_await std::move(launch);
    if (failure)
        LoggingService::warn(category, QStringLiteral("Could not open ") + desktopEntry + QStringLiteral(": ") + *failure);
}

QCoro::Task<void> openWithOffMainThread(QString path, QString desktopEntry)
{
    auto open = BlockingExecutor::shared().runBlocking(
        [path, desktopEntry] { return DesktopWorkspace::openWithApplication(path, desktopEntry); });
    const std::optional<QString> failure = co_await std::move(open);
    if (failure)
        LoggingService::warn(category, QStringLiteral("Could not open ") + path + QStringLiteral(": ") + *failure);
}

} // namespace

void openLoginItemsSettings()
{
    if (!DesktopWorkspace::openURL(QUrl(QStringLiteral("x-apple.systempreferences:com.apple.LoginItems-Settings.extension"))))
        LoggingService::warn(category, QStringLiteral("Could not open Login Items settings"));
}

void openExternalURL(const QString &address)
{
    const QUrl url(address, QUrl::StrictMode);
    if (url.isValid() && !url.scheme().isEmpty())
        DesktopWorkspace::openURL(url);
}

bool openFinalCutPro()
{
    for (const char *identifier : {"com.apple.FinalCut", "com.apple.FinalCutApp", "com.apple.FinalCutTrial"}) {
        if (const auto entry = DesktopWorkspace::applicationForIdentifier(QString::fromLatin1(identifier))) {
            [[maybe_unused]] auto launching = launchOffMainThread(*entry);
            return true;
        }
    }
    return false;
}

bool openInQuickTimePlayer(const QString &path)
{
    if (const auto player = DesktopWorkspace::applicationForIdentifier(QStringLiteral("com.apple.QuickTimePlayerX"))) {
        [[maybe_unused]] auto opening = openWithOffMainThread(path, *player);
        return true;
    }
    return DesktopWorkspace::openPath(path);
}

} // namespace quorvel
