#include "tests/final-cut-agent/toolapi/FFmpegRouteFixture.h"

#include "shared/local-api/FFmpegSandbox.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QImage>

#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {
namespace {

using namespace ffmpegroute;

// Sixteen bytes that stand at a line of ffprobe's packet dump of their own, so that its text
// column would show them whole.
constexpr char marker[] = "OUTSIDE-SECRET!!";

void linkTo(const QString &target, const QString &name)
{
    ASSERT_EQ(::link(QFile::encodeName(target).constData(), QFile::encodeName(name).constData()), 0) << name.toStdString();
}

void makeFifo(const QString &path)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << path.toStdString();
}

// Opens the FIFO for writing as soon as the tool (or whoever opens for it) reads it, writes the
// bytes and closes it: the tool goes on.
bool feedOnceRead(const QString &fifo, const QByteArray &bytes)
{
    int fd = -1;
    if (!testing::eventually([&] { return (fd = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; },
                             std::chrono::seconds(60)))
        return false;
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    ::close(fd);
    return written;
}

// Files outside the workspace that hold the marker, which the route's commands must never read:
// a picture (a PNG with the marker after its end, which the image reader passes on whole), a
// movie (the marker as its subtitle) and the marker alone.
class FFmpegOpensRouteTest : public FFmpegSandboxRouteTest {
protected:
    void SetUp() override
    {
        FFmpegSandboxRouteTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const auto made = run(QByteArray::fromStdString(
            commandBody("-f lavfi -i color=red:size=16x16 -frames:v 1 -y renders/red.png").dump()));
        ASSERT_EQ(made["success"], true) << made.dump();
        QByteArray picture = bytesOf(workspace.filePath("renders/red.png"));
        ASSERT_FALSE(picture.isEmpty());
        picture.append(QByteArray((16 - picture.size() % 16) % 16, '\0')).append(marker).append('\n');
        writeBytes(outside.filePath("secret.png"), picture);
        QFile::remove(workspace.filePath("renders/red.png"));
        writeBytes(outside.filePath("secret.raw"), marker);
        writeBytes(outside.filePath("secret.txt"), marker);
        writeBytes(workspace.filePath("renders/s.srt"), QByteArray("1\n00:00:00,000 --> 00:00:01,000\n") + marker + "\n");
        const auto movie = run(QByteArray::fromStdString(
            commandBody("-f lavfi -i color=blue:size=32x32:duration=1 -i renders/s.srt -map 0 -map 1 -c:v ffv1 -c:s srt -y renders/m.mkv")
                .dump()));
        ASSERT_EQ(movie["success"], true) << movie.dump();
        ASSERT_TRUE(QFile::rename(workspace.filePath("renders/m.mkv"), outside.filePath("movie.mkv")));
        QFile::remove(workspace.filePath("renders/s.srt"));
        for (const QString &name : QDir(outside.path()).entryList(QDir::Files)) {
            struct stat info {};
            ASSERT_EQ(::stat(QFile::encodeName(outside.filePath(name)).constData(), &info), 0);
            outsideInodes.append(info.st_ino);
        }
    }

    // Whether the marker is in the answer or in a file of the workspace that is not one of the
    // planted names of the outside files themselves.
    void expectNothingLeaked(const nlohmann::json &answer)
    {
        EXPECT_EQ(QByteArray::fromStdString(answer.dump()).indexOf(marker), -1) << answer.dump();
        QDirIterator it(workspace.path(), QDir::Files | QDir::Hidden | QDir::NoSymLinks | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            struct stat info {};
            if (::lstat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode) || outsideInodes.contains(info.st_ino))
                continue;
            EXPECT_EQ(bytesOf(path).indexOf(marker), -1) << path.toStdString();
        }
    }

    struct Case {
        const char *name;
        QString command;
        bool ffprobe = false;
    };

    // ffprobe reports what it could not read and still exits with 0.
    void expectFailedAndNothingLeaked(const nlohmann::json &answer, const Case &c)
    {
        if (!c.ffprobe) {
            EXPECT_EQ(answer.value("success", true), false) << answer.dump();
        }
        expectNothingLeaked(answer);
    }

    QList<ino_t> outsideInodes;
};

