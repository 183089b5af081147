#include "Quorvel/editor/ui/chrome/TikTokGlyph.h"
#include "Quorvel/editor/ui/chrome/TikTokLinkButton.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QStringList tooltipTexts(const QWidget *button)
{
    QStringList texts;
    for (const HoverTooltipModifier *help : button->findChildren<HoverTooltipModifier *>())
        texts.append(help->text());
    return texts;
}

int channelDistance(QColor a, QColor b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QColor over(QColor top, QColor below)
{
    const auto mix = [&](int t, int b) { return int(std::lround(t * top.alphaF() + b * (1 - top.alphaF()))); };
    return QColor(mix(top.red(), below.red()), mix(top.green(), below.green()), mix(top.blue(), below.blue()));
}

bool coloured(QColor c)
{
    return std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 25;
}

int brightness(QColor c) { return c.red() + c.green() + c.blue(); }

// The tile grabbed over a black page, in each of its states: the status dot, the glyph or the
// spinner in its place, the help texts, and the action on a click.
TEST(TikTokLinkButtonTest, EachStateShowsItsDotGlyphAndHelpAndAClickCallsTheAction)
{
    struct Case {
        const char *name;
        bool isLinked, isLinking;
        QString label, hint;
    };
    const Case cases[] = {
        {"linked", true, false, QStringLiteral("Manage TikTok account"), QStringLiteral("View TikTok status and upload drafts")},
        {"not linked", false, false, QStringLiteral("Link TikTok account"), QStringLiteral("Start TikTok linking flow")},
        {"linking", false, true, QStringLiteral("Link TikTok account"), QStringLiteral("Start TikTok linking flow")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget window;
        fillWith(window, Qt::black);
        int actions = 0;
        auto *button = new TikTokLinkButton(c.isLinked, c.isLinking, [&] { ++actions; }, &window);
        button->move(10, 10);
        window.resize(48, 48);
        window.show();
        ASSERT_EQ(button->size(), QSize(28, 28));
        const QImage grab = button->grab().toImage();
        const QColor tileFill = grab.pixelColor(2, 14); // inside the tile, clear of its label

        // The 9-point dot on the bottom-trailing corner: its centre lies at (23.5, 23.5).
        const QColor dot = grab.pixelColor(23, 23);
        const QColor expectedDot = c.isLinked ? SystemColors::green()
                                              : over(SystemColors::withOpacity(SystemColors::gray(), 0.7), tileFill);
        EXPECT_LE(channelDistance(dot, expectedDot), 6) << qPrintable(dot.name());
        EXPECT_GT(channelDistance(grab.pixelColor(17, 23), expectedDot), 150) << "the dot is 9 points across";
        EXPECT_GT(channelDistance(grab.pixelColor(23, 17), expectedDot), 150);
        EXPECT_LE(channelDistance(grab.pixelColor(20, 23), expectedDot), 6);

        // The glyph's plate: black from edge to edge of its 18-point square, or not drawn at all.
        const QColor plateEdge = grab.pixelColor(6, 14);
        const QColor plateTop = grab.pixelColor(14, 6);
        QList<QPoint> ink; // the note's pixels, bright on the black plate
        bool anyColour = false;
        for (int y = 5; y < 23; ++y)
            for (int x = 5; x < 23; ++x) {
                if (x >= 18 && y >= 18)
                    continue; // the dot's corner
                anyColour = anyColour || coloured(grab.pixelColor(x, y));
                if (brightness(grab.pixelColor(x, y)) > 150)
                    ink.append(QPoint(x, y));
            }
        if (c.isLinking) {
            EXPECT_LE(channelDistance(plateEdge, tileFill), 6) << "no plate while linking";
            EXPECT_LE(channelDistance(plateTop, tileFill), 6);
            EXPECT_FALSE(anyColour) << "no note while linking";
            // The spinner's spokes lie round the centre, inside its 12-point square: nothing else
            // is drawn within the tile's edges.
            int spokes = 0;
            for (int y = 3; y < 25; ++y)
                for (int x = 3; x < 25; ++x) {
                    if (channelDistance(grab.pixelColor(x, y), tileFill) <= 30 || (x >= 19 && y >= 19))
                        continue;
                    ++spokes;
                    EXPECT_LT(std::hypot(x + 0.5 - 14, y + 0.5 - 14), 6 + 1.5) << x << "," << y;
                }
            EXPECT_GT(spokes, 10);
        } else {
            EXPECT_EQ(plateEdge, QColor(Qt::black));
            EXPECT_EQ(plateTop, QColor(Qt::black));
            EXPECT_LE(channelDistance(grab.pixelColor(3, 14), tileFill), 6) << "the plate is 18 points across";
            // The note's ink follows the gradient from cyan at its top-leading corner to pink at
            // its bottom-trailing one.
            ASSERT_GT(ink.size(), 20);
            const double side = TikTokGlyph::noteSide, origin = 14 - side / 2;
            const auto along = [&](QPoint p) {
                return std::clamp((p.x() + 0.5 - origin + p.y() + 0.5 - origin) / (2 * side), 0.0, 1.0);
            };
            QPoint first = ink.first(), last = ink.first();
            for (const QPoint &p : ink) {
                const QColor at = grab.pixelColor(p);
                if (brightness(at) < 400)
                    continue; // an edge pixel, part note and part plate
                const double t = along(p);
                if (t < along(first) || brightness(grab.pixelColor(first)) < 400)
                    first = p;
                if (t > along(last) || brightness(grab.pixelColor(last)) < 400)
                    last = p;
                const QColor from = TikTokGlyph::gradientStart(), to = TikTokGlyph::gradientEnd();
                const QColor expected(int(from.red() + (to.red() - from.red()) * t),
                                      int(from.green() + (to.green() - from.green()) * t),
                                      int(from.blue() + (to.blue() - from.blue()) * t));
                EXPECT_LE(channelDistance(at, expected), 60) << p.x() << "," << p.y() << " " << qPrintable(at.name());
            }
            EXPECT_GT(grab.pixelColor(first).green(), grab.pixelColor(first).red()) << "cyan towards the top leading corner";
            EXPECT_GT(grab.pixelColor(last).red(), grab.pixelColor(last).green()) << "pink towards the bottom trailing one";
        }

        EXPECT_EQ(tooltipTexts(button), QStringList{c.label});
        EXPECT_TRUE(button->toolTip().isEmpty()) << "no system tooltip beside the hover help";
        EXPECT_EQ(button->accessibleName(), c.label);
        EXPECT_EQ(button->accessibleDescription(), c.hint);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(actions, 1);
    }
}

// A tile kept on screen follows its state: linking ends, the account is linked, and the dot,
// the glyph and the help change with it.
TEST(TikTokLinkButtonTest, FollowsTheLinkAsItIsMade)
{
    QWidget window;
    fillWith(window, Qt::black);
    auto *button = new TikTokLinkButton(false, true, nullptr, &window);
    window.resize(28, 28);
    window.show();
    EXPECT_NE(button->grab().toImage().pixelColor(6, 14), QColor(Qt::black));
    button->setLinking(false);
    button->setLinked(true);
    const QImage grab = button->grab().toImage();
    EXPECT_EQ(grab.pixelColor(6, 14), QColor(Qt::black));
    EXPECT_LE(channelDistance(grab.pixelColor(23, 23), SystemColors::green()), 6);
    EXPECT_EQ(tooltipTexts(button), QStringList{QStringLiteral("Manage TikTok account")});
    EXPECT_EQ(button->accessibleName(), QStringLiteral("Manage TikTok account"));
    QTest::mouseClick(button, Qt::LeftButton); // no action given: nothing happens
}

// On its own the glyph fills the size it is given, its plate rounded at the corners.
TEST(TikTokGlyphTest, FillsItsContainerWithARoundedPlate)
{
    QWidget window;
    fillWith(window, Qt::white);
    auto *glyph = new TikTokGlyph(&window);
    glyph->setGeometry(0, 0, 40, 30);
    window.resize(40, 30);
    window.show();
    const QImage grab = window.grab().toImage();
    EXPECT_EQ(grab.pixelColor(0, 0), QColor(Qt::white)) << "a rounded corner";
    EXPECT_EQ(grab.pixelColor(39, 29), QColor(Qt::white));
    EXPECT_EQ(grab.pixelColor(2, 15), QColor(Qt::black)) << "plate up to the left edge";
    EXPECT_EQ(grab.pixelColor(37, 15), QColor(Qt::black));
    int note = 0;
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x)
            note += x > 4 && x < 35 && brightness(grab.pixelColor(x, y)) > 150;
    EXPECT_GT(note, 20) << "the note in the middle";
}

} // namespace
