/*
 * Follows the one window a host keeps: present() makes it, a second present() gives it a new
 * title, size and content, and window() returns null once it is closed. Guarded pointers watch the
 * widgets, because they turn null when a widget is deleted. Deletions that were put off happen
 * only when a test sends the posted DeferredDelete events, so each check for a deleted widget
 * comes after that call.
 */
#include "shared/ui-kit/SwiftUIWindowHost.h"

#include "shared/config/LaunchEnvironment.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

TEST(SwiftUIWindowHostTest, OneWindowReusedUntilTheUserClosesIt)
{
    SwiftUIWindowHost host;
    QPointer<QLabel> first = new QLabel(QStringLiteral("first"));
    host.present(QStringLiteral("One"), QSize(300, 200), first);
    QPointer<QWidget> window = host.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), QStringLiteral("One"));

    host.present(QStringLiteral("Two"), QSize(320, 240), new QLabel(QStringLiteral("second")));
    EXPECT_EQ(host.window(), window) << "reused";
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Two"));
    EXPECT_EQ(window->size(), QSize(320, 240));
    // No event loop is running, and processEvents() would leave deferred deletions waiting, so
    // they are asked for by their type.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the old content goes";

    window->close();
    // Read before any deferred deletion is handled, so the host must let go on the close itself
    // and not wait for the widget's end.
    EXPECT_EQ(host.window(), nullptr) << "forgotten when the user closes it";
    host.present(QStringLiteral("Three"), QSize(300, 200), new QLabel);
    EXPECT_NE(host.window(), nullptr);
    EXPECT_EQ(host.window()->windowTitle(), QStringLiteral("Three"));
}

// A hidden test run shows the window the way it shows every window of the application: invisible,
// transparent to the pointer and parked far off screen, without taking the focus.
TEST(SwiftUIWindowHostTest, AHiddenTestRunKeepsTheWindowOffScreen)
{
    // Made before the host and kept to the end of the test, so the arguments are in force when
    // present() creates the window.
    const LaunchEnvironment::ScopedOverride launch({QStringLiteral("Quorvel"), QStringLiteral("--run-tests")},
                                                   std::nullopt);
    SwiftUIWindowHost host;
    host.present(QStringLiteral("Preview"), QSize(300, 200), new QLabel(QStringLiteral("clip.mov")));
    QWidget *window = host.window();
    ASSERT_TRUE(window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->pos(), QPoint(-20000, -20000));
    EXPECT_EQ(window->windowOpacity(), 0.0);
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_FALSE(window->isActiveWindow());
}

TEST(SwiftUIWindowHostTest, ForgetsOnlyItsOwnWindow)
{
    SwiftUIWindowHost host;
    auto *own = new QWidget(nullptr, Qt::Window);
    own->setAttribute(Qt::WA_DeleteOnClose);
    host.setWindow(own);
    own->show();
    // This window lives on the stack and is not deleted on close; closing only hides it, so the
    // pointer handed over later is still valid.
    QWidget other(nullptr, Qt::Window);
    host.observe(&other);
    other.show();

    other.close();
    EXPECT_EQ(host.window(), own) << "another window with the same delegate";
    host.windowWillClose(nullptr);
    EXPECT_EQ(host.window(), own) << "a notice without a window";
    host.windowWillClose(&other);
    EXPECT_EQ(host.window(), own);

    QPointer<QWidget> closing = own;
    host.closeWindow();
    EXPECT_EQ(host.window(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(closing.isNull());
}

TEST(SwiftUIWindowHostTest, TheOwnersEndClosesTheWindow)
{
    QPointer<QWidget> window;
    {
        // The inner block ends the host's life while the guarded pointer outside it goes on
        // watching the window.
        SwiftUIWindowHost host;
        host.present(QStringLiteral("Preview"), QSize(200, 100), new QLabel);
        window = host.window();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(window.isNull());
}

} // namespace
