/*
 * Checks what an AssetPlayerView shows for each kind of file, mostly by reading pixels from grabs
 * of the widget rather than asking it. Media is made on the spot in a scratch directory, the view
 * is built from a URL and a type, then sized and shown, since showing is what makes the player for
 * video and sound. Stills and placeholders are judged straight after show(), while playback is
 * asynchronous and is waited for with processEventsUntil. Most grabs are compared with either the
 * known picture colour or a black background.
 */
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"

#include "Quorvel/editor/ui/player/PlayerTransportControls.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/ui-kit/SpinnerView.h"
#include "shared/ui-kit/TextStyles.h"
#include "tests/testkit/WidgetPixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QFile>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class AssetPlayerViewTest : public ::testing::Test {
protected:
    // Writes a 160 × 90 picture of one green as PNG whatever extension the name has, because the
    // muxer and codec are given explicitly; "anim.Gif" therefore holds PNG data. The check is an
    // EXPECT because googletest's ASSERT macros need a function returning void, so after a failure
    // the path is still returned.
    QString picture(const QString &name)
    {
        const QString path = scratch.filePath(name);
        EXPECT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "color=c=0x20c040:s=160x90",
                                                                   "-frames:v", "1", "-f", "image2", "-c:v", "png", path}),
                  QString());
        return path;
    }
    testing::ScratchDir scratch;
};

