/*
 * Renders the composer's chrome, its action shapes and the voice button offscreen, then compares
 * sampled pixels, geometry and tooltip text with fixed expectations. Pixels are judged against a
 * known plain ground, so a changed colour means the widget painted there. Tests that watch an
 * animation switch effects on and step a clock by hand, which makes the in-between looks
 * repeatable. The shadow and tooltip checks also build small widget trees, because those depend on
 * the parents around the widget.
 */
#include "Quorvel/editor/ui/chat-widgets/composer/ChatComposerChrome.h"
#include "Quorvel/editor/ui/chat-widgets/composer/ChatVoiceInputButton.h"
#include "shared/ui-kit/HoverTooltip.h"
#include "shared/ui-kit/ShadowUnderlay.h"
#include "tests/shared/ui-kit/TestWidgets.h"

#include <QHBoxLayout>
#include <QTest>

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The widget drawn over a plain ground, as it shows in the composer.
QImage grabOver(QWidget &widget, QColor ground = QColor(40, 40, 40))
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so it must be filled before rendering; the fill
    // also shows through wherever the widget paints nothing or is translucent.
    image.fill(ground);
    widget.render(&image);
    return image;
}

} // namespace

TEST(ChatComposerContentChrome, drawsTheGroundAndOutlineOfEachState)
{
    struct Case {
        const char *name;
        bool focused;
        ComposerVariant variant;
        bool ground;    // the dark fill shows inside
        bool accent;    // the outline is the accent
        bool outlined;  // any outline shows
    } cases[] = {
        {"full page", false, ComposerVariant::fullPage, true, false, true},
        {"opener, focused", true, ComposerVariant::chatModeOpener, true, true, true},
        {"side panel", false, ComposerVariant::sidePanel, false, false, false},
        {"side panel, focused", true, ComposerVariant::sidePanel, false, true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ChatComposerContentChrome chrome(c.focused, c.variant);
        chrome.resize(200, 60);
        const QImage image = grabOver(chrome);
        const QColor inside = image.pixelColor(100, 30);
        // The ground's red is 40, so a value under 25 can only come from a dark fill; with no fill
        // the pixel stays at 40.
        EXPECT_EQ(inside.red() < 25, c.ground) << inside.name().toStdString();
        // Taken from the middle of the top edge, away from the corners. The grey ground has equal
        // channels, so blue exceeding red by more than 40 shows the accent and not a neutral
        // outline.
        const QColor edge = image.pixelColor(100, 0);
        EXPECT_EQ(edge.blue() > edge.red() + 40, c.accent) << edge.name().toStdString();
        EXPECT_EQ(edge != QColor(40, 40, 40), c.outlined) << edge.name().toStdString();
        EXPECT_DOUBLE_EQ(chrome.strokeWidth(), c.focused ? 1.2 : 1);
    }
}

TEST(ChatComposerChrome, dockAndActionShapesDrawTheirFills)
{
    QWidget page;
    page.resize(400, 200);
    auto *dock = new ChatComposerDockChrome(&page);
    dock->setGeometry(50, 50, 300, 80);
    auto *shadow = makeDockShadow(dock);
    page.show();
    EXPECT_EQ(dock->slabRect(), QRectF(dock->rect())) << "the slab fills the dock";
    EXPECT_EQ(shadow->parentWidget(), &page);
    // The dock's rectangle grows by 6 on each side and then moves down 2: left 50 - 6 = 44, top 50
    // - 6 + 2 = 46, width 300 + 12 and height 80 + 12.
    EXPECT_EQ(shadow->geometry(), QRect(44, 46, 312, 92)) << "room for the blur: 6 around, 2 down";
    QImage docked(page.size(), QImage::Format_ARGB32_Premultiplied);
    docked.fill(Qt::white);
    // DrawChildren without DrawWindowBackground keeps the page from painting over the white that
    // the shadow is measured against.
    page.render(&docked, QPoint(), QRegion(), QWidget::DrawChildren);
    const QColor slab = docked.pixelColor(200, 90);
    EXPECT_LT(slab.lightness(), 40);
    EXPECT_LT(docked.pixelColor(200, 130 + 3).lightness(), 255) << "the shadow falls below";
    // The dock ends at 50 + 80 = 130 and the shadow reaches 2 + 6 further, to 138, so row 139 must
    // be pure white again.
    EXPECT_EQ(docked.pixelColor(200, 130 + 9).lightness(), 255) << "and ends a radius and the offset below";
    // The shadow follows the dock.
    dock->move(60, 40);
    EXPECT_EQ(shadow->geometry(), QRect(54, 36, 312, 92));
    dock->hide();
    EXPECT_FALSE(shadow->isVisible());

    // A dock flush with the top of a container that draws nothing casts from the page above it,
    // so the blur over its top edge is not cut.
    auto *container = new QWidget(&page);
    // The dock lands at (50, 100) on the page, so its shadow starts at row 96, four rows above the
    // container. As a child of the container the shadow would be clipped there.
    container->setGeometry(40, 100, 320, 90);
    auto *flush = new ChatComposerDockChrome(container);
    flush->setGeometry(10, 0, 300, 80);
    QWidget *cast = makeDockShadow(flush);
    container->show();
    EXPECT_EQ(cast->parentWidget(), &page);
    EXPECT_EQ(cast->geometry(), QRect(44, 96, 312, 92));
    // Only the container moves here; the dock's position within its parent stays the same, so
    // following the dock's own moves would not be enough.
    container->move(40, 104);
    EXPECT_EQ(cast->geometry(), QRect(44, 100, 312, 92)) << "it follows the container too";

    // A secondary shape looks the same whatever its tint; a primary one takes the tint.
    ChatComposerActionShape red(Qt::red, false);
    ChatComposerActionShape blue(Qt::blue, false);
    ChatComposerActionShape primary(Qt::red, true);
    for (auto *shape : {&red, &blue, &primary})
        shape->resize(28, 28);
    // QImage equality compares size and pixels, so both shapes need the same size and the same
    // ground.
    EXPECT_EQ(grabOver(red), grabOver(blue));
    const QColor tinted = grabOver(primary).pixelColor(14, 20);
    EXPECT_GT(tinted.red(), 200);
    EXPECT_LT(tinted.green(), 80);
}

TEST(ChatVoiceInputButton, showsItsThreeFlagsAndCallsTheActionWhileEnabled)
{
    struct Case {
        const char *name;
        bool recording, processing, disabled;
        double scale;
        const char *tooltip;
        bool redGround;
        int clicks;
    } cases[] = {
        {"idle", false, false, false, 1, "Voice input", false, 1},
        {"recording", true, false, false, 1.08, "Listening...", true, 1},
        {"processing", false, true, false, 1, "Processing...", false, 1},
        {"disabled", false, false, true, 0.95, "Voice input", false, 0},
        {"recording and processing", true, true, false, 1.08, "Listening...", true, 1},
        {"recording and disabled", true, false, true, 1.08, "Listening...", true, 0},
    };
    // Recording wins over the other two flags for scale, tooltip and ground, while clicks depend
    // on the disabled flag alone: a processing button still calls its action, and a recording one
    // that is disabled does not.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int clicks = 0;
        ChatVoiceInputButton button([&] { ++clicks; });
        button.setFlags(c.recording, c.processing, c.disabled);
        button.show();
        // No time is advanced after setFlags, so the final scale has to be in place already.
        EXPECT_DOUBLE_EQ(button.scale(), c.scale);
        EXPECT_EQ(button.tooltipText(), QString::fromLatin1(c.tooltip));
        ASSERT_TRUE(button.tooltip());
        EXPECT_EQ(button.tooltip()->text(), QString::fromLatin1(c.tooltip)) << "the kit's hover bubble";
        // A text in QWidget's own toolTip would make Qt open its bubble as well as the kit's.
        EXPECT_TRUE(button.toolTip().isEmpty()) << "not the platform tooltip";
        const QColor corner = grabOver(button).pixelColor(5, 20);
        EXPECT_EQ(corner.red() > corner.blue() + 80, c.redGround) << corner.name().toStdString();
        QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(clicks, c.clicks);
    }
}

