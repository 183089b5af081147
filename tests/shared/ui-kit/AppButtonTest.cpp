/*
 * Checks the buttons on two levels: the functions that turn a kind and its state into a look, and
 * real widgets whose pixels, sizes and clicks are measured. The tests of motion replace the shared
 * clock with a ManualClock and advance it by hand, so a transition can be examined at its start,
 * on its way and at its end. There currentLook() gives the look the state asks for, and
 * drawnLook() the one reached so far. Each pass with motion has a counterpart with reduced motion,
 * where a test covers both.
 */
#include "shared/ui-kit/AppButton.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QImage>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::Theme;

TEST(AppButtonStyleTest, EachKindLooksAsItsStateSays)
{
    struct Case {
        const char *name;
        AppButtonKind kind;
        bool hovering, pressed, enabled;
        QColor fill, border, foreground;
        double brightness, scale, opacity;
    };
    // Transparent is a valid colour with zero alpha, and differs from the invalid QColor() that
    // primary rows carry as their fill.
    const QColor clear(Qt::transparent);
    const Case cases[] = {
        {"secondary at rest", AppButtonKind::secondary, false, false, true, QColor(Colors::surface), QColor(Colors::border),
         QColor(Colors::textSecondary), 0, 1, 1},
        {"secondary hot", AppButtonKind::secondary, true, false, true, QColor(Colors::surfaceHover),
         QColor(Colors::borderStrong), QColor(Colors::textPrimary), 0, 1, 1},
        {"disabled secondary keeps its resting look", AppButtonKind::secondary, true, false, false,
         QColor(Colors::surface), QColor(Colors::border), QColor(Colors::textSecondary), 0, 1, 0.45},
        {"ghost at rest", AppButtonKind::ghost, false, false, true, clear, clear, QColor(Colors::textSecondary), 0, 1, 1},
        {"soft hot", AppButtonKind::soft, true, false, true, color(Colors::accent, 0.24), color(Colors::accent, 0.3),
         QColor(Colors::accent), 0, 1, 1},
        {"danger at rest", AppButtonKind::danger, false, false, true, color(Colors::danger, 0.15),
         color(Colors::danger, 0.32), QColor(Colors::danger), 0, 1, 1},
        {"primary hot", AppButtonKind::primary, true, false, true, QColor(), clear, QColor(Colors::textOnAccent), 0.06, 1, 1},
        {"primary pressed while hot", AppButtonKind::primary, true, true, true, QColor(), clear,
         QColor(Colors::textOnAccent), -0.05, 0.97, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const AppButtonLook look = AppButtonStyle::look(c.kind, c.hovering, c.pressed, c.enabled);
        // A primary button is filled with a gradient, so its row has no single fill to compare and
        // only the flag is checked.
        if (c.kind == AppButtonKind::primary)
            EXPECT_TRUE(look.gradientFill);
        else
            EXPECT_EQ(look.fill, c.fill);
        EXPECT_EQ(look.border, c.border);
        EXPECT_EQ(look.foreground, c.foreground);
        // When a primary button is both hovered and pressed, the press decides: brightness is
        // -0.05, not the 0.06 of hovering.
        EXPECT_DOUBLE_EQ(look.brightness, c.brightness);
        EXPECT_DOUBLE_EQ(look.scale, c.scale);
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity);
    }
    // The table has no shadow columns, so the shadow is checked apart, on a button that is hovered
    // but disabled.
    const auto disabledPrimary = AppButtonStyle::look(AppButtonKind::primary, true, false, false);
    EXPECT_EQ(disabledPrimary.shadowRadius, 7);
    EXPECT_EQ(disabledPrimary.shadow, color(Colors::accent, 0.18));

    // With all three flags set, the accent replaces the tone passed in; with none set, the tone
    // itself is the symbol's colour.
    const auto active = iconButtonLook(Colors::textSecondary, true, true, true);
    EXPECT_EQ(active.symbol, QColor(Colors::accent));
    EXPECT_EQ(active.fill, color(Colors::accent, 0.16));
    EXPECT_DOUBLE_EQ(active.scale, 0.93);
    EXPECT_EQ(iconButtonLook(Colors::textSecondary, false, false, false).symbol, QColor(Colors::textSecondary));
}

namespace {

// The colour at the left edge of a button's body, half-way down (inside the fill, off the label).
QColor bodyColour(const QImage &image)
{
    // Column 8 lies within the padding of the medium and large buttons measured here, 14 and 18
    // wide. The position is in image pixels, so it equals widget units at a device pixel ratio of
    // 1.
    return image.pixelColor(8, image.height() / 2);
}

} // namespace

