#include "Quorvel/editor/ui/terminal/TerminalFocusCoordinator.h"

#include "platform/terminal/widget/TerminalWidget.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/testkit/WidgetPixels.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QWindow>

#include <chrono>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// A window with a terminal running cat beside a text field, as the editor puts its timeline and
// fields beside the terminals.
class TerminalFocusCoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        auto *row = new QHBoxLayout(&m_window);
        m_terminal = new TerminalWidget;
        m_field = new QLineEdit;
        row->addWidget(m_terminal, 1);
        row->addWidget(m_field);
        m_window.resize(600, 200);
        m_window.show();
        m_terminal->startProcess(QStringLiteral("/bin/cat"), {}, {QStringLiteral("PATH=/usr/bin:/bin")}, quorvel::testing::isolatedHome());
        m_field->setFocus();
        ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return m_field->hasFocus(); }));
    }

    // The application remembers pressed buttons and the keyboard focus across tests: whatever a
    // test pressed is released and its focus cleared, so the next test (a tab bar that hides its
    // close buttons while a button is held, say) starts as a fresh application would.
    void TearDown() override
    {
        EXPECT_EQ(QGuiApplication::mouseButtons(), Qt::NoButton) << "a test left the mouse button pressed";
        if (QWidget *focused = QApplication::focusWidget())
            focused->clearFocus();
        m_window.hide();
    }

    // A press or release as the window system delivers it: to the window first, then to the
    // widget under it. `inWindow` is in the window's coordinates.
    void send(QEvent::Type type, const QPointF &inWindow)
    {
        const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        QMouseEvent event(type, inWindow, inWindow, m_window.mapToGlobal(inWindow), Qt::LeftButton, held, Qt::NoModifier);
        QCoreApplication::sendEvent(m_window.windowHandle(), &event);
    }

    void click(QWidget *target)
    {
        const QPointF inWindow = target->mapTo(&m_window, target->rect().center());
        send(QEvent::MouseButtonPress, inWindow);
        send(QEvent::MouseButtonRelease, inWindow);
        QCoreApplication::processEvents();
    }

    QWidget m_window;
    TerminalWidget *m_terminal = nullptr;
    QLineEdit *m_field = nullptr;
};

} // namespace

TEST_F(TerminalFocusCoordinatorTest, aClickGivesTheTerminalTheKeyboardAndAClickElsewhereTakesItAway)
{
    TerminalFocusCoordinator coordinator;
    TerminalFocusIndicator indicator(coordinator);
    EXPECT_EQ(indicator.toolTip(), QStringLiteral("Click terminal to focus keyboard input"));
    coordinator.registerView(m_terminal);
    coordinator.registerView(m_terminal);
    EXPECT_FALSE(coordinator.forwardAction(TerminalFocusCoordinator::Action::paste, &m_window))
        << "a text field has the keyboard and no terminal was clicked";

    click(m_terminal);
    EXPECT_TRUE(coordinator.isFocused());
    EXPECT_EQ(coordinator.focusedTerminalView(), m_terminal);
    EXPECT_EQ(m_window.focusWidget(), m_terminal);
    EXPECT_EQ(indicator.toolTip(), QStringLiteral("Terminal has keyboard focus"));

    QGuiApplication::clipboard()->setText(QStringLiteral("pasted-through"));
    EXPECT_TRUE(coordinator.forwardAction(TerminalFocusCoordinator::Action::paste, &m_window));
    EXPECT_TRUE(quorvel::testing::processEventsUntil([&] { return m_terminal->screenText().contains(QStringLiteral("pasted-through")); }));

    click(m_field);
    EXPECT_FALSE(coordinator.isFocused());
    EXPECT_EQ(coordinator.focusedTerminalView(), nullptr);
    EXPECT_EQ(m_window.focusWidget(), m_field) << "the clicked control takes the keyboard itself";
    EXPECT_FALSE(coordinator.forwardAction(TerminalFocusCoordinator::Action::paste, &m_window));

    // Focus moved elsewhere without a click (a shortcut): the remembered terminal still gets copy.
    click(m_terminal);
    m_field->setFocus();
    EXPECT_TRUE(coordinator.forwardAction(TerminalFocusCoordinator::Action::copy, &m_window));
    EXPECT_EQ(m_window.focusWidget(), m_terminal);
}

