/*
 * Runs downloads against an HTTP server inside the test process and checks what is on disk after
 * success, failure and cancellation. The fixture starts the server on its own thread before each
 * test, and the test builds a URL with address(), drives the download to its end through runTask
 * and then lists the scratch folder. The server thread and the test thread share the trickled byte
 * counter, which the cancellation test uses to pick its moment.
 */
#include "shared/config/FileDownload.h"

#include "platform/foundation/CancelledError.h"
#include "tests/fakes/LoopbackHttpServing.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/FileContents.h"

#include <QDir>
#include <QFile>
#include <QTimer>

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace quorvel {
namespace {

// A loopback server with the answers a download meets: a whole file, a missing one, a file larger
// than a cap, and one that trickles until the client hangs up.
class FileDownloadTest : public ::testing::Test {
protected:
    // The routes are registered before serving starts. The port is known only from the last step,
    // so address() gives a usable URL only after it.
    void SetUp() override
    {
        server.Get("/file.bin", [](const httplib::Request &, httplib::Response &response) {
            response.set_content(std::string(300'000, 'x'), "application/octet-stream");
        });
        server.Get("/missing.bin", [](const httplib::Request &, httplib::Response &response) {
            response.status = 404;
            response.set_content("no such file", "text/plain");
        });
        server.Get("/endless.bin", [this](const httplib::Request &, httplib::Response &response) {
            // The provider never declares the body finished; it ends when write reports that the
            // client has gone. The pause holds the rate to about 800 KB per second at most.
            response.set_chunked_content_provider("application/octet-stream", [this](size_t, httplib::DataSink &sink) {
                const std::string chunk(4096, 'y');
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // Counted before the write, so the number can run one chunk ahead of what was
                // sent.
                trickled += chunk.size();
                return sink.write(chunk.data(), chunk.size());
            });
        });
        port = testing::startLoopbackServing(server, serving);
    }
    // The /endless.bin handler reaches the fixture through this, so serving must be over before
    // the members are destroyed.
    void TearDown() override { testing::stopLoopbackServing(server, serving); }

    // The query carries a marker word that the failure test looks for in error messages, where it
    // must not appear.
    QUrl address(const QString &path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2?signature=SECRET").arg(port).arg(path));
    }
    // The folder's entries, hidden ones too: a download leaves nothing behind but its file.
    QStringList entries() const { return QDir(scratch.path()).entryList(QDir::Files | QDir::Hidden | QDir::System); }

    testing::ScratchDir scratch;
    httplib::Server server;
    std::thread serving;
    int port = 0;
    // Atomic because the server thread adds to it while the test thread reads it.
    std::atomic<qint64> trickled = 0;
};

TEST_F(FileDownloadTest, AWholeAnswerLandsAndEveryFailureLeavesTheFolderAsItWas)
{
    const QString destination = scratch.filePath("result.bin");
    testing::runTask(downloadToFile(address("/file.bin"), destination));
    EXPECT_EQ(quorvel::testing::fileBytes(destination), QByteArray(300'000, 'x'));
    EXPECT_EQ(entries(), QStringList{"result.bin"});

    // A status of 0 stands for failures that were not caused by the HTTP status itself.
    struct Case {
        const char *name;
        QString path;
        DownloadOptions options;
        DownloadError::Kind kind;
        int status;
    };
    DownloadOptions capped;
    // The file served is 300,000 bytes, three times this limit, so the transfer must be refused.
    capped.maxBytes = 100'000;
    DownloadOptions keeping;
    keeping.existing = DownloadOptions::Existing::keep;
    const Case cases[] = {
        {"a missing file", "/missing.bin", {}, DownloadError::Kind::httpStatus, 404},
        {"past the cap", "/file.bin", capped, DownloadError::Kind::tooLarge, 0},
        {"a file kept where the download goes", "/file.bin", keeping, DownloadError::Kind::exists, 0},
    };
    // Removes the result of the successful download, so the first pass starts with an empty
    // folder.
    QFile::remove(destination);
    for (const bool existed : {false, true}) {
        if (existed) {
            // The file object closes at the end of this block, so its bytes are on disk before the
            // downloads start.
            QFile earlier(destination);
            ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
            earlier.write("earlier");
        }
        for (const Case &c : cases) {
            // Refusing to overwrite can only be provoked where a file already exists.
            if (!existed && c.kind == DownloadError::Kind::exists)
                continue;
            SCOPED_TRACE(std::string(c.name) + (existed ? ", a file there before" : ""));
            try {
                testing::runTask(downloadToFile(address(c.path), destination, c.options));
                ADD_FAILURE() << "the download landed";
            } catch (const DownloadError &error) {
                EXPECT_EQ(error.kind(), c.kind);
                EXPECT_EQ(error.status(), c.status);
                EXPECT_FALSE(QByteArray(error.what()).contains("SECRET")) << error.what();
                // Leaving out the query must not cost the useful part: the message still names the
                // port and path.
                EXPECT_TRUE(QByteArray(error.what()).contains(QByteArray::number(port) + c.path.toUtf8())) << error.what();
            }
            EXPECT_EQ(entries(), existed ? QStringList{"result.bin"} : QStringList{});
            if (existed) {
                // Even the download that breaks off at the cap must not have touched the earlier
                // content.
                EXPECT_EQ(quorvel::testing::fileBytes(destination), "earlier");
            }
        }
    }
    // Replacing is the default: the earlier file gives way in one step.
    testing::runTask(downloadToFile(address("/file.bin"), destination));
    EXPECT_EQ(quorvel::testing::fileBytes(destination).size(), 300'000);
    EXPECT_EQ(entries(), QStringList{"result.bin"});
}

TEST_F(FileDownloadTest, CancellingEndsTheTransferAndLeavesNothing)
{
    CancellationToken cancel;
    // The options hold a copy of the token, and cancelling the original has to reach it.
    DownloadOptions options;
    options.token = cancel;
    // Cancelled once bytes flow, looked at between the download's own events.
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Nine chunks make 36,864 bytes and ten make 40,960, so the tenth is the first to pass
        // this mark, with the transfer well under way.
        if (trickled.load() > 40'000)
            cancel.cancel();
    });
    watch.start();
    EXPECT_THROW(testing::runTask(downloadToFile(address("/endless.bin"), scratch.filePath("endless.bin"), options)),
                 CancelledError);
    EXPECT_EQ(entries(), QStringList{});
}

} // namespace
} // namespace quorvel
