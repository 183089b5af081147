#include "shared/ui-kit/Surfaces.h"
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

    Card plain(std::nullopt, std::nullopt, std::nullopt, QColor(Theme::Colors::accent), Theme::Spacing::xl, true,
               new QLabel("body"));
    EXPECT_FALSE(plain.hasHeader());
    Card iconOnly(std::nullopt, std::nullopt, QStringLiteral("tray"), QColor(Theme::Colors::accent), Theme::Spacing::xl,
                  false, new QLabel("body"));
    EXPECT_TRUE(iconOnly.hasHeader());
    EXPECT_EQ(iconOnly.findChildren<IconChip *>().size(), 1);

    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&plain, &enter);
    EXPECT_TRUE(plain.isRaised());
    QApplication::sendEvent(&iconOnly, &enter);
    EXPECT_FALSE(iconOnly.isRaised()) << "a card that is not hoverable never rises";
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plain, &leave);
    EXPECT_FALSE(plain.isRaised());

    IconChip chip("tray", QColor(Theme::Colors::success), 30);
    EXPECT_DOUBLE_EQ(chip.cornerRadius(), 9);
    EXPECT_DOUBLE_EQ(chip.symbolSize(), 13.2);

    Card titled(QStringLiteral("Claude Code"), QStringLiteral("Ready"), QStringLiteral("checkmark"),
                QColor(Theme::Colors::success), Theme::Spacing::xl, true, new QLabel("Signed in"));
    titled.resize(320, titled.sizeHint().height());
    EXPECT_TRUE(titled.grab().toImage().save(quorvel::testing::binaryDir() + "/tests/shared/ui-kit/card.png"));
}