TEST_F(AssetPlayerViewTest, StillsAndPlaceholdersByKindAndExtension)
{
    const QString png = picture(QStringLiteral("still.png"));
    const QString upperGif = picture(QStringLiteral("anim.Gif"));
    const QString oddName = picture(QStringLiteral("sticker.weird"));
    const QString junk = scratch.filePath(QStringLiteral("junk.weird"));
    QFile file(junk);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    // Closing flushes the text to disk before a view reads the file.
    file.close();
    using Content = AssetPlayerView::Content;
    struct Case {
        const char *name;
        QString path;
        AssetModelType type;
        Content content;
        QString message;
    };
    // The two failing stickers differ on purpose: one exists under an unknown extension but does
    // not decode, the other has a known extension but no file, and each has its own message. The
    // folder row gives a path that exists without being a file. The caption row points at a good
    // picture, so only its type can lead to the placeholder.
    const Case cases[] = {
        {"image", png, AssetModelType::image, Content::image, {}},
        {"missing image", scratch.filePath(QStringLiteral("gone.png")), AssetModelType::image, Content::message,
         QStringLiteral("Could not load image")},
        {"sticker with a capital extension", upperGif, AssetModelType::sticker, Content::image, {}},
        {"sticker of an unknown extension that decodes", oddName, AssetModelType::sticker, Content::image, {}},
        {"sticker that does not decode", junk, AssetModelType::sticker, Content::message,
         QStringLiteral("Unsupported sticker format")},
        {"missing png sticker", scratch.filePath(QStringLiteral("gone-sticker.png")), AssetModelType::sticker, Content::message,
         QStringLiteral("Could not load sticker image")},
        {"folder named like a picture", scratch.path(), AssetModelType::image, Content::message,
         QStringLiteral("Could not load image")},
        {"caption", png, AssetModelType::caption, Content::message, QStringLiteral("Unsupported AssetModel Type")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetPlayerView view(QUrl::fromLocalFile(c.path), c.type);
        view.resize(600, 400);
        view.show();
        // No events are processed between show() and this check, so the content has to be settled
        // by the time show() returns.
        EXPECT_EQ(view.content(), c.content);
        EXPECT_EQ(view.messageText(), c.message);
        EXPECT_FALSE(view.player());
        const QImage grab = view.grab().toImage();
        // The 100 × 100 square at the centre of the 600 × 400 view, 10000 pixels when one grab
        // pixel is one widget pixel. The picture at its own 160 × 90 size would cover only 100 ×
        // 90 = 9000 of them, which is not more than 9000, so it passes only when scaled up.
        const QRect middle(250, 150, 100, 100);
        if (c.content == Content::image)
            EXPECT_GT(testing::pixelsNear(grab, middle, QColor(0x20, 0xc0, 0x40)), 9000);
        else
            EXPECT_GT(testing::inkIn(grab, QRect(100, 100, 400, 200), Qt::black), 20);
    }
}

TEST_F(AssetPlayerViewTest, TheUnsupportedPlaceholderIsOneCentredStackOfSymbolAndText)
{
    AssetPlayerView view(QUrl::fromLocalFile(scratch.filePath(QStringLiteral("words.txt"))), AssetModelType::text);
    view.resize(600, 400);
    view.show();
    const QImage grab = view.grab().toImage();
    // The rows holding ink, top to bottom: the symbol's block, a gap, the text's block.
    QList<int> inked;
    // Each row is tested as a strip one pixel high across the full width, so the list comes out in
    // ascending order.
    for (int y = 0; y < grab.height(); ++y)
        if (testing::inkIn(grab, QRect(0, y, grab.width(), 1), Qt::black) > 0)
            inked.append(y);
    ASSERT_FALSE(inked.isEmpty());
    // Equal start values make the widest gap 0 at first, so any pair of neighbours replaces it.
    // With ink in rows 150 to 190 and 215 to 230, the loop ends with 190 and 215, a gap of 25, and
    // the middle below is (150 + 230) / 2 = 190.
    int gapStart = -1, gapEnd = -1;
    for (qsizetype i = 1; i < inked.size(); ++i)
        if (inked[i] - inked[i - 1] > gapEnd - gapStart) {
            gapStart = inked[i - 1];
            gapEnd = inked[i];
        }
    const double middle = (inked.first() + inked.last()) / 2.0;
    EXPECT_NEAR(middle, grab.height() / 2.0, 4) << "the stack sits in the middle";
    // Between the inks: the 8 of the stack, the symbol line's descent and the text line's room
    // above its capitals.
    const QFontMetrics symbol(textStyleFont(QApplication::font(), TextStyle::largeTitle));
    const QFontMetrics text(textStyleFont(QApplication::font(), TextStyle::headline));
    // This is an upper bound only. The difference of two inked rows is one more than the blank
    // rows between them, and the last 2 leaves room for that and for rounding.
    EXPECT_LE(gapEnd - gapStart, 8 + symbol.descent() + text.ascent() - text.capHeight() + 2);
}

TEST_F(AssetPlayerViewTest, VideosPlayFromTheStartOnEachShowingAndPauseWhenHidden)
{
    // The capital extension and the sticker type together check that a sticker file is recognised
    // as video without regard to case.
    const QString clip = testing::makeColourClip(scratch.path(), QStringLiteral("play.MP4"), 320, 240, 2, 10);
    AssetPlayerView view(QUrl::fromLocalFile(clip), AssetModelType::sticker);
    EXPECT_EQ(view.content(), AssetPlayerView::Content::loading);
    view.resize(2000, 100);
    // The width is cut from 2000 to the maximum of 1280 and the height raised from 100 to the
    // minimum of 360.
    EXPECT_EQ(view.size(), QSize(1280, 360)) << "within 480 × 360 and 1280 × 960";
    view.show();
    ASSERT_TRUE(view.player());
    // Holding a share keeps the first player alive after the view lets go of it. Its rate can
    // still be read, and a new player cannot turn up at the same address and spoil the comparison
    // after the second showing.
    const std::shared_ptr<SoftwarePlayer> first = view.player();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !first->presentedFrame().isNull(); }));
    EXPECT_NE(first->rate(), 0.0f);
    view.hide();
    // Read without processing events, so hiding must stop the player at once.
    EXPECT_EQ(first->rate(), 0.0f);
    view.show();
    EXPECT_NE(view.player(), first);
    EXPECT_NE(view.player()->rate(), 0.0f);
}

