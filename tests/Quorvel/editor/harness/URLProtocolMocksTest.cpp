/*
 * Sends requests through the mock of each listed suite and checks that they fail with that suite's
 * domain, code and text. The requests point at a real local server, so a mock that let one through
 * would show up there as a connection. The replies are already finished when returned, yet their
 * signals arrive later through the event loop.
 */
#include "Quorvel/editor/harness/doubles/URLProtocolMocks.h"

#include <QBuffer>
#include <QHostAddress>
#include <QSignalSpy>
#include <QTcpServer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace quorvel;

TEST(URLProtocolMocksTest, EveryRequestFailsAtOnceWithTheSuitesErrorAndNothingLeavesTheProcess)
{
    // A loopback server as the requests' target: it must never see a connection.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    // No port was given to listen, so the system picked a free one and the address is built from
    // it.
    const QUrl target(QStringLiteral("http://127.0.0.1:%1/v1/assets/cache?key=1").arg(server.serverPort()));

    struct Row {
        const char *name;
        QString domain;
        int code;
        QString description;
    };
    const std::vector<Row> rows{
        {"asset cache", "AssetCacheServiceTests", 9201,
         "MockURLProtocol handler is not set"},
        {"cloud projects", "BackendAPIServiceCloudProjectsTests", 9101, "MockURLProtocol handler is not set"},
        {"cloud sync", "ProjectViewModelCloudProjectSyncTests", 9102, "MockURLProtocol handler is not set"},
        {"generate cancel", "GenerateStoreBackgroundRunTests", 9002, "CancelRequestMockURLProtocol handler is not set"},
        {"client jobs", "ProjectViewModelClientJobsTests",
         9001, "LookAtMockURLProtocol handler is not set"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<URLProtocolMock> mock(URLProtocolMock::forSuite(row.domain));
        ASSERT_NE(mock, nullptr);
        EXPECT_EQ(mock->domain(), row.domain);
        QNetworkRequest request(target);
        request.setRawHeader("Authorization", "Bearer secret");
        QBuffer body;
        body.setData("{\"name\":\"x\"}");
        body.open(QIODevice::ReadOnly);
        // One entry for each kind of send, so that GET, POST, a custom verb and DELETE are held to
        // the same checks.
        const std::vector<std::function<QNetworkReply *()>> sends{
            [&] { return mock->get(request); },
            [&] { return mock->post(request, &body); },
            [&] { return mock->sendCustomRequest(request, "PATCH"); },
            [&] { return mock->deleteResource(request); },
        };
        for (const auto &send : sends) {
            QNetworkReply *reply = send();
            EXPECT_TRUE(reply->isFinished());
            EXPECT_EQ(reply->request().url(), target);
            EXPECT_EQ(reply->request().rawHeader("Authorization"), "Bearer secret");
            // The spies are attached after the send and still have to see both signals, so the
            // mock must not emit them before it returns the reply.
            QSignalSpy finished(reply, &QNetworkReply::finished);
            QSignalSpy failed(reply, &QNetworkReply::errorOccurred);
            ASSERT_TRUE(finished.wait(5000));
            EXPECT_EQ(failed.count(), 1);
            EXPECT_EQ(reply->error(), QNetworkReply::UnknownNetworkError);
            EXPECT_EQ(reply->errorString(), row.description);
            // The domain and the numeric code have no place in QNetworkReply, so they are read
            // from the subclass.
            const auto *failedReply = qobject_cast<FailedRequestReply *>(reply);
            ASSERT_NE(failedReply, nullptr);
            EXPECT_EQ(failedReply->domain(), row.domain);
            EXPECT_EQ(failedReply->code(), row.code);
            // A failed request carries neither a body nor an HTTP status, which sets it apart from
            // an error answered by a server.
            EXPECT_TRUE(reply->readAll().isEmpty());
            EXPECT_FALSE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid());
            reply->abort(); // after the failure: no effect
            EXPECT_EQ(finished.count(), 1);
        }
    }
    // A suite without a mock gives null, so callers have to check the result before using it.
    EXPECT_EQ(URLProtocolMock::forSuite("BasicTests"), nullptr);
    EXPECT_FALSE(server.hasPendingConnections());
    // Gives a late connection another 50 ms to show up, as the check above sees only those already
    // accepted.
    EXPECT_FALSE(server.waitForNewConnection(50));
}
