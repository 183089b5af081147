#include "tests/final-cut-agent/toolapi/FFmpegRouteFixture.h"

#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"
#include "shared/local-api/FFmpegSandbox.h"

#include <QFileInfo>
#include <QScopeGuard>

#include <cstring>

#include <future>
#include <thread>

#include <fcntl.h>
#include <sys/mount.h>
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
    // Answered only once it is let go below and its tool has closed every output: its wait covers
    // the tool's start, the calls made beside it and that end, each slow on a loaded machine.
    auto held = std::async(std::launch::async,
                           [&] { return run(QByteArray::fromStdString(commandBody(command).dump()), 200, std::chrono::minutes(5)); });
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

// A batch is held, filled in, and run one command at a time: its commands may together be no
// longer than one request may carry, many inputs or a command full of placeholders alike. Past
// that it is refused in words, at once. On a machine of 128 MiB, whose requests carry 8 MiB.
TEST_F(FFmpegRouteTest, ABatchMayFillInNoMoreThanOneRequestCarries)
{
    MachineMemory::setPhysicalBytesForTesting(qint64(128) << 20);
    const auto machine = qScopeGuard([] { MachineMemory::setPhysicalBytesForTesting(std::nullopt); });
    const struct {
        const char *name;
        QString command;
        int inputs;
        QString input;
        const char *filledIn;
    } cases[] = {
        {"four hundred thousand inputs", "-v error -i {input} -f null -", 400000, "a.mp4", "10800000"},
        {"a command of a hundred thousand placeholders", QString("{input}").repeated(100000) + " -f null -", 2, QString(100, u'a'),
         "20000020"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        nlohmann::json body = {{"command", c.command.toStdString()}, {"batch_inputs", nlohmann::json::array()}};
        for (int i = 0; i < c.inputs; ++i)
            body["batch_inputs"].push_back(c.input.toStdString());
        EXPECT_EQ(run(QByteArray::fromStdString(body.dump()), 400)["error"],
                  std::string("batch_inputs would fill in commands of ") + c.filledIn
                      + " bytes in all, more than the 8388608 one request may carry: send the inputs in several requests");
    }
}

// Four batches of thirty commands take every place for the tools: a call made while they run is
// answered after the commands running then, before any of the batches ends.
TEST_F(FFmpegRouteTest, ABatchTakesTurnsWithTheOtherRequests)
{
    std::vector<std::future<nlohmann::json>> batches;
    for (int b = 0; b < FFmpegSandbox::childrenAtOnce; ++b) {
        nlohmann::json body = {{"command", "-v error -re -f lavfi -i anullsrc=r=8000 -t 0.2 -metadata title=turns-{input} -f null -"},
                               {"batch_inputs", nlohmann::json::array()}};
        for (int i = 0; i < 30; ++i)
            body["batch_inputs"].push_back(QStringLiteral("%1-%2").arg(b).arg(i).toStdString());
        // A batch is answered at its end, after its thirty tools each took a turn beside the other
        // batches' ninety: started one after another at the machine's pace, which under load and a
        // sanitizer took longer than a single call's minute.
        batches.push_back(std::async(std::launch::async, [this, body] {
            return run(QByteArray::fromStdString(body.dump()), 200, std::chrono::minutes(5));
        }));
    }
    ASSERT_TRUE(testing::eventually([&] { return processesMentioning("title=turns-", true).size() == 4; }, std::chrono::seconds(60)));
    const auto probe = run(R"({"command":"-v error -show_entries format=duration clips/a.mp4","use_ffprobe":true})");
    EXPECT_EQ(probe["success"], true) << probe.dump();
    for (auto &batch : batches)
        EXPECT_NE(batch.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "a batch ended before the call was answered";
    for (auto &batch : batches)
        EXPECT_EQ(batch.get()["summary"], "30/30 commands succeeded");
}

// Short 1080p exports with the encoders users reach for, SVT-AV1 among them, which sizes its
// frame pools for every core and so reserves many times what it holds: each runs to its end within
// its share of the machine and reads back as its codec.
TEST_F(FFmpegRouteTest, OrdinaryEncodersOfEveryKindRun)
{
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
    const struct {
        const char *codec;
        const char *options;
    } encoders[] = {
        {"av1", "-c:v libsvtav1 -preset 12"},          {"h264", "-c:v libx264 -preset ultrafast"},
        {"hevc", "-c:v libx265 -preset ultrafast"},    {"vp9", "-c:v libvpx-vp9 -b:v 1M"},
        {"prores", "-c:v prores_ks -profile:v 0"},
    };
    for (const auto &encoder : encoders) {
        SCOPED_TRACE(encoder.codec);
        const QString output = QStringLiteral("renders/%1.mkv").arg(QString::fromLatin1(encoder.codec));
        nlohmann::json body = commandBody(QStringLiteral("-v error -f lavfi -i testsrc2=size=1920x1080:rate=30:duration=2 %1 %2 %3")
                                              .arg(QString::fromLatin1(encoder.options),
                                                   encoder.codec == std::string("prores") ? "-pix_fmt yuv422p10le" : "-pix_fmt yuv420p", output));
        body["timeout"] = 300;
        const auto exported = run(QByteArray::fromStdString(body.dump()));
        ASSERT_EQ(exported["success"], true) << exported.dump();
        const auto probe = run(QByteArray::fromStdString(
            commandBody("-v error -select_streams v -show_entries stream=codec_name,width -of csv=p=0 " + output, true).dump()));
        EXPECT_EQ(probe["results"][0]["stdout"], std::string(encoder.codec) + ",1920\n") << probe.dump();
    }
}

// A small disk under the private folders, where the tools write first: a tmpfs mounted over the
// private temporary folder while the test runs, which needs the right to mount here. That folder
// is made in a temporary folder of this test's own first: the one every process of this user
// shares holds the private folders of the tests running beside it, which the mount would hide.
class SmallDisk {
public:
    explicit SmallDisk(qint64 bytes) : m_previousTemporary(qgetenv("TMPDIR")), m_path(ownPrivateRoot(m_temporary))
    {
        const QByteArray options = "size=" + QByteArray::number(bytes) + ",mode=0700,uid=" + QByteArray::number(::getuid())
            + ",gid=" + QByteArray::number(::getgid());
        m_mounted = ::mount("quorvel-small-disk", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV, options.constData()) == 0;
    }
    ~SmallDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
        qputenv("TMPDIR", m_previousTemporary);
    }
    SmallDisk(const SmallDisk &) = delete;
    SmallDisk &operator=(const SmallDisk &) = delete;
    bool mounted() const { return m_mounted; }
    // What is on it, hidden files too.
    QStringList contents() const { return QDir(m_path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot); }

private:
    static QString ownPrivateRoot(const testing::ScratchDir &temporary)
    {
        qputenv("TMPDIR", QFile::encodeName(temporary.path()));
        return Paths::privateTemporaryRoot();
    }
    testing::ScratchDir m_temporary;
    QByteArray m_previousTemporary;
    QString m_path;
    bool m_mounted = false;
};

// Commands that fill the disk they write to: one output larger than the whole disk, three that
// together are. Each is stopped and answered in words, nothing of what it wrote is left in the
// workspace or on the disk, and the next request is answered as ever.
TEST_F(FFmpegRouteTest, ACommandThatFillsItsDiskLeavesNothingAndSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
    const SmallDisk disk(qint64(320) << 20);
    if (!disk.mounted())
        GTEST_SKIP() << "mounting a small disk needs the right to mount here: " << std::strerror(errno);
    const QString picture = "-map 0 -frames:v %1 -pix_fmt rgb24 -f rawvideo renders/%2.raw";
    const QString source = "-f lavfi -i testsrc=size=1920x1080:rate=60 ";
    const struct {
        const char *name;
        QString command;
    } cases[] = {
        {"one file larger than the disk", source + picture.arg(90).arg("big")},
        {"three files that together are", source + picture.arg(30).arg("a") + u' ' + picture.arg(30).arg("b") + u' ' + picture.arg(30).arg("c")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(QByteArray::fromStdString(commandBody(c.command).dump()));
        EXPECT_EQ(answer["success"], false) << answer.dump();
        const std::string error = answer["results"][0].value("error", "");
        EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
        EXPECT_EQ(QDir(workspace.filePath("renders")).entryList(QDir::Files | QDir::Hidden), QStringList()) << "nothing partial is left";
        // The answer's own file goes once it has been sent.
        EXPECT_TRUE(testing::eventually([&] { return disk.contents().isEmpty(); })) << disk.contents().join(u' ').toStdString();
    }
    const auto next = run(R"({"command":"-v error -show_entries format=duration clips/a.mp4","use_ffprobe":true})");
    EXPECT_EQ(next["success"], true) << next.dump();
}

} // namespace
} // namespace quorvel
