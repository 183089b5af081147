#include "Quorvel/companion/shell/RootView.h"
#include "Quorvel/companion/state/AppState.h"
#include "tests/Quorvel/companion/shell/ShellFixture.h"
#include "tests/platform/foundation/ScopedEnvironment.h"
#include "tests/testkit/TestEnvironment.h"

#include <QAbstractButton>
#include <QPointer>
#include <QApplication>
#include <QPushButton>
#include <QToolButton>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// The buttons a user can see in the window.
QList<QAbstractButton *> shownButtons(QWidget &window)
{
    QList<QAbstractButton *> shown;
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (button->isVisible() && button->isEnabled() && !button->visibleRegion().isEmpty())
            shown.append(button);
    }
    return shown;
}

bool hasMenu(const QAbstractButton *button)
{
    if (const auto *push = qobject_cast<const QPushButton *>(button))
        return push->menu() != nullptr;
    if (const auto *tool = qobject_cast<const QToolButton *>(button))
        return tool->menu() != nullptr;
    return false;
}

// Presses each button where it is drawn, as the window system delivers a press (to the window,
// which finds the widget under the pointer), and releases off the button so nothing is triggered.
// A menu button is only hit-tested: its press would open the menu and wait in it. Returns the
// buttons that never saw their press.
QStringList unreachable(QWidget &window, const QList<QAbstractButton *> &buttons)
{
    QStringList missed;
    for (const QPointer<QAbstractButton> &button : QList<QPointer<QAbstractButton>>(buttons.begin(), buttons.end())) {
        if (!button)
            continue;
        const QPoint at = button->mapTo(&window, button->visibleRegion().boundingRect().center());
        const QWidget *hit = window.childAt(at);
        bool reached = hit == button || button->isAncestorOf(hit);
        if (!hasMenu(button)) {
            QSignalSpy pressed(button, &QAbstractButton::pressed);
            QTest::mousePress(window.windowHandle(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(window.windowHandle(), Qt::LeftButton, {}, QPoint(window.width() - 2, 2));
            reached = reached && !pressed.isEmpty();
        }
        if (!reached && button)
            missed << QStringLiteral("%1 \"%2\"").arg(button->metaObject()->className(), button->text());
    }
    return missed;
}

} // namespace

TEST(WindowClicksTest, EveryButtonInTheMainWindowTakesItsPress)
{
    ScopedEnvironment underTests("XCTestBundlePath", "/tmp/Tests.xctest");
    ShellFixture fixture;
    RootView root(*fixture.app);
    root.resize(1340, 880);
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
    // The first appearance refreshes the checks, which rebuilds the page once: press after it.
    ASSERT_TRUE(processEventsUntil([&] { return fixture.app->fcp().refreshGeneration() >= 1; }));
    QTest::qWait(200);

    const QList<QAbstractButton *> buttons = shownButtons(root);
    ASSERT_GE(buttons.size(), 5);
    const QStringList missed = unreachable(root, buttons);
    EXPECT_TRUE(missed.isEmpty()) << missed.join(QStringLiteral(", ")).toStdString();

    // A toast takes its own corner only: the buttons outside it stay clickable.
    fixture.app->showToast(ToastKind::success, QStringLiteral("Final Cut repaired"), QStringLiteral("All checks pass."));
    QCoreApplication::processEvents();
    QList<QAbstractButton *> outside;
    QRect toastArea;
    for (QWidget *child : root.findChildren<ManagerToastView *>())
        toastArea |= QRect(child->mapTo(&root, QPoint()), child->size());
    ASSERT_FALSE(toastArea.isEmpty());
    for (QAbstractButton *button : buttons) {
        if (!QRect(button->mapTo(&root, QPoint()), button->size()).intersects(toastArea))
            outside.append(button);
    }
    ASSERT_FALSE(outside.isEmpty());
    const QStringList missedBesideToast = unreachable(root, outside);
    EXPECT_TRUE(missedBesideToast.isEmpty()) << missedBesideToast.join(QStringLiteral(", ")).toStdString();
}