TEST(AppButtonTest, StatesAreDrawnAsTheirLooksSay)
{
    QWidget sheet;
    // The page needs a known colour, because the disabled button is translucent and mixes with
    // what lies beneath it.
    sheet.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(Colors::background));
    sheet.setPalette(palette);
    auto *layout = new QHBoxLayout(&sheet);
    int clicks = 0;
    // The buttons are made without a parent; adding them to the layout gives them to the sheet,
    // which deletes them.
    auto *secondary = new AppButton("Repair", QStringLiteral("plus"), AppButtonKind::secondary, AppButtonSize::medium,
                                    false, [&] { ++clicks; });
    auto *hovered = new AppButton("Repair", std::nullopt, AppButtonKind::secondary, AppButtonSize::medium, false, {});
    auto *primary = new AppButton("Sign in", std::nullopt, AppButtonKind::primary, AppButtonSize::large, false, {});
    auto *disabled = new AppButton("Sign in", std::nullopt, AppButtonKind::primary, AppButtonSize::large, false, {});
    disabled->setEnabled(false);
    for (QWidget *w : {static_cast<QWidget *>(secondary), static_cast<QWidget *>(hovered), static_cast<QWidget *>(primary),
                       static_cast<QWidget *>(disabled)})
        layout->addWidget(w);
    sheet.show();
    // The enter event is sent directly, so the hover does not depend on where the real pointer is.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(hovered, &enter);
    EXPECT_TRUE(hovered->isHovering());

    const QImage whole = sheet.grab().toImage();
    const QString png = quorvel::testing::binaryDir() + "/tests/shared/ui-kit/app-buttons.png";
    EXPECT_TRUE(whole.save(png));

    EXPECT_EQ(bodyColour(secondary->grab().toImage()), QColor(Colors::surface));
    EXPECT_EQ(bodyColour(hovered->grab().toImage()), QColor(Colors::surfaceHover));
    // The gradient has no one colour to compare, so the red channel stands in. At 45 % opacity a
    // red of 200 over a page red of 10 would come out near 0.45 × 200 + 0.55 × 10 = 95.
    const QColor enabledFill = bodyColour(primary->grab().toImage());
    const QColor disabledFill = bodyColour(disabled->grab().toImage());
    EXPECT_GT(enabledFill.red(), 140);
    EXPECT_LT(disabledFill.red(), enabledFill.red()) << "a disabled button is drawn at 45 % over the page";

    secondary->click();
    EXPECT_EQ(clicks, 1);
    // The button's frame is its body: a primary button casts its shadow beside it and keeps no
    // room that would take clicks or push it out of line.
    int primaryClicks = 0;
    // This button stands in no layout, so it is given its hinted size by hand before the click one
    // pixel inside its left edge.
    AppButton shadowed("Sign in", std::nullopt, AppButtonKind::primary, AppButtonSize::medium, false, [&] { ++primaryClicks; });
    shadowed.resize(shadowed.sizeHint());
    QTest::mouseClick(&shadowed, Qt::LeftButton, {}, QPoint(1, shadowed.height() / 2));
    EXPECT_EQ(primaryClicks, 1);
    QTest::mouseClick(secondary, Qt::LeftButton, {}, QPoint(1, secondary->height() / 2));
    // One click came from click() and one from the mouse at the edge.
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(primary->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    // The fifth argument decides the width policy: true lets the button expand, false keeps it
    // fixed.
    AppButton wide("Wide", std::nullopt, AppButtonKind::ghost, AppButtonSize::small, true, {});
    EXPECT_EQ(wide.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
}

TEST(AppButtonTest, HoverAndPressMoveWithTheClockAndJumpWhenMotionIsReduced)
{
    // Time stands still between calls of advance(), so the intermediate looks do not depend on how
    // fast the test runs.
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        // Lives for one pass of the loop, and the assertion below confirms that the setting took
        // effect before anything is measured.
        quorvel::testing::ScopedEffects effects(!reduce);
        ASSERT_EQ(reducesMotion(), reduce);
        QWidget sheet;
        // Each pass builds a new button, so neither starts from the hover or press left by the
        // other.
        auto *button = new AppButton("Repair", std::nullopt, AppButtonKind::secondary, AppButtonSize::medium, false, {});
        (new QHBoxLayout(&sheet))->addWidget(button);
        sheet.show();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(button, &enter);
        const QColor resting(Colors::surface);
        const QColor hot(Colors::surfaceHover);
        if (reduce) {
            EXPECT_EQ(bodyColour(button->grab().toImage()), hot) << "at once";
        } else {
            EXPECT_EQ(bodyColour(button->grab().toImage()), resting) << "it starts where it was";
            // 60 ms falls inside the transition, where the colour must equal neither end; after 2
            // more seconds it must equal the hover colour exactly.
            clock->advance(std::chrono::milliseconds(60));
            const QColor between = bodyColour(button->grab().toImage());
            EXPECT_NE(between, resting);
            EXPECT_NE(between, hot);
            clock->advance(std::chrono::seconds(2));
            EXPECT_EQ(bodyColour(button->grab().toImage()), hot) << "settled on the hover look";
        }

        QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
        const double pressedScale = button->currentLook().scale;
        // If pressing did not change the scale, the comparisons below would hold without showing
        // anything.
        ASSERT_NE(pressedScale, 1);
        if (!reduce) {
            EXPECT_EQ(button->drawnLook().scale, 1);
            clock->advance(std::chrono::seconds(2));
        }
        // With reduced motion the clock has not moved since the press, so the pressed scale must
        // be drawn at once.
        EXPECT_DOUBLE_EQ(button->drawnLook().scale, pressedScale);
        QTest::mouseRelease(button, Qt::LeftButton, {}, button->rect().center());
        if (!reduce)
            clock->advance(std::chrono::seconds(2));
        EXPECT_DOUBLE_EQ(button->drawnLook().scale, 1);
    }
}

