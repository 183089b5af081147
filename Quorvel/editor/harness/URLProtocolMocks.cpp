/*
 * Answers network requests with a ready-made failure, without sending anything. The manager
 * overrides createRequest, so get() or post() returns a reply that is already finished and in
 * error, while its signals follow from the event loop. The static functions build managers that
 * differ just in domain, code and mock name.
 */
#include "Quorvel/editor/harness/URLProtocolMocks.h"

#include <QMetaObject>

namespace quorvel {

URLProtocolMock::URLProtocolMock(QString domain, int code, QString mockName, QObject *parent)
    : QNetworkAccessManager(parent), m_domain(std::move(domain)), m_code(code), m_mockName(std::move(mockName))
{
}

QString URLProtocolMock::description() const
{
    // For the mock name "MockURLProtocol" this gives "MockURLProtocol handler is not set", which
    // becomes the reply's error string.
    return m_mockName + QStringLiteral(" handler is not set");
}

URLProtocolMock *URLProtocolMock::assetCacheService(QObject *parent)
{
    // Given a parent, the manager is deleted with it; with a null parent the caller has to delete
    // it.
    return new URLProtocolMock(QStringLiteral("AssetCacheServiceTests"), 9201, QStringLiteral("MockURLProtocol"), parent);
}

URLProtocolMock *URLProtocolMock::backendAPIServiceCloudProjects(QObject *parent)
{
    return new URLProtocolMock(QStringLiteral("BackendAPIServiceCloudProjectsTests"), 9101,
                               QStringLiteral("MockURLProtocol"), parent);
}

URLProtocolMock *URLProtocolMock::projectViewModelCloudProjectSync(QObject *parent)
{
    return new URLProtocolMock(QStringLiteral("ProjectViewModelCloudProjectSyncTests"), 9102,
                               QStringLiteral("MockURLProtocol"), parent);
}

URLProtocolMock *URLProtocolMock::generateStoreBackgroundRun(QObject *parent)
{
    return new URLProtocolMock(QStringLiteral("GenerateStoreBackgroundRunTests"), 9002,
                               QStringLiteral("CancelRequestMockURLProtocol"), parent);
}

URLProtocolMock *URLProtocolMock::projectViewModelClientJobs(QObject *parent)
{
    return new URLProtocolMock(QStringLiteral("ProjectViewModelClientJobsTests"), 9001,
                               QStringLiteral("LookAtMockURLProtocol"), parent);
}

QNetworkReply *URLProtocolMock::createRequest(Operation operation, const QNetworkRequest &request, QIODevice *)
{
    // The body device is ignored. The manager becomes the reply's parent, so a reply that nobody
    // deletes goes with the manager.
    return new FailedRequestReply(operation, request, m_domain, m_code, description(), this);
}

FailedRequestReply::FailedRequestReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request,
                                       QString domain, int code, const QString &description, QObject *parent)
    : QNetworkReply(parent), m_domain(std::move(domain)), m_code(code)
{
    setRequest(request);
    setUrl(request.url());
    setOperation(operation);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Sets the error and its text without emitting a signal. The Qt error is the same for every
    // mock; what tells them apart is the domain, the code and the description.
    setError(QNetworkReply::UnknownNetworkError, description);
    setFinished(true);
    // Announced from the event loop, so a caller that connects after get() or post() sees them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The error goes out before finished(), the order QNetworkReply users expect. The
            // queued call is bound to the reply and is dropped if the reply is destroyed first.
            emit errorOccurred(QNetworkReply::UnknownNetworkError);
            emit finished();
        },
        Qt::QueuedConnection);
}

} // namespace quorvel
