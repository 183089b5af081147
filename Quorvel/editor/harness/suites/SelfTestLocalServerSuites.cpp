/*
 * Puts a LocalHTTPServerCore on a loopback port and sends it GET requests through
 * QNetworkAccessManager, then compares what the client received with what the delegate was set up
 * to do. One test repeats a request with different secrets against a delegate that streams a file;
 * the other keeps a request open and destroys the core under it. Both share one GET helper that
 * waits in two rounds and can run a callback between them, which is how the second test acts while
 * its request is pending. A core is started before its port is asked for.
 */
#include "Quorvel/editor/harness/suites/SelfTestSuites.h"

#include "Quorvel/editor/harness/diagnostics/AssetsViewDiagnosticsSupport.h"
#include "Quorvel/editor/harness/diagnostics/HarnessRecorders.h"
#include "shared/config/SelfTestExpect.h"
#include "platform/foundation/SerialQueue.h"
#include "shared/local-api/LocalHTTPResponder.h"
#include "shared/local-api/LocalHTTPServerCore.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QTemporaryDir>

namespace quorvel::SelfTestSuites {

namespace {

namespace Expect = SelfTestExpect;
using AssetsViewDiagnosticsSupport::HostedAssetsViewHarness;

// The "wrong secret" row below is this text with the case of its last letter changed. Keep the two
// in step, or the row no longer shows that the comparison covers the whole string and minds case.
const QString localServerSuiteSecret = QStringLiteral("self-test-secret");

// Takes every request and does nothing with it: the request is never answered.
class NoopLocalHTTPServerCoreDelegate final : public LocalHTTPServerCoreDelegate {
public:
    void route(const HTTPRequest &, const std::shared_ptr<LocalHTTPResponder> &) override {}
};

// Answers every request with one file, streamed, typed by its name; the paths it was asked for
// are collected (it runs on the core's queue).
class FileResponseLocalHTTPServerCoreDelegate final : public LocalHTTPServerCoreDelegate {
public:
    explicit FileResponseLocalHTTPServerCoreDelegate(QUrl fileURL) : fileURL(std::move(fileURL)) {}

    void route(const HTTPRequest &request, const std::shared_ptr<LocalHTTPResponder> &responder) override
    {
        // Noted before the file goes out, so a client that holds the complete answer can count on
        // its path being in the list.
        requestedPaths.append(request.path);
        const QString path = fileURL.toLocalFile();
        // MatchExtension looks at the name alone. The fixture holds random bytes under a .png
        // name, so a type guessed from the content would not come out as image/png.
        responder->sendFile(200, path, QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name(), false);
    }

    const QUrl fileURL;
    StringCollector requestedPaths;
};

// Copies of what the reply held, so they stay valid after the helper has destroyed reply and
// manager. A status of 0 means that no HTTP status arrived, because toInt() on an invalid QVariant
// gives 0.
struct LocalServerSuiteAnswer {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QByteArray body;
    QString contentType;
};

// The strings come in by value because the coroutine suspends: the callers pass temporaries that
// are gone by the time the task is awaited.
QCoro::Task<LocalServerSuiteAnswer> localServerSuiteGet(quint16 port, QString path, std::optional<QString> secret,
                                                        std::function<void()> whileWaiting = {})
{
    QNetworkAccessManager network;
    QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(path)));
    // With nullopt the header is left out altogether, which is a different request from one with
    // an empty secret.
    if (secret)
        request.setRawHeader("X-Quorvel-Secret", secret->toUtf8());
    // Declared after the manager and so deleted before it. The manager is the reply's parent and
    // would otherwise delete it first, leaving the unique_ptr to delete it again.
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply *waiting = reply.get();
    QCoro::Task<bool> answered = HostedAssetsViewHarness::waitUntil([waiting] { return waiting->isFinished(); }, 1500);
    bool finished = co_await answered;
    // The callback runs only if the first round passed without an end. A request that ends early
    // skips it, and the caller can tell by its side effect being absent.
    if (!finished && whileWaiting) {
        whileWaiting();
        QCoro::Task<bool> answeredAfterwards = HostedAssetsViewHarness::waitUntil([waiting] { return waiting->isFinished(); });
        finished = co_await answeredAfterwards;
    }
    Expect::that(finished, QStringLiteral("the request to ") + path + QStringLiteral(" never ended"));
    co_return LocalServerSuiteAnswer{reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->error(),
                                     reply->readAll(), reply->header(QNetworkRequest::ContentTypeHeader).toString()};
}

