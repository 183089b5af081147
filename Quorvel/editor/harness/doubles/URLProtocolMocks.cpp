/*
 * Fails network requests without sending them. forSuite() picks the error code and mock name for a
 * known suite, createRequest() answers each request with a FailedRequestReply carrying them, and
 * that reply sets its error at construction but signals it later through the event loop.
 */
#include "Quorvel/editor/harness/doubles/URLProtocolMocks.h"

#include <QMetaObject>

namespace quorvel {

URLProtocolMock::URLProtocolMock(QString domain, int code, QString mockName, QObject *parent)
    : QNetworkAccessManager(parent), m_domain(std::move(domain)), m_code(code), m_mockName(std::move(mockName))
{
}

QString URLProtocolMock::description() const
{
    return m_mockName + QStringLiteral(" handler is not set");
}

URLProtocolMock *URLProtocolMock::forSuite(const QString &suiteName, QObject *parent)
{
    // The suite name doubles as the error domain: "AssetCacheServiceTests" gives code 9201 and the
    // text "MockURLProtocol handler is not set". Names are compared exactly, case included.
    struct Mock {
        const char *suite;
        int code;
        const char *name;
    };
    static constexpr Mock mocks[]{
        {"AssetCacheServiceTests", 9201, "MockURLProtocol"},
        {"BackendAPIServiceCloudProjectsTests", 9101, "MockURLProtocol"},
        {"ProjectViewModelCloudProjectSyncTests", 9102, "MockURLProtocol"},
        {"GenerateStoreBackgroundRunTests", 9002, "CancelRequestMockURLProtocol"},
        {"ProjectViewModelClientJobsTests", 9001, "LookAtMockURLProtocol"},
    };
    for (const Mock &mock : mocks) {
        if (suiteName == QLatin1String(mock.suite))
            return new URLProtocolMock(suiteName, mock.code, QString::fromLatin1(mock.name), parent);
    }
    return nullptr;
}

QNetworkReply *URLProtocolMock::createRequest(Operation operation, const QNetworkRequest &request, QIODevice *)
{
    // The manager is the reply's parent, so a reply the caller does not delete goes when the mock
    // does.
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
    setError(QNetworkReply::UnknownNetworkError, description);
    setFinished(true);
    // Announced from the event loop, so a caller that connects after get() or post() sees them.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // The reply is the context object of this queued call, so if it is deleted before the
            // loop turns, neither signal is sent.
            emit errorOccurred(QNetworkReply::UnknownNetworkError);
            emit finished();
        },
        Qt::QueuedConnection);
}

} // namespace quorvel