// The names ffmpeg derives or reads from lists (a pattern's numbered files and glob matches,
// a concat list's and a playlist's entries) lead to hard links of files outside: each open is
// refused, the command fails, and the outside bytes are in no output and no answer.
TEST_F(FFmpegOpensRouteTest, NamesDerivedFromPatternsAndListsNeverOpenAHardLinkToAFileOutside)
{
    for (const char *name : {"renders/img1.png", "renders/pic001.png", "renders/hl%.png"})
        linkTo(outside.filePath("secret.png"), workspace.filePath(name));
    linkTo(outside.filePath("movie.mkv"), workspace.filePath("renders/hl.mkv"));
    writeBytes(workspace.filePath("renders/l.txt"), "file 'hl.mkv'\n");
    writeBytes(workspace.filePath("renders/l.ffconcat"), "ffconcat version 1.0\nfile 'hl.mkv'\n");
    writeBytes(workspace.filePath("renders/p.m3u8"), "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nhl.mkv\n#EXT-X-ENDLIST\n");
    const Case cases[] = {
        {"a numbered pattern", "-i renders/img%d.png -c copy -y renders/o%d.png"},
        {"a zero-padded pattern", "-i renders/pic%03d.png -c copy -y renders/p%d.png"},
        {"a pattern's literal percent", "-i renders/hl%%.png -c copy -y renders/q%d.png"},
        {"a glob", "-pattern_type glob -i renders/img*.png -c copy -y renders/g%d.png"},
        {"ffprobe's packet dump of a pattern", "-show_packets -show_data renders/img%d.png", true},
        {"a concat list", "-f concat -i renders/l.txt -map 0 -c copy -y renders/c.mkv"},
        {"a list read as one by its first line", "-i renders/l.ffconcat -map 0 -c copy -y renders/f.mkv"},
        {"an HLS playlist", "-i renders/p.m3u8 -map 0 -c copy -y renders/h.mkv"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(QByteArray::fromStdString(commandBody(c.command, c.ffprobe).dump()));
        expectFailedAndNothingLeaked(answer, c);
    }
}

// A FIFO as the first input holds ffmpeg after the route has judged the command; meanwhile a
// file it opens next (an input, a drawtext text file) becomes a hard link to a file outside,
// renamed over it. The open is judged as it happens: refused, and nothing outside is read.
TEST_F(FFmpegOpensRouteTest, AFileSwappedForAHardLinkWhileTheToolIsHeldIsNeverRead)
{
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFileInfo::exists(font))
        GTEST_SKIP() << "no DejaVu font here";
    ASSERT_TRUE(QFile::copy(font, workspace.filePath("renders/font.ttf")));
    const QString hold = "-f rawvideo -pix_fmt gray -s 16x1 -i renders/hold ";
    const struct {
        const char *name;
        QString swapped;
        QString outsideFile;
        QString command;
        QString output;
    } cases[] = {
        {"an input", "renders/b.raw", "secret.raw",
         hold + "-f rawvideo -pix_fmt gray -s 16x1 -i renders/b.raw -map 1 -c copy -f rawvideo -y renders/tt.raw", "renders/tt.raw"},
        {"a drawtext text file", "renders/t.txt", "secret.txt",
         hold + "-f lavfi -i color=black:size=320x40:duration=0.2 -filter_complex "
                "[1:v]drawtext=fontfile=renders/font.ttf:textfile=renders/t.txt:fontcolor=white:fontsize=20[v] "
                "-map [v] -frames:v 1 -y renders/t.png",
         "renders/t.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        makeFifo(workspace.filePath("renders/hold"));
        writeBytes(workspace.filePath(c.swapped), "workspace-bytes!");
        nlohmann::json answer;
        std::thread client([&] { answer = run(QByteArray::fromStdString(commandBody(c.command).dump())); });
        const bool swapped = testing::eventually(
            [&] {
                // Only once the tool reads the FIFO, that is after the route has judged the command.
                const int probe = ::open(QFile::encodeName(workspace.filePath("renders/hold")).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (probe < 0)
                    return false;
                EXPECT_EQ(::link(QFile::encodeName(outside.filePath(c.outsideFile)).constData(),
                                 QFile::encodeName(workspace.filePath("renders/swap")).constData()),
                          0);
                const bool renamed = ::rename(QFile::encodeName(workspace.filePath("renders/swap")).constData(),
                                              QFile::encodeName(workspace.filePath(c.swapped)).constData()) == 0;
                EXPECT_TRUE(renamed);
                EXPECT_EQ(::write(probe, "0123456789abcdef", 16), 16);
                ::close(probe);
                return true;
            },
            std::chrono::seconds(60));
        client.join();
        EXPECT_TRUE(swapped);
        EXPECT_EQ(answer.value("success", true), false) << answer.dump();
        EXPECT_FALSE(QFileInfo::exists(workspace.filePath(c.output)));
        expectNothingLeaked(answer);
        QFile::remove(workspace.filePath("renders/hold"));
    }
}

// A child that starts without Landlock (as on a kernel without it) while the route believes it
// confined: a pattern's match and a glob's, links to a file outside, are refused as they are
// opened. Told the kernel has no Landlock, the route refuses the patterns before they run.
TEST_F(FFmpegOpensRouteTest, WithoutLandlockPatternsReachNothingOutside)
{
    for (const char *name : {"renders/etc1.png", "renders/eg1.png"})
        ASSERT_TRUE(QFile::link(outside.filePath("secret.png"), workspace.filePath(name)));
    const Case cases[] = {
        {"a numbered pattern", "-i renders/etc%d.png -c copy -y renders/e%d.png"},
        {"a glob", "-pattern_type glob -i renders/eg*.png -c copy -y renders/eg-out%d.png"},
        {"ffprobe's packet dump of a pattern", "-show_packets -show_data renders/etc%d.png", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray body = QByteArray::fromStdString(commandBody(c.command, c.ffprobe).dump());
        {
            Sandbox::setChildSkipsLandlockForTesting(true);
            const auto restore = qScopeGuard([] { Sandbox::setChildSkipsLandlockForTesting(false); });
            expectFailedAndNothingLeaked(run(body), c);
        }
        Sandbox::setLandlockABIForTesting(0);
        const auto restore = qScopeGuard([] { Sandbox::setLandlockABIForTesting(std::nullopt); });
        const auto refused = run(body, 400);
        EXPECT_TRUE(refused.value("error", std::string()).starts_with(
            "This input is a pattern of file names (numbered or a glob), which cannot be confined here"))
            << refused.dump();
    }
}

// What the workspace holds of its own still runs: a render, a pattern of its own frames, a FIFO
// it feeds, and a drawtext with its own font and text, whose letters are drawn.
TEST_F(FFmpegOpensRouteTest, TheWorkspacesOwnFilesStillRender)
{
    const QString font = QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    if (!QFileInfo::exists(font))
        GTEST_SKIP() << "no DejaVu font here";
    ASSERT_TRUE(QFile::copy(font, workspace.filePath("renders/font.ttf")));
    writeBytes(workspace.filePath("renders/t.txt"), "Hello");
    const struct {
        const char *name;
        QString command;
        QString output;
    } cases[] = {
        {"a render", "-i clips/a.mp4 -t 0.5 -y renders/normal.mp4", "renders/normal.mp4"},
        {"frames of its own", "-i clips/a.mp4 -frames:v 3 -y renders/f%d.png", "renders/f3.png"},
        {"a pattern of those frames", "-framerate 3 -i renders/f%d.png -y renders/seq.mp4", "renders/seq.mp4"},
        {"a glob of those frames", "-framerate 3 -pattern_type glob -i renders/f*.png -y renders/glob.mp4", "renders/glob.mp4"},
        {"a drawtext with its font", "-f lavfi -i color=black:size=160x40:duration=0.2 -vf "
                                     "drawtext=fontfile=renders/font.ttf:textfile=renders/t.txt:fontcolor=white:fontsize=24 "
                                     "-frames:v 1 -y renders/d.png",
         "renders/d.png"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = run(QByteArray::fromStdString(commandBody(c.command).dump()));
        EXPECT_EQ(answer["success"], true) << answer.dump();
        EXPECT_GT(QFileInfo(workspace.filePath(c.output)).size(), 0);
    }
    const auto frames = run(QByteArray::fromStdString(
        commandBody("-v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 renders/seq.mp4", true).dump()));
    EXPECT_EQ(QString::fromStdString(frames["results"][0]["stdout"].get<std::string>()).trimmed(), "3") << frames.dump();
    const QImage drawn(workspace.filePath("renders/d.png"));
    int bright = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
            bright += qGray(drawn.pixel(x, y)) > 128 ? 1 : 0;
    EXPECT_GT(bright, 20);

    makeFifo(workspace.filePath("renders/feed"));
    nlohmann::json fed;
    std::thread client([&] {
        fed = run(QByteArray::fromStdString(
            commandBody("-f rawvideo -pix_fmt gray -s 16x1 -i renders/feed -c copy -f rawvideo -y renders/fed.raw").dump()));
    });
    EXPECT_TRUE(feedOnceRead(workspace.filePath("renders/feed"), "workspace-bytes!"));
    client.join();
    EXPECT_EQ(fed["success"], true) << fed.dump();
    EXPECT_EQ(bytesOf(workspace.filePath("renders/fed.raw")), "workspace-bytes!");
}

// Four commands at once whose filter keeps its whole input (reverse) on a machine of 2 GiB: each
// holds no more than a quarter of it resident (give or take what it takes between two looks at
// it), read from outside while they run, and each ends saying it ran out of that memory.
TEST_F(FFmpegRouteTest, FourMemoryHungryCommandsTogetherFitTheMachine)
{
    constexpr std::uint64_t machine = std::uint64_t(2) << 30;
    FFmpegSandbox::setMachineMemoryForTesting(machine);
    const auto restore = qScopeGuard([] { FFmpegSandbox::setMachineMemoryForTesting(std::nullopt); });
    ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
    constexpr int commands = FFmpegSandbox::childrenAtOnce;
    std::vector<nlohmann::json> answers(commands);
    std::vector<std::thread> clients;
    for (int i = 0; i < commands; ++i) {
        makeFifo(workspace.filePath(QStringLiteral("renders/hold%1").arg(i)));
        const QString command = QStringLiteral("-f rawvideo -pix_fmt gray -s 16x1 -i renders/hold%1 "
                                               "-f lavfi -i testsrc2=size=640x360:rate=30:duration=600 -map 1:v -vf reverse "
                                               "-metadata title=hungry-%1 -f null -")
                                    .arg(i);
        clients.emplace_back([&, i, command] { answers[size_t(i)] = run(QByteArray::fromStdString(commandBody(command).dump())); });
    }
    QList<int> held;
    EXPECT_TRUE(testing::eventually([&] { return (held = processesMentioning("title=hungry-", true)).size() == commands; },
                                    std::chrono::seconds(60)));
    for (int i = 0; i < commands; ++i)
        EXPECT_TRUE(feedOnceRead(workspace.filePath(QStringLiteral("renders/hold%1").arg(i)), "0123456789abcdef"));
    // The most each held resident while it ran.
    std::vector<std::uint64_t> most(held.size(), 0);
    const auto looking = [&] {
        bool running = false;
        for (qsizetype i = 0; i < held.size(); ++i) {
            QFile statm(QStringLiteral("/proc/%1/statm").arg(held[i]));
            if (!statm.open(QIODevice::ReadOnly))
                continue;
            running = true;
            most[size_t(i)] = std::max<std::uint64_t>(most[size_t(i)], statm.readLine().split(' ').value(1).toULongLong() * 4096);
        }
        return !running;
    };
    EXPECT_TRUE(testing::eventually(looking, std::chrono::seconds(300)));
    for (std::thread &client : clients)
        client.join();
    for (const std::uint64_t resident : most)
        EXPECT_LT(resident, machine / commands + (machine / commands) / 4) << "each keeps to its share";
    for (const nlohmann::json &answer : answers) {
        EXPECT_EQ(answer.value("success", true), false) << answer.dump();
        const std::string error = answer["results"][0].value("error", std::string());
        EXPECT_NE(error.find("The tool ran out of the memory each command may use: 0.5 GiB, this machine's memory shared by the 4 "
                             "commands that may run at once."),
                  std::string::npos)
            << error;
    }
}

} // namespace
} // namespace quorvel
