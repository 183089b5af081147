#include "tests/final-cut-agent/toolapi/FFmpegRouteFixture.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include <QFileInfo>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace quorvel {
namespace {

using namespace ffmpegroute;

// A listening Unix socket outside the workspace: at a path, or at an abstract name (one that
// begins with a NUL), as a sound server, a display or a session bus listens.
class OutsideSocket {
public:
    explicit OutsideSocket(const QByteArray &name)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const size_t length = std::min<size_t>(size_t(name.size()), sizeof address.sun_path - 1);
        std::memcpy(address.sun_path, name.constData(), length);
        const auto size = socklen_t(offsetof(sockaddr_un, sun_path) + length + (name.startsWith('\0') ? 0 : 1));
        m_listening = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&address), size) == 0 && ::listen(m_fd, 4) == 0;
    }
    ~OutsideSocket() { ::close(m_fd); }
    bool listening() const { return m_listening; }
    // Whether anyone is waiting to be accepted.
    bool wasReached() const
    {
        pollfd waiting{m_fd, POLLIN, 0};
        return ::poll(&waiting, 1, 0) > 0;
    }

private:
    int m_fd = -1;
    bool m_listening = false;
};

// The ways a command reaches a socket outside, each run on this kernel as it is and again with
// the child started without Landlock: what holds then is the judging of the child's connects,
// whatever Landlock's ABI (below 9 it cannot refuse a socket by its path).
class FFmpegSocketRouteTest : public FFmpegRouteTest {
protected:
    void SetUp() override
    {
        FFmpegRouteTest::SetUp();
        ASSERT_TRUE(QDir().mkpath(workspace.filePath("renders")));
    }

    // A command's socket is short: its own short folder.
    testing::SocketDir sockets;
};

// A microphone through the sound server, the screen through the display, and the other capture
// devices are refused in words; let through by the sandbox's reporting switch, the kernel refuses
// the connect of the first two, and their listeners (the server PULSE_SERVER names at a path,
// the display at an abstract name) see no one.
TEST_F(FFmpegSocketRouteTest, CaptureDevicesAreRefusedAndTheirSocketsNeverReached)
{
    const OutsideSocket sound(QFile::encodeName(sockets.filePath("native")));
    const int display = 4000 + int(::getpid() % 1000);
    const OutsideSocket screen(QByteArray(1, '\0') + "/tmp/.X11-unix/X" + QByteArray::number(display));
    ASSERT_TRUE(sound.listening());
    ASSERT_TRUE(screen.listening());
    const testing::ScopedEnvironment pulseServer("PULSE_SERVER", "unix:" + QFile::encodeName(sockets.filePath("native")));
    const testing::ScopedEnvironment displayName("DISPLAY", ":" + QByteArray::number(display));
    const QString refusal = "Input is a capture device (a microphone, a camera or the screen), which this route never opens: -f ";
    const struct {
        const char *format;
        QString input;
        bool ffprobe = false;
    } cases[] = {
        {"pulse", "default"}, {"pulse", "default", true}, {"x11grab", ":" + QString::number(display)}, {"alsa", "default"},
        {"jack", "default"}, {"v4l2", "/dev/video0"}, {"video4linux2", "renders/cam"}, {"fbdev", "/dev/fb0"},
        {"kmsgrab", "-"}, {"oss", "/dev/dsp"}, {"openal", "default"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.format) + (c.ffprobe ? " (ffprobe)" : ""));
        const QString command = QStringLiteral("-f %1 -i %2").arg(QString::fromLatin1(c.format), c.input) + (c.ffprobe ? "" : " -t 1 -y renders/got.mkv");
        EXPECT_EQ(run(QByteArray::fromStdString(commandBody(command, c.ffprobe).dump()), 400)["error"], (refusal + c.format).toStdString());
    }
    onEveryKernel([&] {
        SandboxReporting reporting;
        for (const QString &command : {QStringLiteral("-f pulse -i default -t 1 -y renders/mic.wav"),
                                       QStringLiteral("-f x11grab -i :%1 -frames:v 1 -y renders/screen.png").arg(display)}) {
            SCOPED_TRACE(command.toStdString());
            nlohmann::json body = commandBody(command);
            body["timeout"] = 20;
            const auto ran = run(QByteArray::fromStdString(body.dump()));
            EXPECT_EQ(ran.value("success", true), false) << ran.dump();
        }
        EXPECT_FALSE(sound.wasReached());
        EXPECT_FALSE(screen.wasReached());
    });
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("renders/mic.wav")));
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("renders/screen.png")));
}

// A concat list in the workspace naming a path socket outside, opened with a protocol list that
// lets "unix" through: the route refuses the list, under either spelling, and let through by the
// sandbox's reporting switch the kernel refuses the connect. The listener sees no one.
TEST_F(FFmpegSocketRouteTest, APathSocketOutsideIsNeverReached)
{
    const QString socketPath = sockets.filePath("svc.sock");
    const OutsideSocket listener(QFile::encodeName(socketPath));
    ASSERT_TRUE(listener.listening());
    writeBytes(workspace.filePath("renders/l.ffconcat"), ("ffconcat version 1.0\nfile 'unix:" + socketPath + "'\n").toUtf8());
    const QString copy = " -f concat -safe 0 -i renders/l.ffconcat -c copy -y renders/got.mkv";
    const struct {
        QString list;
        const char *refusal;
    } cases[] = {
        {"renders/a,file,unix", "Protocol list must be protocol names separated by commas: -protocol_whitelist renders/a,file,unix"},
        {"file,unix", "Protocol list allows a protocol this route does not open (unix): -protocol_whitelist file,unix"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.list.toStdString());
        const QString command = "-protocol_whitelist " + c.list + copy;
        EXPECT_EQ(run(QByteArray::fromStdString(commandBody(command).dump()), 400)["error"], c.refusal);
        onEveryKernel([&] {
            SandboxReporting reporting;
            // Connected, ffmpeg would wait for the socket's bytes: the time-out ends it.
            nlohmann::json body = commandBody(command);
            body["timeout"] = 10;
            const auto ran = run(QByteArray::fromStdString(body.dump()));
            EXPECT_EQ(ran.value("success", true), false) << ran.dump();
            EXPECT_FALSE(listener.wasReached());
        });
    }
    EXPECT_FALSE(QFileInfo::exists(workspace.filePath("renders/got.mkv")));
}

} // namespace
} // namespace quorvel