TEST_F(TerminalFocusCoordinatorTest, stopForgetsTheTerminalsUntilTheNextRegistration)
{
    TerminalFocusCoordinator coordinator;
    coordinator.registerView(m_terminal);
    EXPECT_TRUE(coordinator.isMonitoring());
    click(m_terminal);
    ASSERT_TRUE(coordinator.isFocused());
    coordinator.stop();
    EXPECT_FALSE(coordinator.isFocused());
    EXPECT_FALSE(coordinator.isMonitoring());

    m_field->setFocus();
    click(m_terminal);
    EXPECT_FALSE(coordinator.isFocused()) << "no monitor after stop";

    coordinator.registerView(m_terminal);
    EXPECT_TRUE(coordinator.isMonitoring());
    click(m_terminal);
    EXPECT_TRUE(coordinator.isFocused());
}

TEST_F(TerminalFocusCoordinatorTest, aHiddenTerminalStackedUnderTheClickDoesNotTakeTheKeyboard)
{
    TerminalFocusCoordinator coordinator;
    coordinator.registerView(m_terminal);
    m_terminal->hide();
    click(m_field);
    const QPoint where = m_terminal->geometry().center();
    send(QEvent::MouseButtonPress, where);
    EXPECT_FALSE(coordinator.isFocused());
    EXPECT_EQ(coordinator.focusedTerminalView(), nullptr);
    send(QEvent::MouseButtonRelease, where);
}

TEST_F(TerminalFocusCoordinatorTest, theKeyboardMarkFadesToTheAccentColourWhenATerminalIsClicked)
{
    TerminalFocusCoordinator coordinator;
    auto *indicator = new TerminalFocusIndicator(coordinator);
    m_window.layout()->addWidget(indicator);
    coordinator.registerView(m_terminal);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return indicator->isVisible() && indicator->width() > 0; }));
    const auto accentPixels = [&] {
        return quorvel::testing::pixelsNear(indicator->grab().toImage(), indicator->rect(), SystemColors::accent(), 40);
    };
    EXPECT_EQ(indicator->markColour(), SystemColors::secondaryText()) << "the first look shows at once";
    EXPECT_EQ(accentPixels(), 0);

    const auto clicked = std::chrono::steady_clock::now();
    click(m_terminal);
    ASSERT_TRUE(coordinator.isFocused());
    EXPECT_NE(indicator->markColour(), SystemColors::accent()) << "the mark fades in rather than jumping";
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return indicator->markColour() == SystemColors::accent(); }));
    EXPECT_GE(std::chrono::steady_clock::now() - clicked, std::chrono::milliseconds(TerminalFocusIndicator::fadeMilliseconds - 20));
    EXPECT_GT(accentPixels(), 0) << "the painted mark is in the accent colour";

    click(m_field);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return indicator->markColour() == SystemColors::secondaryText(); }));
    EXPECT_EQ(accentPixels(), 0);
}

// Focused, the mark is the filled keyboard ("keyboard.fill"); otherwise the outlined one
// ("keyboard"): the filled one covers far more of its place than the outline does (at the 10
// pixels of its font, a quarter more at least).
TEST_F(TerminalFocusCoordinatorTest, theFocusedMarkIsTheFilledKeyboardAndTheOtherTheOutlinedOne)
{
    TerminalFocusCoordinator coordinator;
    auto *indicator = new TerminalFocusIndicator(coordinator);
    m_window.layout()->addWidget(indicator);
    coordinator.registerView(m_terminal);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return indicator->isVisible() && indicator->width() > 0; }));
    // The pixels the mark covers, whatever its colour: drawn without a background onto a clear
    // picture, those at least half as opaque as the mark's colour.
    const auto ink = [&] {
        QImage image(indicator->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        indicator->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const int half = indicator->markColour().alpha() / 2;
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                covered += qAlpha(image.pixel(x, y)) >= half ? 1 : 0;
        return covered;
    };
    const int outlined = ink();
    EXPECT_GT(outlined, 0);
    click(m_terminal);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return indicator->markColour() == SystemColors::accent(); }));
    const int filled = ink();
    EXPECT_GT(filled, outlined * 5 / 4) << "filled " << filled << ", outlined " << outlined;
    click(m_field);
    ASSERT_TRUE(quorvel::testing::processEventsUntil([&] { return indicator->markColour() == SystemColors::secondaryText(); }));
    EXPECT_EQ(ink(), outlined);
}
