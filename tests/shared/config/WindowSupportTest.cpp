/*
 * Checks how a main window is presented under different launch flags, which payloads yield a toast
 * text, who may own an autosave name, and a server that accepts only loopback hosts. Window
 * requests go to a recording object, and launch flags are overridden for one case at a time. The
 * autosave and server tests install a log sink that writes into local lists by reference, so both
 * replace it with an empty one before those lists go out of scope. The server test runs an event
 * loop, because its client socket reports through signals.
 */
#include "shared/config/AppNotifications.h"
#include "shared/config/HeadlessServer.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/config/PresentMainWindow.h"
#include "shared/config/StableWindowAutosave.h"
#include "tests/shared/config/QtPrinters.h"

#include "platform/foundation/LogSink.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace quorvel;

namespace {

// Records what presentMainWindow asks of a window; there is no window system in these tests.
struct RecordingWindow {
    // Holds the ordered calls; opacity, position, flags and the attribute keep just their last
    // value, so their order relative to show is not checked.
    QStringList calls;
    double opacity = 1.0;
    QPoint origin;
    Qt::WindowFlags flags;
    bool showWithoutActivating = false;

    void setWindowOpacity(double value) { opacity = value; }
    void setWindowFlag(Qt::WindowType flag, bool on) { flags.setFlag(flag, on); }
    void setAttribute(Qt::WidgetAttribute attribute, bool on)
    {
        if (attribute == Qt::WA_ShowWithoutActivating)
            showWithoutActivating = on;
    }
    void move(const QPoint &point) { origin = point; }
    void show() { calls << "show"; }
    void raise() { calls << "raise"; }
    void setFocus(Qt::FocusReason) { calls << "focus"; }
    void activateWindow() { calls << "activate"; }
};

QStringList windowLaunch(QStringList flags)
{
    // An argument list starts with the program name, so {"--run-tests"} has to become {"Quorvel",
    // "--run-tests"} for the flag to stand where flags are looked for.
    flags.prepend("Quorvel");
    return flags;
}

} // namespace

TEST(PresentMainWindow, HiddenVisibleAndNormalRuns)
{
    struct Case {
        QStringList flags;
        QStringList calls;
        bool hidden;
    };
    // Focus and activation are separate steps: a visible test run takes focus without being
    // activated, and --run-tests alone drops both. Adding --run-tests-visible undoes the hiding
    // even though --run-tests is still there.
    const Case cases[] = {
        {{}, {"show", "raise", "focus", "activate"}, false},
        {{"--run-tests", "--run-tests-visible"}, {"show", "raise", "focus"}, false},
        {{"--run-tests"}, {"show", "raise"}, true},
    };
    for (const Case &c : cases) {
        // Has to exist before presentMainWindow reads the flags, and ends with the loop pass so
        // that one case's flags do not reach the next.
        LaunchEnvironment::ScopedOverride scope(windowLaunch(c.flags));
        RecordingWindow window;
        presentMainWindow(window);
        const std::string label = c.flags.join(u' ').toStdString();
        EXPECT_EQ(window.calls, c.calls) << label;
        EXPECT_EQ(window.opacity, c.hidden ? 0.0 : 1.0) << label;
        EXPECT_EQ(window.origin, c.hidden ? QPoint(-20000, -20000) : QPoint()) << label;
        EXPECT_EQ(window.flags.testFlag(Qt::WindowTransparentForInput), c.hidden) << label;
        EXPECT_EQ(window.showWithoutActivating, c.hidden) << label;
    }
}

TEST(AppNotifications, ToastMessageNeedsNonEmptyText)
{
    using AppNotifications::toastMessage;
    EXPECT_EQ(toastMessage({{"message", "Saved"}}), QString("Saved"));
    EXPECT_EQ(toastMessage({{"message", ""}}), std::nullopt);
    EXPECT_EQ(toastMessage({{"message", 42}}), std::nullopt);
    EXPECT_EQ(toastMessage({{"text", "Saved"}}), std::nullopt);
    EXPECT_EQ(toastMessage({}), std::nullopt);
}

