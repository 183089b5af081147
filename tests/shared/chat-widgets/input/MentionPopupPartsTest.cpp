/*
 * Covers the pieces around the mention list: thumbnails that load late, the layer that places and
 * animates the list, and the text view for a leading slash command. Thumbnails are answered by
 * hand through LateThumbnailLoader, so the order of arrival is chosen by the test. Animated cases
 * step a clock and then let the event loop run until the widget has followed. For the layer,
 * present opens or updates the list and dismiss closes it, and restingPosition gives the target
 * while pos gives the current place.
 */
#include "shared/chat-widgets/input/MentionAutocompleteLayer.h"
#include "shared/chat-widgets/input/RegisteredSlashCommandText.h"
#include "shared/chat-widgets/MentionItem.h"
#include "platform/foundation/OneShot.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/TestEnvironment.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPointer>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// A loader that answers when the test says so, per asset, in any order.
struct LateThumbnailLoader {
    // One picture asked for, with the handle through which the test later answers it.
    struct Request {
        AssetModel asset;
        QSizeF size;
        OneShot<std::optional<QImage>> answer;
    };
    // Shared with the loader's lambda, so requests made through the copy inside a view show up
    // here, and remain after that view is gone.
    std::shared_ptr<QList<Request>> requests = std::make_shared<QList<Request>>();

    MentionThumbnailLoader loader()
    {
        // The request is recorded before the wait, so the test can find it as soon as loading has
        // begun. The stored handle and the awaited one are copies that must share state: resuming
        // the stored one wakes this coroutine. The captured list is not used after the wait, since
        // captures live in the lambda object and not in the coroutine's frame.
        return [requests = requests](AssetModel asset, QSizeF size) -> QCoro::Task<std::optional<QImage>> {
            OneShot<std::optional<QImage>> answer;
            requests->append({asset, size, answer});
            co_return co_await answer.wait();
        };
    }
};

