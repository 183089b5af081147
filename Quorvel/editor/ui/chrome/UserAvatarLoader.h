#pragma once

#include <QCoroTask>
#include <QImage>
#include <QObject>
#include <QUrl>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace quorvel {

// Fetches a signed-in user's avatar image. The address comes from the sign-in service's user
// record, so it is held to what a small picture needs: https only (also after redirects), at
// most maxBytes, and decoded under an allocation limit, so a hostile or broken image cannot
// make the editor reserve a huge bitmap. Every failure gives no image and is not reported.
class UserAvatarLoader : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 maxBytes = 2 * 1024 * 1024;
    static constexpr int decodeAllocationLimitMegabytes = 16;
    static constexpr int maximumRedirects = 3;

    // Requests go through `network` when given (it must outlive the loader), else through the
    // loader's own.
    explicit UserAvatarLoader(QNetworkAccessManager *network = nullptr, QObject *parent = nullptr);
    ~UserAvatarLoader() override;

    // https with a host.
    static bool mayLoad(const QUrl &url);
    static std::optional<QImage> decode(const QByteArray &bytes);

    QCoro::Task<std::optional<QImage>> load(QUrl url);

private:
    std::unique_ptr<QNetworkAccessManager> m_ownNetwork;
    QNetworkAccessManager *m_network;
};

} // namespace quorvel
