/*
 * Checks symbol drawing and the looks of hover-aware buttons. Style values are compared with
 * tables, state by state, and live widgets are then driven with pointer and mouse events to see
 * that they pick the matching look. The toolbar button tests step the clock 200ms after an event
 * before reading the look, because its changes are animated. The tile's shadow falls outside the
 * tile, so that test grabs the whole window instead of the button.
 */
#include "Quorvel/editor/ui/chrome/ChromeSymbol.h"
#include "Quorvel/editor/ui/chrome/HoverStateModifier.h"
#include "Quorvel/editor/ui/chrome/TimelineIconHoverButton.h"
#include "Quorvel/editor/ui/chrome/ToolbarIconButton.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/Theme.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QPainter>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;
using namespace quorvel::Theme;
using namespace std::chrono_literals;

namespace {

TEST(ChromeSymbolTest, EverySymbolIsDrawnWithInkOfItsOwnAndUnknownNamesAreLeftToTheCaller)
{
    // Holds the pixels of the symbols drawn so far. Size, format and colour are the same for all,
    // so equal bytes mean that two names give the same picture.
    QSet<QByteArray> drawings;
    for (const QString &name : ChromeSymbol::names()) {
        SCOPED_TRACE(name.toStdString());
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        {
            // The painter lives in its own block so that it has finished before the image is read.
            QPainter painter(&image);
            ASSERT_TRUE(ChromeSymbol::draw(painter, name, QRectF(0, 0, 40, 40), Qt::white));
        }
        // Counting only pixels lighter than grey 100 ignores faint antialiased edges. Of the 1600
        // pixels, more than 60 and fewer than 1200 must count.
        int ink = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ink += qGray(image.pixel(x, y)) > 100;
        EXPECT_GT(ink, 60) << "more than a dot";
        EXPECT_LT(ink, 40 * 40 * 3 / 4) << "less than a box";
        EXPECT_FALSE(drawings.contains(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes())))
            << "each symbol looks like itself";
        // QByteArray copies the bytes here, so the entry stays valid after this round's image is
        // gone.
        drawings.insert(QByteArray(reinterpret_cast<const char *>(image.constBits()), image.sizeInBytes()));
        // The cut-outs clear the symbol only: what lies under it stays.
        QImage under(40, 40, QImage::Format_ARGB32_Premultiplied);
        // The ground starts fully opaque, so a cut-out that erased straight through it would leave
        // an alpha below 255.
        under.fill(Qt::red);
        {
            QPainter painter(&under);
            ChromeSymbol::draw(painter, name, QRectF(0, 0, 40, 40), Qt::white);
        }
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 40; ++x)
                ASSERT_EQ(qAlpha(under.pixel(x, y)), 255);
    }
    QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    // An unknown name is reported through the return value, and has() must agree with draw().
    EXPECT_FALSE(ChromeSymbol::draw(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 20, 20), Qt::white));
    EXPECT_FALSE(ChromeSymbol::has(QStringLiteral("no.such.symbol")));
}

TEST(ToolbarIconButtonStyleTest, EachStateLooksAsTheTableSays)
{
    using Look = ToolbarIconButtonStyle::Look;
    struct Case {
        const char *name;
        bool isPrimary, hovering, pressed;
        Look look;
    };
    // The platform's accent, primary and secondary label colours.
    const QColor accent = SystemColors::accent();
    const QColor primary = SystemColors::primaryText();
    const QColor secondary = SystemColors::secondaryText();
    const auto at = [](QColor colour, double opacity) { return SystemColors::withOpacity(colour, opacity); };
    // In each look the second colour deepens from rest to hover to press: 0.16, 0.22, 0.28 for
    // primary and 0.06, 0.10, 0.16 for neutral. The third keeps its opacity throughout. The 0.12
    // is present in every hovered row and stays under a press, while the last value drops to 0.97
    // only when pressed.
    const Case cases[] = {
        {"primary at rest", true, false, false, {accent, at(accent, 0.16), at(accent, 0.28), 0, 1}},
        {"primary hovered", true, true, false, {accent, at(accent, 0.22), at(accent, 0.28), 0.12, 1}},
        {"primary pressed while hovered", true, true, true, {accent, at(accent, 0.28), at(accent, 0.28), 0.12, 0.97}},
        {"neutral at rest", false, false, false, {secondary, at(primary, 0.06), at(primary, 0.12), 0, 1}},
        {"neutral hovered", false, true, false, {secondary, at(primary, 0.10), at(primary, 0.12), 0.12, 1}},
        {"neutral pressed: pressed wins over hovered", false, true, true,
         {secondary, at(primary, 0.16), at(primary, 0.12), 0.12, 0.97}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ((ToolbarIconButtonStyle{c.isPrimary, 28}.look(c.hovering, c.pressed)), c.look);
    }
}

TEST(ToolbarIconButtonTest, PressingAHoveredTileAndLettingGo)
{
    SteppedClock steps;
    QWidget window;
    auto *button = new ToolbarIconButton(QStringLiteral("folder"), {false, 28}, &window);
    window.resize(100, 100);
    window.show();
    // Built with the same values as the button's own style, so the checks compare the button's
    // state with the style's answer for that state.
    const ToolbarIconButtonStyle style{false, 28};
    EXPECT_EQ(button->size(), QSize(28, 28));

    pointerEnters(button);
    steps.advance(200ms);
    EXPECT_EQ(button->currentLook(), style.look(true, false));

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(14, 14));
    steps.advance(200ms);
    EXPECT_EQ(button->currentLook().fill, style.look(true, true).fill);
    EXPECT_DOUBLE_EQ(button->currentLook().scale, 0.97);

    // The pointer has not left the tile, so letting go leads back to the hovered look and not to
    // rest.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(14, 14));
    steps.advance(200ms);
    EXPECT_EQ(button->currentLook(), style.look(true, false)) << "back to the hovered fill at full size";

    // No leave event is sent: disabling alone must end the hover.
    button->setEnabled(false);
    steps.advance(200ms);
    EXPECT_FALSE(button->showsHover()) << "a disabled tile shows no hover";
    EXPECT_EQ(button->currentLook(), style.look(false, false));
}