// Until its first showing makes the player, a video or video sticker shows an indeterminate
// progress indicator in the middle, and a sound the indicator 20 above its name in white.
TEST_F(AssetPlayerViewTest, APlayableFileShowsAProgressIndicatorUntilItsPlayerIsMade)
{
    const QString clip = testing::makeColourClip(scratch.path(), QStringLiteral("wait.mp4"), 320, 240, 1, 10);
    struct Case {
        const char *name;
        AssetModelType type;
    };
    // One video clip serves all three rows, the audio one included: the type passed in decides the
    // layout expected here.
    for (const Case &c : {Case{"video", AssetModelType::video}, Case{"video sticker", AssetModelType::sticker},
                          Case{"audio", AssetModelType::audio}}) {
        SCOPED_TRACE(c.name);
        AssetPlayerView view(QUrl::fromLocalFile(clip), c.type);
        view.resize(600, 400);
        ASSERT_EQ(view.content(), AssetPlayerView::Content::loading);
        // Grabbing renders the widget without showing it, so the state before the first showing
        // can be inspected.
        const QImage before = view.grab().toImage();
        const QRect middle(300 - 20, 200 - 20, 40, 40);
        // For a sound the box moves from rows 180–219 up to rows 150–189, leaving the rows from
        // 200 down to the name.
        const QRect spinnerBox = c.type == AssetModelType::audio ? middle.translated(0, -30) : middle;
        EXPECT_GT(testing::inkIn(before, spinnerBox, Qt::black), 20) << "the indicator turns there";
        if (c.type == AssetModelType::audio) {
            EXPECT_GT(testing::pixelsNear(before, QRect(200, 200, 200, 40), Qt::white), 10) << "the name under it";
            EXPECT_EQ(testing::inkIn(before, QRect(0, 0, 600, 140), Qt::black), 0);
        }
        view.show();
        ASSERT_TRUE(view.player());
        ASSERT_TRUE(view.spinner());
        // Asked only after show(), because a child of a hidden view is never visible and the check
        // would pass without proving anything.
        EXPECT_FALSE(view.spinner()->isVisible()) << "gone once the player plays";
    }
}