// One flat colour per answer, so a single pixel tells which picture is on screen.
QImage solid(QColor colour)
{
    QImage image(64, 40, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Each call makes new ids, so two rows differ as assets even under the same name. The row is built
// by mentionAutocompleteRow from a full item, not filled in by hand.
MentionAutocompleteRow assetRow(const QString &name)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/w/assets/video/") + name);
    MentionItem item;
    item.id = QUuid::createUuid();
    item.type = {MentionItemType::Asset{AssetModel::make(fields)}};
    item.displayName = name;
    item.iconName = QStringLiteral("film");
    item.tintColor = Qt::green;
    return mentionAutocompleteRow(item);
}

// A resumed answer may need several turns of the event loop to reach its view. A fixed number of
// turns also serves the checks that nothing arrives, where there is no condition to wait for.
void drainThumbnailLoads()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

TEST(MentionThumbnailContentView, showsTheSymbolUntilTheLatePictureAndDropsAStaleOne)
{
    LateThumbnailLoader late;
    MentionAutocompleteView view(QColor(26, 28, 33));
    // The loader is set before the rows, because showing an asset row is what sends the request.
    view.setThumbnailLoader(late.loader());
    const MentionAutocompleteRow first = assetRow(QStringLiteral("a.mov"));
    const MentionAutocompleteRow second = assetRow(QStringLiteral("b.mov"));
    // The last field is empty: a track has no asset, so it must send no request.
    MentionAutocompleteRow track{QUuid::createUuid(), QStringLiteral("♪"), Qt::magenta, QStringLiteral("Music"), QStringLiteral("Track"), true,
                                 std::nullopt};
    view.setRows({first, track}, 0);
    view.show();
    ASSERT_EQ(view.visibleThumbnails().size(), 2);
    ASSERT_EQ(late.requests->size(), 1) << "only the asset row asks for a picture";
    EXPECT_EQ(late.requests->at(0).size, QSizeF(28, 28));
    // This pointer is used again after the rows change, so the case relies on the row's view being
    // reused for the new asset. That reuse is what makes a stale answer possible.
    MentionThumbnailContentView *thumbnail = view.visibleThumbnails().first();
    const QPoint centre = thumbnail->geometry().center();
    EXPECT_NE(view.grab().toImage().pixelColor(centre), QColor(Qt::red)) << "the symbol shows while loading";

    // The row now shows another asset; the first answer arrives late and is dropped.
    view.setRows({second, track}, 0);
    ASSERT_EQ(late.requests->size(), 2);
    // The answer for the first asset comes while the view waits for the second; accepting it would
    // put a blue picture on the wrong row.
    late.requests->at(0).answer.resume(solid(Qt::blue));
    drainThumbnailLoads();
    EXPECT_FALSE(thumbnail->thumbnail());
    late.requests->at(1).answer.resume(solid(Qt::red));
    drainThumbnailLoads();
    ASSERT_TRUE(thumbnail->thumbnail());
    // Red without blue means the second answer is the one painted. The bounds leave room for small
    // differences from scaling and blending.
    const QColor shown = view.grab().toImage().pixelColor(centre);
    EXPECT_GT(shown.red(), 200);
    EXPECT_LT(shown.blue(), 60);
    EXPECT_FALSE(view.visibleThumbnails().at(1)->thumbnail()) << "a track keeps its symbol";
}

TEST(MentionThumbnailContentView, aViewDestroyedWhileLoadingHearsNothingAfter)
{
    LateThumbnailLoader late;
    auto *view = new MentionThumbnailContentView(late.loader());
    int changes = 0;
    QObject::connect(view, &MentionThumbnailContentView::thumbnailChanged, [&] { ++changes; });
    view->setRow(assetRow(QStringLiteral("c.mov")));
    ASSERT_EQ(late.requests->size(), 1);
    QPointer<MentionThumbnailContentView> alive(view);
    // The view goes while its request is still open. The stored handle outlives it, so the answer
    // below really resumes the waiting load, which must neither touch the view nor emit its
    // signal.
    delete view;
    late.requests->at(0).answer.resume(solid(Qt::red));
    drainThumbnailLoads();
    EXPECT_FALSE(alive);
    EXPECT_EQ(changes, 0);
}

// A soft shadow lies under the list, deepest just below its bottom edge, and goes with it.
TEST(MentionAutocompleteLayer, castsASoftShadowBelowItselfThatLeavesWithIt)
{
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    QWidget root;
    root.resize(600, 400);
    quorvel::testing::fillWith(root, QColor(200, 200, 200));
    MentionAutocompleteLayer layer(QColor(26, 28, 33), &root);
    root.show();
    // With no caret view, the point is taken in the root's coordinates.
    layer.present({assetRow(QStringLiteral("intro.mov"))}, 0, nullptr, QPointF(40, 40));
    // 200 ms is past the 120 ms entrance, so the list stands at rest when it is measured.
    time.advance(std::chrono::milliseconds(200));
    // Kept as a copy, since the layer moves when it is dismissed and the last check needs the old
    // place.
    const QRect list = layer.geometry();
    // The root is grabbed and not the layer, because the shadow lies outside the layer's own
    // rectangle.
    const auto lightness = [&](QPoint at) { return root.grab().toImage().pixelColor(at).lightness(); };
    // 40 below the list is taken as out of the shadow's reach and serves as the reference for the
    // other samples.
    const int ground = lightness(QPoint(list.center().x(), list.bottom() + 40));
    const int under = lightness(QPoint(list.center().x(), list.bottom() + 3));
    const int side = lightness(QPoint(list.right() + 2, list.center().y()));
    // With a ground of 200, the sample below the list must lie between 161 and 195.
    EXPECT_LT(under, ground - 4) << "black at 0.15 below the list";
    EXPECT_LT(side, ground - 1) << "and a little beside it";
    EXPECT_GT(under, ground - 40) << "a soft shadow, not a hard edge";
    layer.dismiss();
    time.advance(std::chrono::milliseconds(200));
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.isHidden(); }, std::chrono::seconds(1)));
    EXPECT_EQ(lightness(QPoint(list.center().x(), list.bottom() + 3)), ground) << "the shadow leaves with the list";
}