// Hovered, the tile casts a soft black shadow one point down that falls past its edges onto what
// it stands on; at rest it casts none.
TEST(ToolbarIconButtonTest, AHoveredTileCastsASoftShadowPastItsEdges)
{
    SteppedClock steps;
    QWidget window;
    // On a white ground, 255 minus red is the darkening itself, and 0 means that nothing was cast
    // there.
    window.setAutoFillBackground(true);
    QPalette ground = window.palette();
    ground.setColor(QPalette::Window, Qt::white);
    window.setPalette(ground);
    auto *button = new ToolbarIconButton(QStringLiteral("icloud.and.arrow.up"), {true, 28}, &window);
    // The tile covers 20 to 47 on both axes, which leaves 20 points of window on every side for
    // the shadow to fall on.
    button->move(20, 20);
    window.resize(68, 68);
    window.show();
    const auto darkness = [&](QPoint at) { return 255 - qRed(window.grab().toImage().pixel(at)); };
    // Row 49 is the second row below the tile and row 18, read later, the second above it. Both
    // are equally far away, so a difference between them comes from the shadow's shift downwards.
    // Column 18 is likewise the second one to the left.
    const QPoint under(34, 49), beside(18, 34), far(2, 2);
    EXPECT_EQ(darkness(under), 0) << "no shadow at rest";
    EXPECT_EQ(darkness(beside), 0);

    pointerEnters(button);
    steps.advance(200ms);
    QCoreApplication::processEvents();
    EXPECT_GE(darkness(under), 2) << "below the tile, one point down";
    EXPECT_GT(darkness(under), darkness(QPoint(34, 18))) << "heavier below than above";
    EXPECT_EQ(darkness(far), 0);

    pointerLeaves(button);
    steps.advance(200ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(darkness(under), 0) << "gone once the pointer leaves";
}

TEST(HoverStateModifierTest, WritesThePointersPresenceIntoTheBinding)
{
    QWidget view;
    QList<bool> written;
    // Only the writing half of the binding is filled in. The exact list at the end also rules out
    // a repeated write for one crossing.
    new HoverStateModifier(&view, {{}, [&](bool hovering) { written.append(hovering); }});
    pointerEnters(&view);
    pointerLeaves(&view);
    pointerEnters(&view);
    EXPECT_EQ(written, (QList<bool>{true, false, true}));
}

TEST(TimelineIconHoverButtonStyleTest, Tints)
{
    const TimelineIconHoverButtonStyle style{Qt::gray, Qt::white, Qt::yellow};
    struct Case {
        bool enabled, pressed, hovering;
        QColor tint;
    };
    // Disabled beats everything and gives the first colour. Otherwise a press gives the third,
    // with or without hover, and hover alone gives the second.
    const Case cases[] = {
        {true, false, false, Qt::gray},  {true, false, true, Qt::white}, {true, true, true, Qt::yellow},
        {true, true, false, Qt::yellow}, {false, true, true, Qt::gray},  {false, false, true, Qt::gray},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.enabled << c.pressed << c.hovering);
        EXPECT_EQ(style.tint(c.enabled, c.pressed, c.hovering), c.tint);
    }
}

TEST(TimelineIconHoverButtonTest, ADisabledButtonForgetsTheHover)
{
    QWidget window;
    auto *button =
        new TimelineIconHoverButton(QStringLiteral("scissors"), {Qt::gray, Qt::white, Qt::yellow}, 13, &window);
    button->resize(24, 24);
    window.show();

    // Disabled before the pointer arrives, so the whole entry happens in that state.
    button->setEnabled(false);
    pointerEnters(button);
    EXPECT_EQ(button->currentTint(), QColor(Qt::gray));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->currentTint(), QColor(Qt::gray));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));

    // The entry made while disabled was not remembered, so enabling shows the resting tint
    // although no leave event has come.
    button->setEnabled(true);
    EXPECT_EQ(button->currentTint(), QColor(Qt::gray)) << "enabled again without the pointer moving";
    // Leaving first makes the next entry a fresh crossing, which now counts.
    pointerLeaves(button);
    pointerEnters(button);
    EXPECT_EQ(button->currentTint(), QColor(Qt::white));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->currentTint(), QColor(Qt::yellow));
    // The hover outlasts the press, so the release returns to white and not to grey.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_EQ(button->currentTint(), QColor(Qt::white));
}

} // namespace