// The leading symbol stands at its own glyph size in semibold, 6 before the title; without one
// the title alone fills the padding, with no gap before it.
TEST(AppButtonTest, TheSymbolKeepsItsGlyphSizeSixBeforeTheTitle)
{
    struct Case {
        AppButtonSize size;
        double glyphSize;
        FontToken title;
        double horizontalPadding;
        double verticalPadding;
    };
    // Glyph size, title font and paddings belong together for each size, and the expected
    // dimensions below are computed from them.
    const Case cases[] = {
        {AppButtonSize::small, 10.5, Fonts::caption, 10, 5},
        {AppButtonSize::medium, 12, Fonts::subheadline, 14, 8},
        {AppButtonSize::large, 13.5, Fonts::headline, 18, 11},
    };
    const QString glyph = symbolGlyph(QStringLiteral("plus"));
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.size));
        // The two buttons differ only in the symbol, so the difference of their widths is the
        // symbol with its gap.
        AppButton plain("Repair", std::nullopt, AppButtonKind::secondary, c.size, false, {});
        AppButton iconed("Repair", QStringLiteral("plus"), AppButtonKind::secondary, c.size, false, {});
        const QFontMetricsF title(Theme::font(c.title));
        const QFontMetricsF symbol(Theme::font({c.glyphSize, QFont::DemiBold}));
        // For the small size this is the title's advance + 2 × 10, and the height is the font's +
        // 2 × 5. The tolerance of 1 covers rounding to whole pixels.
        EXPECT_NEAR(plain.sizeHint().width(), title.horizontalAdvance("Repair") + 2 * c.horizontalPadding, 1);
        EXPECT_NEAR(plain.sizeHint().height(), title.height() + 2 * c.verticalPadding, 1);
        // A primary button's shadow falls outside its frame: it is as big as any other kind.
        AppButton primary("Repair", std::nullopt, AppButtonKind::primary, c.size, false, {});
        EXPECT_EQ(primary.sizeHint(), plain.sizeHint());
        EXPECT_NEAR(iconed.sizeHint().width() - plain.sizeHint().width(), symbol.horizontalAdvance(glyph) + 6, 1);

        // Drawn: the symbol's ink, a gap of at least 6, then the title's ink.
        iconed.resize(iconed.sizeHint());
        const QImage image = iconed.grab().toImage();
        // Column 6 is inside the smallest horizontal padding of 10, so it shows the bare fill.
        const QColor fill = image.pixelColor(6, image.height() / 2);
        QList<bool> inked;
        // Marks each column that holds ink, leaving out 6 rows at the top and bottom. The colour
        // distance is summed over three channels: 40 off in each makes 120 and does not count, 41
        // in each makes 123 and does. Faint edge pixels therefore do not widen the ink.
        for (int x = 0; x < image.width(); ++x) {
            bool ink = false;
            for (int y = 6; y < image.height() - 6 && !ink; ++y) {
                const QColor p = image.pixelColor(x, y);
                ink = std::abs(p.red() - fill.red()) + std::abs(p.green() - fill.green()) + std::abs(p.blue() - fill.blue()) > 120;
            }
            inked.append(ink);
        }
        const qsizetype iconStart = inked.indexOf(true);
        ASSERT_GE(iconStart, 0);
        // The first blank column after the first ink ends the symbol. This relies on a glyph
        // without blank columns inside it, as a plus is; another symbol could be split in two
        // here.
        const qsizetype iconEnd = inked.indexOf(false, iconStart);
        const qsizetype titleStart = inked.indexOf(true, iconEnd);
        // Also catches a missing title, for which indexOf gives -1.
        ASSERT_GT(titleStart, iconEnd);
        // The difference counts blank columns: with iconEnd at 22 and the title from 28, columns
        // 22 to 27 are empty, which makes 6. Glyphs carry some blank space at their own sides,
        // hence the allowance of 4 more.
        EXPECT_GE(titleStart - iconEnd, 6) << "icon ink " << iconStart << "-" << iconEnd << ", title from " << titleStart;
        EXPECT_LE(titleStart - iconEnd, 6 + 4);
    }
}

