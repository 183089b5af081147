#pragma once

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>

namespace quorvel {

// A suite's stand-in for the network: a QNetworkAccessManager that takes every request, whatever
// its address or method, sends nothing anywhere and fails it at once with the suite's error
// (domain, code and the text "<mock> handler is not set"). No request is recorded, no response
// or body is delivered and nothing is cached.
class URLProtocolMock : public QNetworkAccessManager {
    Q_OBJECT
public:
    URLProtocolMock(QString domain, int code, QString mockName, QObject *parent = nullptr);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }
    // "<mock name> handler is not set".
    QString description() const;

    // The mock of a suite that talks to the backend ("AssetCacheServiceTests",
    // "BackendAPIServiceCloudProjectsTests", "ProjectViewModelCloudProjectSyncTests",
    // "GenerateStoreBackgroundRunTests", "ProjectViewModelClientJobsTests"); null for another name.
    static URLProtocolMock *forSuite(const QString &suiteName, QObject *parent = nullptr);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *body) override;

private:
    QString m_domain;
    int m_code;
    QString m_mockName;
};

// The reply of a URLProtocolMock: finished and failed from the start; errorOccurred and finished
// are announced once the caller's event loop turns, as for any failed request.
class FailedRequestReply : public QNetworkReply {
    Q_OBJECT
public:
    FailedRequestReply(QNetworkAccessManager::Operation operation, const QNetworkRequest &request, QString domain,
                       int code, const QString &description, QObject *parent);

    const QString &domain() const { return m_domain; }
    int code() const { return m_code; }

    void abort() override {}
    qint64 bytesAvailable() const override { return 0; }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    QString m_domain;
    int m_code;
};

} // namespace quorvel