// A playing file shows the standard controls over its foot: Pause stops it where it is, the slider
// moves it to the picture there, and Play at the end starts it again from the beginning. A sound
// shows the same controls on its black pane.
TEST_F(AssetPlayerViewTest, APlayingFileCanBePausedAndScrubbed)
{
    const QString clip = testing::makeColourClip(scratch.path(), QStringLiteral("scrub.mp4"), 320, 240, 3, 10);
    AssetPlayerView view(QUrl::fromLocalFile(clip), AssetModelType::video);
    view.resize(640, 480);
    view.show();
    PlayerTransportControls *controls = view.controls();
    ASSERT_TRUE(controls);
    const std::shared_ptr<SoftwarePlayer> player = view.player();
    ASSERT_TRUE(testing::processEventsUntil([&] { return !player->presentedFrame().isNull(); }));
    EXPECT_TRUE(controls->isVisible());
    // QRect::bottom() is top + height - 1, so the last row of the view is height() - 1.
    EXPECT_EQ(controls->geometry().bottom(), view.height() - 1) << "at the view's foot";
    // The accessible name tells what a click will do next, so it reads "Pause" while playing and
    // "Play" once stopped.
    EXPECT_EQ(controls->playPauseButton()->accessibleName(), QStringLiteral("Pause"));

    QTest::mouseClick(controls->playPauseButton(), Qt::LeftButton);
    EXPECT_EQ(player->rate(), 0.0f);
    EXPECT_EQ(controls->playPauseButton()->accessibleName(), QStringLiteral("Play"));

    QSlider *slider = controls->positionSlider();
    // The slider counts milliseconds: the 3 second clip gives 3000, and 2500 below is 2.5 s.
    EXPECT_EQ(slider->maximum(), 3000);
    // Pressing, moving and releasing in this order emits the signals of a real drag; setValue()
    // alone would emit neither sliderPressed nor sliderReleased.
    slider->setSliderDown(true);
    slider->setSliderPosition(2500);
    slider->setSliderDown(false);
    ASSERT_TRUE(testing::processEventsUntil([&] {
        return player->presentedFrameTime() && std::abs(player->presentedFrameTime()->seconds() - 2.5) < 0.11;
    }));
    // Seconds are cut, not rounded: 2.5 s reads 0:02.
    EXPECT_EQ(controls->timeText(), QStringLiteral("0:02 / 0:03"));
    // The view shows the picture the player presents as it next paints: on a slow machine (a
    // sanitizer's build beside other tests) the time presented can lead the picture drawn by a
    // paint.
    const QRgb second2 = testing::colourClipRgb(2);
    // Declared outside the lambda so that the last grab, the one that matched, is also the one
    // searched for the controls.
    QImage grab;
    EXPECT_TRUE(testing::processEventsUntil([&] {
        grab = view.grab().toImage();
        return testing::pixelsNear(grab, QRect(270, 190, 100, 100), QColor(second2)) > 9000;
    })) << "the picture at 2.5 s";
    EXPECT_GT(testing::inkIn(grab, controls->geometry(), QColor(second2)), 100) << "the controls are drawn";

    // Played to its end, Play starts it from the beginning.
    QTest::mouseClick(controls->playPauseButton(), Qt::LeftButton);
    // A rate of 0 would also fit a player that never started again, so the time is checked next to
    // prove that the end was reached.
    ASSERT_TRUE(testing::processEventsUntil([&] { return player->rate() == 0.0f; }));
    EXPECT_GE(player->currentTime().seconds(), 2.9);
    QTest::mouseClick(controls->playPauseButton(), Qt::LeftButton);
    EXPECT_NE(player->rate(), 0.0f);
    // Without the jump back the time would still be near 3 s.
    EXPECT_LT(player->currentTime().seconds(), 0.5);

    AssetPlayerView sound(QUrl::fromLocalFile(testing::makeTone(scratch.path(), 2)), AssetModelType::audio);
    sound.resize(640, 480);
    sound.show();
    ASSERT_TRUE(sound.controls());
    // The sound's length reaches the slider only after events have run; until then its maximum is
    // not relied on.
    ASSERT_TRUE(testing::processEventsUntil([&] { return sound.controls()->positionSlider()->maximum() > 0; }));
    EXPECT_GT(testing::inkIn(sound.grab().toImage(), sound.controls()->geometry(), Qt::black), 100);
}

// A picture far beyond a screen's size shows: 8400 × 8400 pixels take 282 MB decoded.
TEST_F(AssetPlayerViewTest, APictureOfManyMegapixelsShows)
{
    const QString path = scratch.filePath(QStringLiteral("huge.png"));
    // At 4 bytes a pixel this is 8400 × 8400 × 4 = 282,240,000 bytes, more than QImageReader
    // allows by default, so a reader left at that limit would refuse the file.
    ASSERT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i", "color=c=0x20c040:s=8400x8400",
                                                               "-frames:v", "1", "-f", "image2", "-c:v", "png", path}),
              QString());
    AssetPlayerView view(QUrl::fromLocalFile(path), AssetModelType::image);
    view.resize(600, 400);
    view.show();
    ASSERT_EQ(view.content(), AssetPlayerView::Content::image) << view.messageText().toStdString();
    // The image is kept at full size; fitting it to the view happens in drawing. Scaled to 400 ×
    // 400 it still covers the whole centre square.
    EXPECT_EQ(view.image()->size(), QSize(8400, 8400));
    EXPECT_GT(testing::pixelsNear(view.grab().toImage(), QRect(250, 150, 100, 100), QColor(0x20, 0xc0, 0x40)), 9000);
}

} // namespace
} // namespace quorvel