TEST(StableWindowAutosave, ASecondWindowCannotTakeAnOwnedName)
{
    QStringList warnings;
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
        warnings << category + ": " + message;
    });
    auto first = std::make_unique<QObject>();
    QObject second;
    const auto moveInto = [](QObject *window, const QString &title) {
        StableWindowAutosaveInstaller::bindAutosaveName(window, title, "Quorvel.Main");
    };
    moveInto(first.get(), "First");
    EXPECT_EQ(FrameAutosaveNames::name(first.get()), "Quorvel.Main");

    // The repeat shows that a refusal is not remembered: both tries log, which gives the two equal
    // lines expected below.
    moveInto(&second, "Second");
    moveInto(&second, "Second");
    EXPECT_EQ(FrameAutosaveNames::name(&second), "");
    EXPECT_EQ(warnings, QStringList(2, "StableWindowAutosave: Failed to set frameAutosaveName='Quorvel.Main' on "
                                       "window 'Second'. Another window may already own this name."));

    // Moving into the window that already has the name changes and logs nothing.
    moveInto(first.get(), "First");
    moveInto(nullptr, "None");
    EXPECT_EQ(warnings.size(), 2);

    // Once the owner is gone, the name is free.
    first.reset();
    moveInto(&second, "Second");
    EXPECT_EQ(FrameAutosaveNames::name(&second), "Quorvel.Main");
    // An empty name gives up the ownership while the window still exists.
    EXPECT_TRUE(FrameAutosaveNames::setName(&second, ""));
    LogSink::install({});
}

TEST(HeadlessServer, ListensOnLoopbackOnlyAndLogsItsRelease)
{
    QStringList lines;
    LogSink::install([&](LogSink::Level, const QString &category, const QString &message) {
        lines << category + ": " + message;
    });
    {
        // The inner scope destroys the refused server, and its destructor writes the single line
        // expected afterwards; the refusal itself logs nothing.
        HeadlessServer refused({QHostAddress(QHostAddress::AnyIPv4), 0}, QUrl("http://127.0.0.1:5000"));
        try {
            refused.start();
            FAIL() << "a non-loopback host must be refused";
        } catch (const HeadlessServerError &error) {
            EXPECT_EQ(error.kind(), HeadlessServerError::Kind::notLoopback);
        }
        EXPECT_FALSE(refused.isListening());
    }
    EXPECT_EQ(lines, QStringList({"HeadlessServer: [HeadlessServer] deinit"}));

    HeadlessServer server({}, QUrl("http://127.0.0.1:5000"));
    EXPECT_FALSE(server.cloudAuthOverride()->accessToken().has_value());
    EXPECT_FALSE(server.cloudAuthOverride()->userId().has_value());
    int handled = 0;
    server.setConnectionHandler([&](QTcpSocket *connection) {
        ++handled;
        // The handler disposes of the connection. deleteLater waits for the event loop, so the
        // socket is not destroyed inside its own signal.
        QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
        connection->write("ok");
        // Qt closes the socket after the pending bytes are written, so "ok" still reaches the
        // client.
        connection->disconnectFromHost();
    });
    server.start();
    ASSERT_NE(server.port(), 0);

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, server.port());
    QByteArray received;
    QEventLoop loop;
    QObject::connect(&client, &QTcpSocket::readyRead, [&] { received += client.readAll(); });
    QObject::connect(&client, &QTcpSocket::disconnected, &loop, &QEventLoop::quit);
    // Ends the loop if the disconnect never comes, so that the checks below fail instead of the
    // test hanging.
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(received, "ok");
    EXPECT_EQ(handled, 1);

    server.cancel();
    EXPECT_FALSE(server.isListening());
    EXPECT_EQ(server.port(), 0);
    LogSink::install({});
}
