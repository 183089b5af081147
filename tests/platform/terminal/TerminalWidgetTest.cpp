/*
 * Drives a TerminalWidget with a real shell behind it, through synthetic key and mouse events, and
 * checks its text, its painted pixels and the clipboard. The helpers deliver events straight to
 * the widget, so neither focus nor a display matters. The child answers later, through the event
 * loop, so waitFor processes events until the expected text or signal arrives. One test follows
 * painting and resizing, the other typing, pasting and copying.
 */
#include "platform/terminal/widget/TerminalWidget.h"

#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

// The terminal widget needs a QApplication; the test kit makes this one in place of its own.
std::unique_ptr<QCoreApplication> quorvel::testing::makeTestApplication(int &argc, char **argv)
{
    // The test list is read without the tests' environment; these widgets never need a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
}

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

const QStringList childEnvironment{QStringLiteral("PATH=/usr/bin:/bin"), QStringLiteral("TERM=xterm-256color")};

void pressKey(QWidget &widget, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = {})
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QApplication::sendEvent(&widget, &event);
}

// Qt's letter key codes follow the alphabet from Key_A, so 'd' becomes Key_A + 3, which is Key_D.
// The event's text keeps the character's own case.
void typeText(QWidget &widget, const QString &text)
{
    for (QChar character : text)
        pressKey(widget, Qt::Key_A + (character.toUpper().unicode() - u'A'), Qt::NoModifier, QString(character));
}

// A move event has no button that caused it, but the left button is still reported as held, which
// is what makes the move a drag. `position` is in the widget's own coordinates.
void sendMouse(QWidget &widget, QEvent::Type type, QPoint position)
{
    QMouseEvent event(type, QPointF(position), widget.mapToGlobal(QPointF(position)),
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

// Gives up after 10 seconds and returns false, so callers assert on the result.
bool waitFor(const std::function<bool()> &condition)
{
    return quorvel::testing::processEventsUntil(condition, 10s);
}

} // namespace

TEST(TerminalWidget, paintsTheChildsScreenAndFollowsItsSize)
{
    TerminalWidget widget;
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    widget.setTerminalFont(font);
    widget.resize(640, 200);
    widget.show();
    // The first `read` holds the shell until the widget has been resized; the second keeps it
    // running until the test ends it.
    widget.startProcess(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("printf 'plain \\033[31mred\\033[0m \\033[7mreverse\\033[0m\\n'; stty size; read line; stty size; read line")},
                        childEnvironment, QDir::tempPath());
    // Rows come before columns, the order in which `stty size` prints them.
    const QString firstSize = QString::number(widget.rows()) + QLatin1Char(' ') + QString::number(widget.columns());
    ASSERT_TRUE(waitFor([&] { return widget.screenText().contains(firstSize); })) << widget.screenText().toStdString();

    const QImage image = widget.grab().toImage();
    const QString path = QDir(quorvel::testing::binaryDir()).filePath(QStringLiteral("TerminalWidget.png"));
    ASSERT_TRUE(image.save(path));
    int redPixels = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Adds 1 for a pixel that is clearly red. The loose thresholds allow for the palette's
            // shade and for blended glyph edges.
            redPixels += pixel.red() > 150 && pixel.green() < 100 && pixel.blue() < 100;
        }
    }
    EXPECT_GT(redPixels, 10) << "the red text is painted in its colour";
    // Two pixels in from the bottom right corner, away from the text at the top.
    EXPECT_EQ(image.pixelColor(image.width() - 2, image.height() - 2), widget.colors().background);

    widget.resize(800, 300);
    const QString secondSize = QString::number(widget.rows()) + QLatin1Char(' ') + QString::number(widget.columns());
    // If both sizes were equal, the wait below would be met by the line already on the screen and
    // prove nothing.
    ASSERT_NE(secondSize, firstSize);
    pressKey(widget, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    EXPECT_TRUE(waitFor([&] { return widget.screenText().contains(secondSize); })) << widget.screenText().toStdString();
    widget.terminateProcess();
}

TEST(TerminalWidget, keysAndPastesReachTheChildAndTheSelectionIsCopied)
{
    TerminalWidget widget;
    widget.resize(640, 200);
    widget.show();
    bool ended = false;
    // Connected before the start, so that even a child that ends at once is noticed.
    QObject::connect(&widget, &TerminalWidget::processEnded, [&] { ended = true; });
    widget.startProcess(QStringLiteral("/bin/sh"),
                        {QStringLiteral("-c"), QStringLiteral("read a; read b; printf '<%s|%s>\\n' \"$a\" \"$b\"")},
                        childEnvironment, QDir::tempPath());
    typeText(widget, QStringLiteral("typed"));
    pressKey(widget, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    // The pasted line feed completes the second `read`, so no further Return is needed.
    QGuiApplication::clipboard()->setText(QStringLiteral("pasted\n"));
    pressKey(widget, Qt::Key_V, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_TRUE(waitFor([&] { return ended; })) << widget.screenText().toStdString();
    EXPECT_TRUE(widget.screenText().contains(QStringLiteral("<typed|pasted>"))) << widget.screenText().toStdString();
    EXPECT_FALSE(widget.isProcessRunning());

    // Drag across the first line, then copy.
    const QSize cell(widget.width() / widget.columns(), widget.height() / widget.rows());
    sendMouse(widget, QEvent::MouseButtonPress, QPoint(1, cell.height() / 2));
    // The drag runs from one pixel inside column 0 to one pixel inside column 3. The cell under
    // the end point counts, so four characters of the echoed "typed" are copied.
    sendMouse(widget, QEvent::MouseMove, QPoint(cell.width() * 3 + 1, cell.height() / 2));
    widget.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("type"));
}