// Turning an icon button active or back moves its colours with the hover spring; less motion
// makes it jump.
TEST(AppButtonTest, AnIconButtonsActiveLookMovesWithTheHoverSpring)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        quorvel::testing::ScopedEffects effects(!reduce);
        // The button is never shown; the looks are read from it directly instead of from pixels.
        IconButton button("xmark", Colors::textSecondary, 24, false, {});
        const QColor tone(Colors::textSecondary);
        const QColor accent(Colors::accent);
        EXPECT_EQ(button.drawnLook().symbol, tone);
        button.setActive(true);
        // The target changes with the call itself, in both passes; only the drawn look takes time.
        EXPECT_EQ(button.currentLook().symbol, accent);
        if (!reduce) {
            EXPECT_EQ(button.drawnLook().symbol, tone) << "it starts where it was";
            clock->advance(std::chrono::milliseconds(60));
            // On the way the colour must have left the tone without having reached the accent.
            EXPECT_NE(button.drawnLook().symbol, tone);
            EXPECT_NE(button.drawnLook().symbol, accent);
            clock->advance(std::chrono::seconds(2));
        }
        EXPECT_EQ(button.drawnLook().symbol, accent);
        EXPECT_EQ(button.drawnLook().fill, Theme::color(Colors::accent, 0.16));
        button.setActive(false);
        if (!reduce)
            clock->advance(std::chrono::seconds(2));
        EXPECT_EQ(button.drawnLook().symbol, tone);
        // Only the alpha is compared, since the colour of a fully transparent fill cannot be seen.
        EXPECT_EQ(button.drawnLook().fill.alpha(), 0);
    }
}

// Pressed, an icon button's symbol shrinks with its plate by the press scale, not to the next
// whole font size: its ink covers about 0.93² of its resting area.
TEST(AppButtonTest, APressedIconButtonsSymbolShrinksByThePressScale)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    IconButton button("xmark", Colors::textPrimary, 24, false, {});
    button.resize(24, 24);
    button.show();
    // Measures the symbol's area as a sum of shares instead of a pixel count: a pixel halfway
    // between fill and symbol colour adds 0.5. That keeps the smoothed edges in the result, which
    // a change of scale this small needs.
    const auto ink = [&] {
        const QImage image = button.grab().toImage();
        // The fill is read anew from each image, so a plate that changes colour when pressed does
        // not count as ink.
        const QColor fill = image.pixelColor(4, 12);
        const QColor symbol(Colors::textPrimary);
        const double span = std::abs(symbol.red() - fill.red()) + std::abs(symbol.green() - fill.green())
            + std::abs(symbol.blue() - fill.blue());
        double covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor p = image.pixelColor(x, y);
                covered += (std::abs(p.red() - fill.red()) + std::abs(p.green() - fill.green()) + std::abs(p.blue() - fill.blue()))
                    / span;
            }
        return covered;
    };
    const double resting = ink();
    // Makes sure there was a symbol to measure, as this value is the divisor below.
    ASSERT_GT(resting, 4);
    QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(12, 12));
    // Lets the press settle; measured earlier, the symbol could still be between the two sizes.
    clock->advance(std::chrono::seconds(2));
    ASSERT_NEAR(button.drawnLook().scale, 0.93, 1e-6);
    // Area goes with the square of the scale: 0.93 × 0.93 is about 0.865, so a ratio from about
    // 0.835 to 0.895 passes.
    EXPECT_NEAR(ink() / resting, 0.93 * 0.93, 0.03);
    QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(12, 12));
}
