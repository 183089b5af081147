/*
 * Fetches the feed with a single GET and reports the newest newer version through signals. Both
 * kinds of check share runCycle() and differ only in the signals sent at the end. m_checking keeps
 * a second cycle from starting while one runs, and it is part of what canCheckForUpdates()
 * reports. The parsing in newestUpdate() is static and needs no network; its exception becomes the
 * error text of didFinishUpdateCycle().
 */
#include "shared/config/AppcastUpdater.h"

#include "shared/config/FeatureFlags.h"
#include "shared/config/NetworkSupport.h"
#include "shared/config/StandardDefaults.h"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace quorvel {

namespace {

constexpr qsizetype kMaxFeedBytes = 4 * 1024 * 1024;

// Accepts one to four parts of up to nine digits, a length that cannot overflow toLongLong().
// "1.4" gives 1 and 4; "v1.4" and "1.4-beta" give nothing.
std::optional<QList<qint64>> versionComponents(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,3}$"));
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    QList<qint64> components;
    for (const QString &part : text.split(QLatin1Char('.')))
        components.append(part.toLongLong());
    return components;
}

[[noreturn]] void malformed()
{
    throw std::runtime_error("The update feed is malformed.");
}

} // namespace

AppcastUpdater::AppcastUpdater(Settings settings, QObject *parent) : QObject(parent), m_settings(std::move(settings)) {}

std::optional<QUrl> AppcastUpdater::feedURLSetting()
{
    if (auto url = FeatureFlags::urlOverride(QStringLiteral("--update-feed-url"), QStringLiteral("QUORVEL_UPDATE_FEED_URL")))
        return url;
    if (const auto stored = StandardDefaults::stringValue(QStringLiteral("SUFeedURL"))) {
        // StrictMode refuses a faulty address instead of repairing it.
        const QUrl url(*stored, QUrl::StrictMode);
        if (url.isValid() && !url.scheme().isEmpty() && !url.host().isEmpty())
            return url;
    }
    return std::nullopt;
}

bool AppcastUpdater::canCheckForUpdates() const
{
    return m_settings.startUpdater && m_settings.feedURL && !m_checking;
}

// Compares readiness before and after, so nothing is emitted when the flag makes no difference, as
// with an updater that has no feed.
void AppcastUpdater::setChecking(bool checking)
{
    const bool before = canCheckForUpdates();
    m_checking = checking;
    if (before != canCheckForUpdates())
        emit canCheckForUpdatesChanged(canCheckForUpdates());
}

void AppcastUpdater::checkForUpdates()
{
    runCycle(CheckKind::updates);
}

void AppcastUpdater::checkForUpdateInformation()
{
    runCycle(CheckKind::updateInformation);
}

std::optional<int> AppcastUpdater::compareVersions(const QString &a, const QString &b)
{
    const auto left = versionComponents(a);
    const auto right = versionComponents(b);
    if (!left || !right)
        return std::nullopt;
    for (qsizetype i = 0; i < std::max(left->size(), right->size()); ++i) {
        const qint64 l = i < left->size() ? left->at(i) : 0;
        const qint64 r = i < right->size() ? right->at(i) : 0;
        if (l != r)
            return l < r ? -1 : 1;
    }
    return 0;
}

std::optional<AppcastUpdater::Item> AppcastUpdater::newestUpdate(const QByteArray &feed, const QString &currentVersion)
{
    if (feed.size() > kMaxFeedBytes)
        malformed();
    const auto root = nlohmann::json::parse(feed.constBegin(), feed.constEnd(), nullptr, false);
    // The contains() test must come before root["items"]: root is const, and reading a missing key
    // of a const object is undefined in nlohmann.
    if (root.is_discarded() || !root.is_object() || !root.contains("items") || !root["items"].is_array())
        malformed();
    std::optional<Item> newest;
    for (const auto &entry : root["items"]) {
        if (!entry.is_object() || !entry.contains("version") || !entry["version"].is_string())
            malformed();
        Item item;
        item.version = QString::fromStdString(entry["version"].get<std::string>());
        if (entry.contains("url") && entry["url"].is_string())
            item.url = QUrl(QString::fromStdString(entry["url"].get<std::string>()), QUrl::StrictMode);
        if (entry.contains("notes") && entry["notes"].is_string())
            item.notes = QString::fromStdString(entry["notes"].get<std::string>());
        // Every entry is checked, old ones included, so one bad version refuses the feed even
        // after a good update was found. currentVersion must be dotted numbers as well, or any
        // item ends here.
        const auto againstCurrent = compareVersions(item.version, currentVersion);
        if (!againstCurrent)
            malformed();
        if (*againstCurrent <= 0)
            continue;
        // Both versions have parsed by now, so the comparison holds a value. Of two equal versions
        // the first in the feed stays.
        if (!newest || compareVersions(item.version, newest->version) > 0)
            newest = item;
    }
    return newest;
}

void AppcastUpdater::runCycle(CheckKind kind)
{
    // Also guarantees that feedURL holds a value before it is dereferenced below.
    if (!canCheckForUpdates())
        return;
    setChecking(true);
    QNetworkRequest request(*m_settings.feedURL);
    request.setTransferTimeout(m_settings.requestTimeoutMs);
    QNetworkReply *reply = m_network.get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, kind] {
        // Deferred because this code runs inside a signal of the reply itself.
        reply->deleteLater();
        QString error;
        std::optional<Item> update;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (reply->error() != QNetworkReply::NoError || !status.isValid() || status.toInt() != 200) {
            error = QStringLiteral("The update feed could not be loaded.");
        } else {
            try {
                // Reads one byte past the limit, so newestUpdate() can tell a feed that is too
                // large from one that just fits.
                update = newestUpdate(reply->read(kMaxFeedBytes + 1), m_settings.currentVersion);
            } catch (const std::runtime_error &failure) {
                error = QString::fromUtf8(failure.what());
            }
        }
        if (update)
            emit didFindValidUpdate(*update);
        // didFindValidUpdate() went out while the cycle still counted as running, so a check
        // started from its slot returns at once. From here on a slot may start the next one.
        setChecking(false);
        // After an error the interactive check sends neither result signal; the failure shows only
        // in didFinishUpdateCycle().
        if (kind == CheckKind::updates) {
            if (update)
                emit updateAvailable(*update);
            else if (error.isEmpty())
                emit upToDate();
        }
        emit didFinishUpdateCycle(kind, error);
    });
}

} // namespace quorvel