TEST(ChatVoiceInputButton, whatFollowsRecordingAndProcessingEasesOverPointFifteenSeconds)
{
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    ChatVoiceInputButton button;
    button.show();
    // Red minus blue is zero on the grey ground, so the number rises only as the red comes in.
    const auto redness = [&] {
        const QColor corner = grabOver(button).pixelColor(5, 20);
        return corner.red() - corner.blue();
    };
    const int idle = redness();
    button.setFlags(true, false, false);
    EXPECT_TRUE(button.isRecording()) << "the state itself changes at once";
    // The clock has not moved since setFlags, so the look must still be the idle one although the
    // flag has changed.
    EXPECT_EQ(redness(), idle);
    EXPECT_DOUBLE_EQ(button.scale(), 1);
    // Half of the 150 ms ease. A straight line would give 1.04; the wide bounds leave room for a
    // curved one.
    time.advance(std::chrono::milliseconds(75));
    EXPECT_GT(button.scale(), 1.01);
    EXPECT_LT(button.scale(), 1.07) << "half way to its recording size";
    const int halfway = redness();
    // This brings the total to 175 ms, past the end of the ease, so the values read next are
    // final.
    time.advance(std::chrono::milliseconds(100));
    const int recording = redness();
    EXPECT_GT(recording, idle + 80);
    EXPECT_GT(halfway, idle + 20);
    EXPECT_LT(halfway, recording - 20) << "the red ground comes in with the ease";
    EXPECT_DOUBLE_EQ(button.scale(), 1.08);

    // Disabling alone shrinks at once; only recording eases the size.
    button.setFlags(false, false, true);
    // Lets the ease out of recording run to its end first. The next two calls then switch disabled
    // off and on with no clock step, so reading 0.95 proves that this change does not ease.
    time.advance(std::chrono::milliseconds(200));
    button.setFlags(false, false, false);
    button.setFlags(false, false, true);
    EXPECT_DOUBLE_EQ(button.scale(), 0.95);
}