TEST(MentionAutocompleteLayer, placesTheRankedListAtTheCaretAndTakesNoClicksWhileClosed)
{
    QWidget root;
    root.resize(600, 400);
    auto *caretView = new QWidget(&root);
    caretView->setGeometry(100, 300, 300, 60);
    MentionAutocompleteLayer layer(QColor(26, 28, 33), &root);
    root.show();
    EXPECT_FALSE(layer.isVisible());
    QList<MentionAutocompleteRow> rows;
    for (const char *name : {"intro.mov", "interview.mov", "outro.mov"})
        rows.append(assetRow(QString::fromLatin1(name)));
    // The point is relative to caretView and has to be mapped to the root: (100 + 20, 300 + 18).
    // Below the caret the list would end at 318 + 6 + 120 = 444, past the root's 400, so it goes
    // to 318 - 120 - 6 = 192. The final place is expected at once, as this case does not switch
    // effects on.
    layer.present(rows, 1, caretView, QPointF(20, 18));
    ASSERT_TRUE(layer.isVisible());
    EXPECT_EQ(layer.size(), QSize(320, 120));
    // The caret at (120, 318) in the root: no room below, so the list sits above the caret line.
    EXPECT_EQ(layer.pos(), QPoint(120, 318 - 120 - 6));
    // Only the root changes here; the layer must place itself again without another present.
    root.resize(300, 400);
    EXPECT_EQ(layer.pos().x(), 0) << "a root narrower than the list puts it at the left edge";

    int selected = -1;
    QObject::connect(&layer, &MentionAutocompleteView::rowSelected, [&](int index) { selected = index; });
    // Taken while the list is open, to have the same spot for the check after closing. At y = 60
    // it lies in the second row, index 1.
    const QPoint secondRow = layer.mapTo(&root, QPoint(100, 60));
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 60), layer.mapToGlobal(QPointF(100, 60)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&layer, &press);
    EXPECT_EQ(selected, 1);
    layer.dismiss();
    EXPECT_FALSE(layer.isVisible());
    EXPECT_NE(root.childAt(secondRow), &layer) << "a closed list takes no clicks";
}

TEST(MentionAutocompleteLayer, comesInFromTheTopWhileFadingInFollowsTheCaretAndLeavesTheSameWay)
{
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    QWidget root;
    root.resize(600, 400);
    MentionAutocompleteLayer layer(QColor(26, 28, 33), &root);
    root.show();
    QList<MentionAutocompleteRow> rows;
    for (const char *name : {"intro.mov", "interview.mov"})
        rows.append(assetRow(QString::fromLatin1(name)));
    // Two rows make the list 80 high, so it starts at y = -80 and comes down to 40 + 6 = 46.
    layer.present(rows, 0, nullptr, QPointF(100, 40));
    const QPoint resting = layer.restingPosition();
    EXPECT_EQ(resting, QPoint(100, 46)) << "below the caret line";
    EXPECT_EQ(layer.pos().y(), -layer.height()) << "it starts just above the content's top edge";
    time.advance(std::chrono::milliseconds(60));
    // Stepping the clock does not move the widget by itself; the event loop has to deliver the
    // animation's next step. The one second is only a limit for the wait.
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.pos().y() > -layer.height(); }, std::chrono::seconds(1)));
    EXPECT_LT(layer.pos().y(), resting.y()) << "half way down";
    EXPECT_GT(layer.presence(), 0.1);
    EXPECT_LT(layer.presence(), 0.9) << "and half faded in";
    // Together 140 ms, which is past the 120 ms of the entrance.
    time.advance(std::chrono::milliseconds(80));
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.pos() == resting; }, std::chrono::seconds(1)));

    // A moved caret: the list glides to its new place.
    layer.present(rows, 0, nullptr, QPointF(200, 40));
    EXPECT_EQ(layer.restingPosition(), QPoint(200, 46));
    time.advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.pos().x() > 100; }, std::chrono::seconds(1)));
    EXPECT_LT(layer.pos().x(), 200);
    time.advance(std::chrono::milliseconds(80));
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.pos().x() == 200; }, std::chrono::seconds(1)));

    // More rows: the list grows to them over the same 0.12 s, its top where it was.
    for (const char *name : {"b-roll.mov", "drone.mov", "crowd.mov"})
        rows.append(assetRow(QString::fromLatin1(name)));
    layer.present(rows, 0, nullptr, QPointF(200, 40));
    // Five rows need 5 * 40 = 200, while the current height is still the 80 of two rows.
    EXPECT_EQ(layer.restingHeight(), 200);
    EXPECT_EQ(layer.height(), 80) << "it starts at its old height";
    time.advance(std::chrono::milliseconds(60));
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.height() > 80; }, std::chrono::seconds(1)));
    EXPECT_LT(layer.height(), 200);
    // Position and height are animated separately: growing must not move the top edge.
    EXPECT_EQ(layer.pos(), QPoint(200, 46));
    time.advance(std::chrono::milliseconds(80));
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.height() == 200; }, std::chrono::seconds(1)));

    layer.dismiss();
    // Visibility and clicks part ways here: the list stays visible until its exit has ended but
    // stops taking the mouse as soon as it is dismissed.
    EXPECT_TRUE(layer.isVisible()) << "it fades out first";
    EXPECT_NE(root.childAt(QPoint(210, 60)), &layer) << "a leaving list takes no clicks";
    time.advance(std::chrono::milliseconds(140));
    EXPECT_TRUE(testing::processEventsUntil([&] { return layer.isHidden(); }, std::chrono::seconds(1)));
}

