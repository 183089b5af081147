#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <QUrl>

#include <optional>

namespace quorvel {

// The software-update framework as this system has it on Linux: an updater that reads a JSON
// appcast from a feed address (a setting) and reports what it finds. It never downloads or
// installs anything; the interactive check shows its result through updateAvailable() or
// upToDate(), which the application presents. Without a feed, or when not started, it is never
// ready to check.
//
// Feed: {"items": [{"version": "1.4.0", "url": "https://...", "notes": "..."}]}. The newest
// item newer than the running version is the update; a feed with a version that is not
// dotted numbers ("1.4", "1.4.0.2") is refused as a whole.
class AppcastUpdater : public QObject {
    Q_OBJECT
public:
    enum class CheckKind { updates, updateInformation };

    struct Item {
        QString version;
        QUrl url;
        QString notes;
    };

    struct Settings {
        std::optional<QUrl> feedURL;
        QString currentVersion;
        bool startUpdater = true;
        int requestTimeoutMs = 30000;
    };

    explicit AppcastUpdater(Settings settings, QObject *parent = nullptr);

    // The feed address: "--update-feed-url", then QUORVEL_UPDATE_FEED_URL, then the user default
    // "SUFeedURL"; an address without scheme and host counts as none.
    static std::optional<QUrl> feedURLSetting();

    // Started, with a feed, and no check running.
    bool canCheckForUpdates() const;
    // The interactive check: its result goes to updateAvailable() or upToDate().
    void checkForUpdates();
    // Looks for an update without showing anything.
    void checkForUpdateInformation();

    // Newer than the running version, by dotted numeric components (missing ones are 0);
    // nothing for a text that is not such a version.
    static std::optional<int> compareVersions(const QString &a, const QString &b);
    // The newest item of a feed newer than currentVersion; throws std::runtime_error with a
    // user-facing text for a malformed feed.
    static std::optional<Item> newestUpdate(const QByteArray &feed, const QString &currentVersion);

signals:
    void canCheckForUpdatesChanged(bool canCheck);
    void didFindValidUpdate(const quorvel::AppcastUpdater::Item &item);
    // error is empty when the cycle ended without one.
    void didFinishUpdateCycle(quorvel::AppcastUpdater::CheckKind kind, const QString &error);
    void updateAvailable(const quorvel::AppcastUpdater::Item &item);
    void upToDate();

private:
    void runCycle(CheckKind kind);
    void setChecking(bool checking);

    Settings m_settings;
    QNetworkAccessManager m_network;
    bool m_checking = false;
};

} // namespace quorvel
