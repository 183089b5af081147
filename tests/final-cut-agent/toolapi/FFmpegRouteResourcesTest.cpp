#include "tests/final-cut-agent/toolapi/FFmpegRouteFixture.h"

#include <QFileInfo>

#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

using namespace ffmpegroute;

// A request whose outputs number nearly every descriptor this process may still open, its tool
// held at a FIFO it reads first: every ordinary call made beside it is answered. The process's
// own limit of open files is lowered for the test to a little above what it holds, so that the
// outputs' command line still fits what a program may be started with.
TEST_F(FFmpegRouteTest, ARequestOfManyOutputsLeavesDescriptorsForEveryOtherCall)
{
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(workspace.filePath("renders/hold.fifo")).constData(), 0600), 0);
    // All but a few of the descriptors left, were a descriptor held for each output.
    constexpr qsizetype spare = 1500;
    constexpr qsizetype outputs = spare - 40;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    const qsizetype open = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size();
    const rlimit lowered{rlim_t(open + spare), saved.rlim_max};
    ASSERT_LE(lowered.rlim_cur, saved.rlim_cur) << "this process may open fewer files than the test needs";
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    const auto restore = qScopeGuard([&] { ::setrlimit(RLIMIT_NOFILE, &saved); });
    QString command = QStringLiteral("-f s16le -ar 8000 -ac 1 -i renders/hold.fifo");
    for (qsizetype i = 0; i < outputs; ++i)
        command += QStringLiteral(" renders/many-%1.wav").arg(i);
    auto held = std::async(std::launch::async, [&] { return run(QByteArray::fromStdString(commandBody(command).dump())); });
    ASSERT_TRUE(testing::eventually([&] { return !processesMentioning("many-1.wav", true).isEmpty(); }, std::chrono::seconds(120)))
        << "the many outputs' tool never started";

    std::vector<std::future<testing::LoopbackHTTPAnswer>> calls;
    for (int i = 0; i < 8; ++i)
        calls.push_back(std::async(std::launch::async, [&, i] {
            const QByteArray body = i % 2 ? QByteArray(R"({"ordinary":true})")
                                          : QByteArray::fromStdString(commandBody("-v error -show_entries format=duration clips/a.mp4", true).dump());
            return testing::request(server->serverCore().port(), "POST", i % 2 ? "/debug/echo" : "/ffmpeg/execute",
                                    {QByteArray("X-Quorvel-Secret: ") + secret}, body);
        }));
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(i);
        const testing::LoopbackHTTPAnswer answer = calls[i].get();
        EXPECT_EQ(answer.status, 200) << answer.body.toStdString();
        EXPECT_TRUE(answer.body.contains(i % 2 ? "\"ordinary\"" : "\"success\":true")) << answer.body.toStdString();
    }

    // Let the held tool go: a writer that comes and goes gives it an input without sound.
    ::close(::open(QFile::encodeName(workspace.filePath("renders/hold.fifo")).constData(), O_WRONLY | O_NONBLOCK));
    held.get();
}

} // namespace
} // namespace quorvel