TEST(ChatVoiceInputButton, itsGroundIs26PointsAtRestGrowsWholeWhileRecordingAndItsHelpIsTheKitsBubble)
{
    // The ground's width along the middle row of a grab over a plain ground.
    const auto groundWidth = [](ChatVoiceInputButton &button) {
        QImage image(button.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(40, 40, 40));
        // With the window background drawn too, every column could differ from the ground and the
        // width would be that of the whole widget.
        button.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // the button's drawing alone
        const int y = image.height() / 2;
        int width = 0;
        // Each pixel that differs from the ground adds one, including partly covered ones at the
        // rim.
        for (int x = 0; x < image.width(); ++x)
            width += image.pixelColor(x, y) != QColor(40, 40, 40);
        return width;
    };
    ChatVoiceInputButton idle;
    // No layout sizes the button here, so it is given its preferred size by hand.
    idle.resize(idle.sizeHint());
    EXPECT_EQ(groundWidth(idle), 26) << "the 26-point frame's ground, not a smaller one";
    const quorvel::testing::ScopedEffects still(false); // the recording look at once
    ChatVoiceInputButton recording;
    recording.resize(recording.sizeHint());
    recording.setFlags(true, false, false);
    ASSERT_DOUBLE_EQ(recording.scale(), 1.08);
    // 26 x 1.08 is 28.08, so a widget only 26 wide would cut the grown ground and fail this.
    EXPECT_GE(groundWidth(recording), 28) << "grown to 1.08 and not cut by the widget's edge";

    // In the composer's row the button stands over a 26-point place; its help shows in the
    // container's hover bubble after the pointer rests on it.
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    QWidget container;
    container.resize(200, 120);
    auto *row = new QWidget(&container);
    row->setGeometry(0, 80, 200, 28);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *button = new ChatVoiceInputButton({}, row);
    // The layout receives this placeholder and not the button, so the row reserves 26 points while
    // the button, centred over it, can be larger.
    QWidget *place = button->placeInRow();
    layout->addStretch(1);
    layout->addWidget(place);
    auto *layer = new HoverTooltipLayer(&container);
    container.show();
    // Runs the layout now and then delivers pending events, so the geometry compared below is
    // settled.
    layout->activate();
    QCoreApplication::processEvents();
    EXPECT_EQ(place->size(), QSize(26, 26));
    EXPECT_EQ(button->geometry().center(), place->geometry().center());
    EXPECT_TRUE(button->isVisible());
    quorvel::testing::pointerEnters(button);
    time.advance(std::chrono::milliseconds(300 + 120));
    ASSERT_EQ(layer->drawnBubbles().size(), 1);
    EXPECT_EQ(layer->drawnBubbles().first().text, QStringLiteral("Voice input"));
    // The flags change while the bubble is open: its text must be replaced in place, with still
    // just one bubble and no new hover.
    button->setFlags(true, false, false);
    time.advance(std::chrono::milliseconds(50));
    ASSERT_EQ(layer->drawnBubbles().size(), 1);
    EXPECT_EQ(layer->drawnBubbles().first().text, QStringLiteral("Listening..."));
}
