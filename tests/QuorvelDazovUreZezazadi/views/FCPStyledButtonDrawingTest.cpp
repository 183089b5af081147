// The panel's button styles as they are drawn: grabs of a page holding one button, read pixel by
// pixel before and after the pointer or a press changes its state.
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QLabel>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QLabel *whiteLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setFont(panelFont(13, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: white; padding: 4px 10px;"));
    return label;
}

// A page in one colour with a button on it, away from its edges.
struct ButtonOnPage {
    ButtonOnPage(FCPButtonStyle style, QWidget *content, QColor ground)
        : ground(ground)
    {
        fillWith(page, ground);
        page.resize(220, 140);
        button = new FCPStyledButton(style, content, {}, &page);
        button->resize(button->sizeHint());
        button->move(50, 40);
        page.show();
        settle();
    }
    void settle() { clock.advance(std::chrono::seconds(1)); }
    QImage grab() { return page.grab().toImage(); }

    SteppedClock clock;
    QWidget page;
    QColor ground;
    FCPStyledButton *button = nullptr;
};

void sendMouse(QWidget *widget, QEvent::Type type)
{
    const QPointF at = QRectF(widget->rect()).center();
    QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
    QApplication::sendEvent(widget, &event);
}

int sum(QRgb pixel) { return qRed(pixel) + qGreen(pixel) + qBlue(pixel); }

// Pixels of `after` darker than the same pixels of `before`, inside `area`.
int darkened(const QImage &before, const QImage &after, QRect area)
{
    int count = 0;
    area &= before.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += sum(after.pixel(x, y)) < sum(before.pixel(x, y)) ? 1 : 0;
    return count;
}

// The box of the label's ink: pixels much brighter than the ground.
QRect inkBox(const QImage &image, QRect area, QColor ground)
{
    QRect box;
    area &= image.rect();
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (sum(image.pixel(x, y)) > sum(ground.rgb()) + 240)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// Under the pointer the action and icon styles cast their shadow: the action style's from its
// label's glyphs, the icon style's from its whole drawing, falling outside the button too.
TEST(FCPStyledButtonDrawingTest, HoverShadowsAreDrawnAndNotClippedToTheButton)
{
    {
        SCOPED_TRACE("action style");
        ButtonOnPage on(FCPButtonStyle::action(), whiteLabel("Send"), FCPPanelPalette::background());
        const QImage rest = on.grab();
        hover(on.button, true);
        on.settle();
        EXPECT_GT(darkened(rest, on.grab(), on.button->geometry().adjusted(-4, -4, 4, 4)), 20);
    }
    {
        SCOPED_TRACE("icon style");
        ButtonOnPage on(FCPButtonStyle::icon(26, 8), whiteLabel("+"), Qt::white);
        const QImage rest = on.grab();
        hover(on.button, true);
        on.settle();
        const QRect frame = on.button->geometry();
        const QRect below(frame.left(), frame.bottom() + 1, frame.width(), 3);
        EXPECT_GT(darkened(rest, on.grab(), below), 10) << "the shadow shows below the button";
    }
}

// A button that fills its row (a strip of message actions, a header) still casts its whole hover
// shadow: the row does not cut it off at its edge.
TEST(FCPStyledButtonDrawingTest, HoverShadowsShowPastARowOnlyAsTallAsTheButton)
{
    const std::pair<const char *, FCPButtonStyle> cases[] = {{"icon", FCPButtonStyle::icon(26, 8)},
                                                             {"action", FCPButtonStyle::action()}};
    for (const auto &[name, style] : cases) {
        SCOPED_TRACE(name);
        SteppedClock clock;
        QWidget page;
        fillWith(page, Qt::white);
        page.resize(240, 140);
        auto *row = new QWidget(&page);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        // A face that reaches the button's edges, as a filled action button's does.
        auto *face = whiteLabel("+ Add");
        face->setStyleSheet(QStringLiteral("color: white; background: #505050; padding: 4px 10px;"));
        auto *button = new FCPStyledButton(style, face, {}, row);
        layout->addWidget(button);
        row->move(50, 40);
        row->adjustSize();
        page.show();
        clock.advance(std::chrono::seconds(1));
        const QImage rest = page.grab().toImage();
        hover(button, true);
        clock.advance(std::chrono::seconds(1));
        const QRect frame = row->geometry();
        EXPECT_GT(darkened(rest, page.grab().toImage(), QRect(frame.left(), frame.bottom() + 1, frame.width(), 3)), 3)
            << "the shadow shows below the row";
        hover(button, false);
        clock.advance(std::chrono::seconds(1));
        EXPECT_EQ(darkened(rest, page.grab().toImage(), page.rect()), 0) << "and leaves with the pointer";
    }
}

// The icon style centres its label in its square, whatever alignment the label came with.
TEST(FCPStyledButtonDrawingTest, TheIconStyleCentresItsLabel)
{
    auto *plus = new QLabel(QStringLiteral("+"));
    plus->setFont(panelFont(11, QFont::DemiBold));
    plus->setStyleSheet(QStringLiteral("color: white;"));
    ButtonOnPage on(FCPButtonStyle::icon(24, 8), plus, FCPPanelPalette::background());
    const QRect frame = on.button->geometry();
    const QRect ink = inkBox(on.grab(), frame, on.ground);
    ASSERT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.center().x(), frame.center().x(), 1.5) << "ink " << ink.left() << ".." << ink.right();
    EXPECT_NEAR(ink.center().y(), frame.center().y(), 2.5);
}

// A button scrolled out of sight in a sideways strip casts no shadow past the strip's edge.
TEST(FCPStyledButtonDrawingTest, AButtonScrolledOutOfSightCastsNoShadowBesideItsStrip)
{
    SteppedClock clock;
    QWidget page;
    fillWith(page, Qt::white);
    page.resize(400, 140);
    auto *strip = new QScrollArea(&page);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setGeometry(20, 40, 120, 26);
    auto *row = new QWidget;
    row->setFixedSize(360, 26);
    auto *button = new FCPStyledButton(FCPButtonStyle::icon(26, 8), whiteLabel("+"), {}, row);
    button->move(300, 0);
    strip->setWidget(row);
    page.show();
    clock.advance(std::chrono::seconds(1));
    const QImage rest = page.grab().toImage();
    // Hovered where it shows, then scrolled back out of sight with the pointer still on it.
    strip->horizontalScrollBar()->setValue(strip->horizontalScrollBar()->maximum());
    page.grab();
    hover(button, true);
    clock.advance(std::chrono::seconds(1));
    strip->horizontalScrollBar()->setValue(0);
    EXPECT_EQ(darkened(rest, page.grab().toImage(), QRect(140, 0, 260, 140)), 0) << "nothing beside the strip";
}

// Pressed, the action style shrinks everything it draws to 0.97 about the centre, its label too.
TEST(FCPStyledButtonDrawingTest, APressShrinksTheLabelWithTheButton)
{
    ButtonOnPage on(FCPButtonStyle::action(), whiteLabel("Continue editing"), FCPPanelPalette::background());
    const QRect area = on.button->geometry();
    const QRect rest = inkBox(on.grab(), area, on.ground);
    ASSERT_FALSE(rest.isEmpty());
    sendMouse(on.button, QEvent::MouseButtonPress);
    on.settle();
    const QRect pressed = inkBox(on.grab(), area, on.ground);
    EXPECT_LT(pressed.width(), rest.width()) << "rest " << rest.width() << ", pressed " << pressed.width();
    EXPECT_GE(pressed.width(), int(rest.width() * 0.97) - 2);
    EXPECT_NEAR(pressed.center().x(), rest.center().x(), 1);
    sendMouse(on.button, QEvent::MouseButtonRelease);
}

// The library chip's hover fill is an overlay: it lies over the label, not under it.
TEST(FCPStyledButtonDrawingTest, TheChipsHoverFillLiesOverItsLabel)
{
    auto *face = new QLabel("Library");
    face->setAutoFillBackground(true);
    face->setStyleSheet(QStringLiteral("background: black; color: black; padding: 4px 12px;"));
    ButtonOnPage on(FCPButtonStyle::libraryChip(), face, FCPPanelPalette::background());
    const QPoint centre = on.button->geometry().center();
    EXPECT_EQ(on.grab().pixelColor(centre), QColor(Qt::black));
    hover(on.button, true);
    on.settle();
    const QColor hovered = on.grab().pixelColor(centre);
    EXPECT_NEAR(hovered.red(), qRound(255 * 0.06), 2) << "white at 0.06 over the black label";
}

// A press counts only inside the shape a style draws: a rounded corner or a capsule's end lets it
// through, and the action style, which draws no shape, takes its whole rectangle.
TEST(FCPStyledButtonDrawingTest, OnlyTheDrawnShapeTakesPresses)
{
    struct Case {
        const char *name;
        FCPButtonStyle style;
        QSize size;
        QPoint at;
        bool clicks;
    };
    const Case cases[] = {
        {"icon, outside its rounded corner", FCPButtonStyle::icon(26, 8), {26, 26}, {1, 1}, false},
        {"icon, inside its rounded corner", FCPButtonStyle::icon(26, 8), {26, 26}, {4, 4}, true},
        {"icon, its middle", FCPButtonStyle::icon(26, 8), {26, 26}, {13, 13}, true},
        {"chip, outside its capsule", FCPButtonStyle::libraryChip(), {120, 24}, {0, 0}, false},
        {"chip, past the capsule's end at mid height", FCPButtonStyle::libraryChip(), {120, 24}, {1, 12}, true},
        {"chip, along its straight edge", FCPButtonStyle::libraryChip(), {120, 24}, {60, 1}, true},
        {"picker row, outside its rounded corner", FCPButtonStyle::libraryPickerRow(false), {200, 28}, {0, 0}, false},
        {"picker row, its middle", FCPButtonStyle::libraryPickerRow(false), {200, 28}, {100, 14}, true},
        {"action, its corner", FCPButtonStyle::action(), {80, 24}, {0, 0}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ButtonOnPage on(c.style, whiteLabel("Go"), FCPPanelPalette::background());
        on.button->setFixedSize(c.size);
        int clicked = 0;
        QObject::connect(on.button, &QAbstractButton::clicked, [&clicked] { ++clicked; });
        for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
            QMouseEvent event(type, QPointF(c.at), on.button->mapToGlobal(QPointF(c.at)), Qt::LeftButton,
                              type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, {});
            QApplication::sendEvent(on.button, &event);
        }
        EXPECT_EQ(clicked, c.clicks ? 1 : 0);
    }
}
