/*
 * Builds the user info of one upload notification and posts it, switching to the application
 * object's thread when the caller is on another one.
 */
#include "Quorvel/editor/services/backend/UploadEvents.h"

#include "Quorvel/editor/services/backend/GCSUploader.h"
#include "platform/foundation/NotificationCenter.h"

#include <QCoreApplication>
#include <QThread>
#include <QVariantMap>

namespace quorvel::UploadEvents {

void post(const QUrl &fileURL, const QString &status, const std::optional<QString> &uri,
          const std::optional<QString> &error)
{
    QVariantMap userInfo{{QStringLiteral("fileURL"), fileURL},
                         {QStringLiteral("status"), status},
                         {QStringLiteral("channel"), QStringLiteral("gcs")}};
    if (uri)
        userInfo.insert(QStringLiteral("uri"), *uri);
    if (error)
        userInfo.insert(QStringLiteral("error"), *error);
    const auto deliver = [userInfo] { NotificationCenter::defaultCenter().post(GCSUploader::uploadEventName(), userInfo); };
    QCoreApplication *app = QCoreApplication::instance();
    // A blocking queued call to the caller's own thread would deadlock, hence the direct call
    // there. From another thread the caller blocks until that event loop runs the post, so it must
    // hold no lock the loop needs.
    if (!app || QThread::currentThread() == app->thread())
        deliver();
    else
        QMetaObject::invokeMethod(app, deliver, Qt::BlockingQueuedConnection);
}

} // namespace quorvel::UploadEvents
