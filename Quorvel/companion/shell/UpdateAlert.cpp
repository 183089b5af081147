/*
 * Turns the updater's three signals into one message box at a time on the main window. Each slot
 * gets a fresh box from present(), adds its buttons and then calls open(), which returns at once,
 * so answers arrive through button signals. m_message tracks the current box and turns null when
 * that box is destroyed.
 */
#include "Quorvel/companion/shell/UpdateAlert.h"

#include "shared/process/LoggingService.h"
#include "shared/ui-kit/PlainTextAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace quorvel {

UpdateAlert::UpdateAlert(AppcastUpdater &updater, QWidget *window, QString currentVersion, URLOpener openURL,
                         QObject *parent)
    : QObject(parent), m_window(window), m_currentVersion(std::move(currentVersion)), m_openURL(std::move(openURL))
{
    connect(&updater, &AppcastUpdater::updateAvailable, this, &UpdateAlert::offer);
    connect(&updater, &AppcastUpdater::upToDate, this, &UpdateAlert::sayUpToDate);
    connect(&updater, &AppcastUpdater::didFinishUpdateCycle, this,
            [this](AppcastUpdater::CheckKind kind, const QString &error) {
                // Failures of other check kinds, and cycles that end with an empty error, show no
                // message.
                if (kind == AppcastUpdater::CheckKind::updates && !error.isEmpty())
                    sayFailed(error);
            });
}

QMessageBox *UpdateAlert::shownMessage() const
{
    return m_message;
}

QMessageBox *UpdateAlert::present(const QString &text, const QString &details)
{
    // Deferred deletion lets a slot still running from the old box finish before the box goes.
    if (m_message)
        m_message->deleteLater();
    m_message = new QMessageBox(m_window);
    m_message->setAttribute(Qt::WA_DeleteOnClose);
    m_message->setWindowTitle(QStringLiteral("Software Update"));
    m_message->setIcon(QMessageBox::Information);
    // Feed texts come from outside: shown as plain text, never as markup.
    m_message->setText(text);
    m_message->setInformativeText(details);
    showAsPlainText(*m_message);
    return m_message;
}

void UpdateAlert::offer(const AppcastUpdater::Item &item)
{
    // The two-argument arg() fills both places in one pass, so a "%2" inside the feed's version
    // text is not replaced in turn.
    QString details = QStringLiteral("Quorvel %1 is now available \u2014 you have %2.").arg(item.version, m_currentVersion);
    if (!item.notes.trimmed().isEmpty())
        details += QStringLiteral("\n\n") + item.notes.trimmed();
    QMessageBox *message = present(QStringLiteral("A new version of Quorvel is available!"), details);
    // With another scheme, such as file, the offer still appears, but "Remind Me Later" is its one
    // button.
    const bool downloadable = item.url.isValid() && (item.url.scheme() == QLatin1String("https") || item.url.scheme() == QLatin1String("http"));
    if (downloadable) {
        QPushButton *download = message->addButton(QStringLiteral("Download"), QMessageBox::AcceptRole);
        // The address is copied into the handler because item is a reference that may be gone by
        // the click.
        connect(download, &QPushButton::clicked, this, [this, url = item.url] {
            if (m_openURL && !m_openURL(url))
                LoggingService::warn(QStringLiteral("Updater"), QStringLiteral("Could not open the download page ") + url.toString());
        });
    }
    message->addButton(QStringLiteral("Remind Me Later"), QMessageBox::RejectRole);
    LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("Updater"),
                          QStringLiteral("Offered Quorvel %1 (running %2)").arg(item.version, m_currentVersion));
    message->open();
}

void UpdateAlert::sayUpToDate()
{
    QMessageBox *message = present(QStringLiteral("You\u2019re up to date!"),
                                   QStringLiteral("Quorvel %1 is currently the newest version available.").arg(m_currentVersion));
    message->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    message->open();
}

void UpdateAlert::sayFailed(const QString &error)
{
    QMessageBox *message = present(QStringLiteral("Update Error!"), error);
    // Replaces the information icon that present() sets.
    message->setIcon(QMessageBox::Warning);
    message->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    message->open();
}

} // namespace quorvel
