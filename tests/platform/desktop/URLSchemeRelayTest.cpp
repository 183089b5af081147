/*
 * Checks how a quorvel address gets from a newly started program to the one already running, over
 * a local socket, and how the desktop learns which program handles the scheme. The socket test
 * plays both sender and receiver in one process, so it has to process events before it looks for
 * received addresses.
 */
#include "platform/desktop/URLSchemeRelay.h"
#include "platform/foundation/PlatformPaths.h"
#include "tests/testkit/TestEnvironment.h"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Writes to the socket directly, so the relay also gets bytes that forward() has not shaped. The
// waits are needed because the caller runs no event loop in between.
void sendRaw(const QByteArray &bytes)
{
    QLocalSocket socket;
    socket.connectToServer(URLSchemeRelay::socketPath());
    ASSERT_TRUE(socket.waitForConnected(2000));
    socket.write(bytes);
    socket.waitForBytesWritten(2000);
    socket.disconnectFromServer();
}

} // namespace

TEST(URLSchemeRelayTest, ForwardedAddressesReachTheRunningApplicationOnly)
{
    EXPECT_FALSE(URLSchemeRelay::forward(QUrl("quorvel://auth/callback?code=1"), 200)) << "nobody listens yet";

    URLSchemeRelay relay;
    ASSERT_TRUE(relay.listen());
    URLSchemeRelay second;
    EXPECT_FALSE(second.listen()) << "a second instance must not take the address over";

    QList<QUrl> received;
    QObject::connect(&relay, &URLSchemeRelay::urlReceived, [&](const QUrl &url) { received.append(url); });

    ASSERT_TRUE(URLSchemeRelay::forward(QUrl("quorvel://auth/callback?state=s&code=c")));
    // The relay shares this thread, so its signal can depend on events being processed; checking
    // the list straight after forward() could be too early.
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received[0], QUrl("quorvel://auth/callback?state=s&code=c"));

    // Other schemes, empty lines and oversized ones are dropped; the relay keeps serving.
    sendRaw("https://example.com/\n");
    sendRaw("\n");
    // This line is 100 bytes over the limit and has no newline, so the relay cannot count on a
    // line end to get rid of it.
    sendRaw(QByteArray(URLSchemeRelay::maxURLBytes + 100, 'a'));
    ASSERT_TRUE(URLSchemeRelay::forward(QUrl("quorvel://open?project=1")));
    ASSERT_TRUE(processEventsUntil([&] { return received.size() == 2; }));
    // Had one of the three dropped inputs been emitted, it would stand at index 1 instead of this
    // address.
    EXPECT_EQ(received[1], QUrl("quorvel://open?project=1"));
}

TEST(URLSchemeRelayTest, TheDesktopEntryHandsTheSchemeToTheExecutable)
{
    const QString text = URLSchemeRelay::desktopEntryText("/opt/Quorvel 1/Quorvel$x");
    // The space in the path calls for quotes, and the dollar sign gets a backslash inside them.
    // The %u stays outside, since field codes do not belong in a quoted argument.
    EXPECT_TRUE(text.contains("Exec=\"/opt/Quorvel 1/Quorvel\\$x\" %u\n"));
    EXPECT_TRUE(text.contains("MimeType=x-scheme-handler/quorvel;\n"));
    const QString path = URLSchemeRelay::installDesktopEntry("/usr/bin/Quorvel");
    EXPECT_TRUE(path.startsWith(PlatformPaths::dataHome()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), URLSchemeRelay::desktopEntryText("/usr/bin/Quorvel"));
}

TEST(URLSchemeRelayTest, TheHandlersAddressIsTheFirstQuorvelArgument)
{
    const struct {
        const char *name;
        QStringList arguments;
        std::optional<QUrl> address;
    } cases[] = {
        {"the program alone", {"/opt/Quorvel"}, std::nullopt},
        {"an address", {"/opt/Quorvel", "quorvel://auth/callback?code=1"}, QUrl("quorvel://auth/callback?code=1")},
        {"the program's own name is no address", {"quorvel://x"}, std::nullopt},
        {"other arguments first", {"/opt/Quorvel", "--snapshot", "https://example.com", "quorvel://open"}, QUrl("quorvel://open")},
        {"another scheme only", {"/opt/Quorvel", "https://example.com"}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(URLSchemeRelay::addressAmong(c.arguments), c.address);
    }
}