QByteArray localServerSuiteBytes(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // The fixed seed gives the same bytes on each run, so a failed comparison can be repeated.
    QRandomGenerator generator(7);
    for (char &byte : bytes)
        byte = char(generator.bounded(256));
    return bytes;
}

} // namespace

// The tool API's loopback server core on a real socket, with the two delegates above.
std::vector<TestCase> LocalHTTPServerCoreTests()
{
    return {
        {QStringLiteral("testFileDelegateAnswersOnlyWithTheSecret"),
         []() -> QCoro::Task<> {
             QTemporaryDir folder;
             const QString path = folder.filePath(QStringLiteral("frame.png"));
             // 3 * 1,048,576 + 17 = 3,145,745 bytes: large enough to need many socket writes, and
             // odd, so the last piece is a short one.
             const QByteArray bytes = localServerSuiteBytes(3 * 1024 * 1024 + 17);
             QFile file(path);
             Expect::that(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size(), QStringLiteral("fixture file"));
             // Closing flushes the buffered bytes, so the whole file is on disk before the core
             // can be asked for it.
             file.close();
             const auto delegate = std::make_shared<FileResponseLocalHTTPServerCoreDelegate>(QUrl::fromLocalFile(path));
             LocalHTTPServerCore core(38311, localServerSuiteSecret, std::make_shared<SerialQueue>(QStringLiteral("LocalHTTPServerCoreTests")),
                                      delegate);
             core.start();

             struct Row {
                 const char *name;
                 std::optional<QString> secret;
                 int status;
             };
             static const std::vector<Row> rows{
                 {"no secret", std::nullopt, 401},
                 {"wrong secret", QStringLiteral("self-test-secreT"), 401},
                 {"the secret", localServerSuiteSecret, 200},
             };
             // The rows share one core, so the right secret arrives after two refusals and must
             // still be accepted.
             for (const Row &row : rows) {
                 auto getting = localServerSuiteGet(core.port(), QStringLiteral("/frames/frame.png"), row.secret);
                 const LocalServerSuiteAnswer answer = co_await getting;
                 const QString what = QString::fromLatin1(row.name) + QStringLiteral(": ");
                 Expect::equal(answer.status, row.status, what + QStringLiteral("status"));
                 if (row.status == 200) {
                     Expect::that(answer.body == bytes, what + QStringLiteral("the body is not the file"));
                     Expect::equal(answer.contentType, QStringLiteral("image/png"), what + QStringLiteral("content type"));
                 }
             }
             // Three requests were sent but one path is expected: the two 401 answers have to come
             // from the core without the delegate being asked.
             Expect::equal(delegate->requestedPaths.values(), QStringList{"/frames/frame.png"},
                           QStringLiteral("requests that reached the delegate"));
             Expect::equal(QFileInfo(path).size(), bytes.size(), QStringLiteral("the file after it was sent"));
         }},
        {QStringLiteral("testUnansweredRequestEndsWhenTheCoreGoes"),
         []() -> QCoro::Task<> {
             const auto delegate = std::make_shared<NoopLocalHTTPServerCoreDelegate>();
             // Held by unique_ptr so that the callback below can destroy the core in the middle of
             // the test.
             auto core = std::make_unique<LocalHTTPServerCore>(
                 38411, localServerSuiteSecret, std::make_shared<SerialQueue>(QStringLiteral("LocalHTTPServerCoreTests")), delegate);
             core->start();
             auto unanswered = localServerSuiteGet(core->port(), QStringLiteral("/ffmpeg"),
                                                                                localServerSuiteSecret, [&core] { core.reset(); });
             const LocalServerSuiteAnswer answer = co_await unanswered;
             // Had the request ended during the helper's first round, the callback would have been
             // skipped and core would still be set.
             Expect::that(!core, QStringLiteral("the unanswered request ended while the core still ran"));
             Expect::equal(answer.status, 0, QStringLiteral("status of the unanswered request"));
             Expect::that(answer.error != QNetworkReply::NoError, QStringLiteral("the unanswered request reported success"));
         }},
    };
}

} // namespace quorvel::SelfTestSuites