// A list shown for a new trigger is a new list: it starts at its top, not where the last one was
// scrolled, and does not scroll when it comes in.
TEST(MentionAutocompleteLayer, aListShownForANewTriggerStartsAtItsTopWithoutScrolling)
{
    const quorvel::testing::ScopedEffects motion(true);
    quorvel::testing::SteppedClock time;
    QWidget root;
    root.resize(600, 600);
    MentionAutocompleteLayer layer(QColor(26, 28, 33), &root);
    root.show();
    QList<MentionAutocompleteRow> rows;
    for (int i = 0; i < 15; ++i)
        rows.append(assetRow(QStringLiteral("clip-%1.mov").arg(i)));
    layer.present(rows, 0, nullptr, QPointF(40, 40));
    time.advance(std::chrono::milliseconds(200));
    // This selection change comes while the list is open, so it scrolls. Row 11 asks for 11 * 40 +
    // 20 - 200 = 260 and is held at the largest offset, 600 - 400 = 200.
    layer.present(rows, 11, nullptr, QPointF(40, 40));
    time.advance(std::chrono::milliseconds(200));
    ASSERT_EQ(layer.scrollOffset(), 200) << "the twelfth row in the middle";
    layer.dismiss();
    time.advance(std::chrono::milliseconds(200));
    // The list has to be fully hidden first, so that the next present counts as a new opening and
    // not as an update.
    ASSERT_TRUE(testing::processEventsUntil([&] { return layer.isHidden(); }, std::chrono::seconds(1)));

    layer.present(rows, 0, nullptr, QPointF(40, 40));
    EXPECT_EQ(layer.scrollOffset(), 0);
    // Four steps of 30 ms span the 120 ms entrance, so a scroll running back from 200 would be
    // caught on the way and not just at its end.
    for (int step = 0; step < 4; ++step) {
        time.advance(std::chrono::milliseconds(30));
        SCOPED_TRACE(step);
        EXPECT_EQ(layer.scrollOffset(), 0) << "nothing scrolls back while it comes in";
    }
    // With the old offset of 200 still in place, this point would hit row 5.
    EXPECT_EQ(layer.rowAt(QPointF(100, 20)), 0) << "the first row is at the top";
}

TEST(RegisteredSlashCommandText, showsTheRegisteredCommandInTheRegistrySpelling)
{
    // A command counts only from the first character and is matched without regard to case, then
    // shown as registered. The rest of the text is left as typed: "&amp;" must stay five
    // characters and "<b>" must not turn into bold.
    struct Case {
        const char *name;
        QString text;
        QString shown;
        bool emphasised;
    } cases[] = {
        {"registered, typed in capitals", QStringLiteral("/CLIP now"), QStringLiteral("/clip now"), true},
        {"unregistered", QStringLiteral("/nothing here"), QStringLiteral("/nothing here"), false},
        {"space before the slash", QStringLiteral(" /clip now"), QStringLiteral(" /clip now"), false},
        {"markup stays text", QStringLiteral("/clip <b>x</b> &amp;"), QStringLiteral("/clip <b>x</b> &amp;"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegisteredSlashCommandText text(c.text, QColor(255, 0, 0), QColor(255, 255, 255), 13);
        EXPECT_EQ(text.shownText(), c.shown);
        text.resize(text.sizeHint() + QSize(4, 0));
        QImage image(text.size(), QImage::Format_ARGB32);
        // On black, the white body text gives only greys, whose red and green are equal, so it
        // cannot pass the check for reddish pixels below.
        image.fill(Qt::black);
        text.render(&image);
        // The command's glyphs are drawn in the command colour.
        bool reddish = false;
        // The first 30 columns are enough, since the command stands at the start of the text.
        for (int x = 0; x < std::min(image.width(), 30); ++x)
            for (int y = 0; y < image.height(); ++y) {
                const QColor pixel = image.pixelColor(x, y);
                reddish |= pixel.red() > 120 && pixel.green() < 60;
            }
        EXPECT_EQ(reddish, c.emphasised);
    }
}

} // namespace
} // namespace quorvel
