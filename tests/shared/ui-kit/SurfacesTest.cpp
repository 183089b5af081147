/*
 * Builds cards, icon chips and page headers without ever showing a window, sends them hover events
 * by hand and reads back their state, their geometry or a grab of their pixels. Fixed values and
 * the rule for the header come first. The hover test then puts a manual clock in place of the
 * shared one before it makes a card, so that the lift moves only when the test advances the time.
 * The last test lays out whole views and measures the gap in front of a trailing widget.
 */
#include "shared/ui-kit/Surfaces.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QEnterEvent>
#include <QLabel>

#include <gtest/gtest.h>

using namespace quorvel;

TEST(SurfacesTest, CardsRiseOnlyWhenHoverableAndShowAHeaderOnlyWithTitleOrIcon)
{
    EXPECT_EQ(surfaceLook(false).border, Theme::color(Theme::Colors::border, 0.4));
    EXPECT_EQ(surfaceLook(true).border, QColor(Theme::Colors::borderStrong));
    EXPECT_EQ(surfaceLook(true).shadowBlur, 26);
    EXPECT_EQ(surfaceLook(false).shadowOffsetY, 4);

    // All three optionals are empty, which leaves the header out. The next card fills the third
    // one alone and gets a header with a single chip in it.
    Card plain(std::nullopt, std::nullopt, std::nullopt, QColor(Theme::Colors::accent), Theme::Spacing::xl, true,
               new QLabel("body"));
    EXPECT_FALSE(plain.hasHeader());
    Card iconOnly(std::nullopt, std::nullopt, QStringLiteral("tray"), QColor(Theme::Colors::accent), Theme::Spacing::xl,
                  false, new QLabel("body"));
    EXPECT_TRUE(iconOnly.hasHeader());
    EXPECT_EQ(iconOnly.findChildren<IconChip *>().size(), 1);

    // sendEvent() delivers before it returns, and isRaised() turns with the event itself, so no
    // clock is needed here. The gradual part of the hover is lift(), tested further down.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&plain, &enter);
    EXPECT_TRUE(plain.isRaised());
    QApplication::sendEvent(&iconOnly, &enter);
    EXPECT_FALSE(iconOnly.isRaised()) << "a card that is not hoverable never rises";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plain, &leave);
    EXPECT_FALSE(plain.isRaised());

    IconChip chip("tray", QColor(Theme::Colors::success), 30);
    // For a side of 30, the corner of 9 is 0.3 of it and the symbol's 13.2 is 0.44 of it.
    EXPECT_DOUBLE_EQ(chip.cornerRadius(), 9);
    EXPECT_DOUBLE_EQ(chip.symbolSize(), 13.2);

    Card titled(QStringLiteral("Claude Code"), QStringLiteral("Ready"), QStringLiteral("checkmark"),
                QColor(Theme::Colors::success), Theme::Spacing::xl, true, new QLabel("Signed in"));
    titled.resize(320, titled.sizeHint().height());
    // The picture is not compared with anything; save() returns false when the file cannot be
    // written, so the folder must exist already.
    EXPECT_TRUE(titled.grab().toImage().save(quorvel::testing::binaryDir() + "/tests/shared/ui-kit/card.png"));
}

TEST(SurfacesTest, AHoverableCardRisesAndSettlesWithTheHoverTiming)
{
    auto clock = std::make_shared<ManualClock>();
    ScopedSharedClock scoped(clock);
    EXPECT_EQ(surfaceLookAt(0).border, surfaceLook(false).border);
    EXPECT_EQ(surfaceLookAt(1).shadowBlur, 26);
    // Half way lies between the two looks: a straight blend from an offset of 4 at rest to 10 when
    // raised gives 7.
    EXPECT_DOUBLE_EQ(surfaceLookAt(0.5).shadowOpacity, 0.21);
    EXPECT_DOUBLE_EQ(surfaceLookAt(0.5).shadowOffsetY, 7);
    for (const bool reduce : {false, true}) {
        SCOPED_TRACE(reduce ? "reduced motion" : "animated");
        quorvel::testing::ScopedEffects effects(!reduce);
        Card card(QStringLiteral("Claude Code"), std::nullopt, QStringLiteral("checkmark"),
                  QColor(Theme::Colors::success), Theme::Spacing::xl, true, new QLabel("Signed in"));
        card.resize(320, card.sizeHint().height());
        // Taken before the pointer enters, as the resting picture that the raised border is
        // compared with.
        const QImage resting = card.grab().toImage();
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QApplication::sendEvent(&card, &enter);
        EXPECT_TRUE(card.isRaised());
        if (!reduce) {
            // The card counts as raised already, but the clock has not moved since the event, so
            // the lift is still 0.
            EXPECT_EQ(card.lift(), 0) << "it rises from where it rested";
            clock->advance(std::chrono::milliseconds(60));
            EXPECT_GT(card.lift(), 0);
            EXPECT_LT(card.lift(), 1);
            clock->advance(std::chrono::seconds(2));
        }
        // With reduced motion the clock has not been advanced since the pointer entered, so a lift
        // of 1 here means the card jumped.
        EXPECT_EQ(card.lift(), 1);
        // Raised, its border is the strong one.
        const QPoint edge(card.width() / 2, 0);
        EXPECT_NE(card.grab().toImage().pixelColor(edge), resting.pixelColor(edge));
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(&card, &leave);
        clock->advance(std::chrono::seconds(2));
        EXPECT_EQ(card.lift(), 0);
    }
}

// The space before a header's trailing view, and before a toast's close button, has the row's
// spacing on both of its sides: a long text stops that far from it.
TEST(SurfacesTest, TheSpaceBeforeATrailingViewHasTheRowsSpacingOnBothSides)
{
    const QString longText = QString("a title long enough to fill the whole width of its row ").repeated(3);
    struct Case {
        const char *name;
        std::function<QWidget *(QWidget *trailing)> make;
        int gap;
    };
    const Case cases[] = {
        {"card header: md + sm + md",
         [&](QWidget *trailing) {
             return new Card(longText, std::nullopt, std::nullopt, QColor(Theme::Colors::accent), 16, false, nullptr, trailing);
         },
         12 + 8 + 12},
        {"page header: lg + sm + lg", [&](QWidget *trailing) { return new PageHeader(longText, std::nullopt, trailing); },
         16 + 8 + 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto *trailing = new QWidget;
        trailing->setFixedSize(40, 20);
        std::unique_ptr<QWidget> view(c.make(trailing));
        view->resize(360, 400);
        // The view is never shown, so its layout is run by hand; without this the positions read
        // below would not be settled.
        view->layout()->activate();
        const QLabel *title = nullptr;
        for (const QLabel *label : view->findChildren<QLabel *>())
            if (label->text() == longText)
                title = label;
        ASSERT_NE(title, nullptr);
        // The point at the title's width is the first one past the label, so the difference is the
        // empty space itself: a title ending at 268 and a trailing view starting at 300 leave 32.
        const int textEnd = title->mapTo(view.get(), QPoint(title->width(), 0)).x();
        EXPECT_EQ(trailing->mapTo(view.get(), QPoint(0, 0)).x() - textEnd, c.gap);
    }
}
