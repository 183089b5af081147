/*
 * Follows a thumbnail from a broker reply through the shared preview service, which decodes and
 * keeps it, to the asset row that asks for it and the popover that shows the result. The service
 * is one object for the whole process: the fixture lends it the test's broker and takes it back at
 * the end, while images already decoded stay. The row's hover delay runs on the fixture's clock,
 * so a test has to call advance() before a request can start. The popover tests at the end need no
 * service; they render a given state and search the picture for drawn pixels.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAssetRows.h"
#include "QuorvelDazovUreZezazadi/views/FCPAssetThumbnailPreview.h"
#include "QuorvelDazovUreZezazadi/views/FCPMenuChip.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"
#include "tests/platform/foundation/ScopedEnvironment.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>

using namespace quorvel;
using namespace quorvel::testing;
using namespace std::chrono_literals;
namespace Preview = FCPAssetThumbnailPreview;

namespace {

class FCPAssetThumbnailPreviewTest : public PanelModelTest {
protected:
    FCPAssetThumbnailPreviewTest()
    {
        FCPAssetThumbnailPreviewService::shared().setBroker(std::make_shared<FCPClientBrokerClient>(broker));
    }
    // The service outlives the fixture, so without this it would keep a client of a finished
    // test's broker.
    ~FCPAssetThumbnailPreviewTest() override { FCPAssetThumbnailPreviewService::shared().setBroker(nullptr); }

    // PNG is lossless, so the tests can compare a decoded pixel with the exact colour filled in
    // here.
    static QByteArray png(Qt::GlobalColor color, QSize size = QSize(8, 6))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        QByteArray data;
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
    // Data and key are passed on unchecked, which lets a test pair a good picture with a blank key
    // or a good key with bytes that are no picture.
    static FCPIntentReply thumbnail(QByteArray data, std::optional<QString> key)
    {
        FCPIntentReply reply;
        reply.success = true;
        reply.thumbnailData = std::move(data);
        reply.thumbnailCacheKey = std::move(key);
        return reply;
    }
    FCPAssetThumbnailPreviewState fetch(const QString &asset = QStringLiteral("a1"))
    {
        auto task = FCPAssetThumbnailPreviewService::shared().preview(QStringLiteral("/ws"), asset, 360);
        return runTask(std::move(task));
    }
    // Any other state gives a marker text instead of a null access, so a wrong state shows up as a
    // readable mismatch.
    static QString unavailableText(const FCPAssetThumbnailPreviewState &state)
    {
        const auto *unavailable = std::get_if<Preview::Unavailable>(&state);
        return unavailable ? unavailable->text : QStringLiteral("<not unavailable>");
    }
    static QuorvelFinalCutAssetAnalysisReply::Item item()
    {
        QuorvelFinalCutAssetAnalysisReply::Item item;
        item.id = QStringLiteral("a1");
        item.displayName = QStringLiteral("Interview A.mov");
        return item;
    }
    // The drain after the clock has moved lets the work that came due run before the test looks at
    // the result.
    void advance(std::chrono::milliseconds by)
    {
        clock->advance(by);
        drain();
    }
};

TEST_F(FCPAssetThumbnailPreviewTest, ServiceDecodesOncePerKeyAndNamesEachFailure)
{
    // The key is trimmed before use: the next reply says "k1" without the white space and still
    // finds this red image, although its own data is blue.
    broker->script(QStringLiteral("assetThumbnail"), thumbnail(png(Qt::red), QStringLiteral(" k1\n")));
    const auto first = fetch();
    ASSERT_TRUE(std::holds_alternative<Preview::Ready>(first));
    EXPECT_EQ(std::get<Preview::Ready>(first).image.pixelColor(0, 0), QColor(Qt::red));
    broker->script(QStringLiteral("assetThumbnail"), thumbnail(png(Qt::blue), QStringLiteral("k1")));
    const auto second = fetch();
    EXPECT_EQ(std::get<Preview::Ready>(second).image.pixelColor(0, 0), QColor(Qt::red))
        << "the same key shows the image decoded first";
    EXPECT_EQ(broker->calls(QStringLiteral("assetThumbnail")).size(), 2) << "the agent is asked every time";
    // However many other previews came between: every decoded image stays for the process's life.
    const qsizetype keptBefore = FCPAssetThumbnailPreviewService::shared().cachedCount();
    // All 150 replies carry the same key, yet the count grows by 150. The asset id is thus part of
    // what an image is kept under, and equal keys of two assets do not collide.
    for (int i = 0; i < 150; ++i) {
        broker->script(QStringLiteral("assetThumbnail"), thumbnail(png(Qt::green), QStringLiteral("other")));
        ASSERT_TRUE(std::holds_alternative<Preview::Ready>(fetch(QStringLiteral("other-") + QString::number(i))));
    }
    EXPECT_EQ(FCPAssetThumbnailPreviewService::shared().cachedCount(), keptBefore + 150);
    // The reply is blue again, so a red result can only come from the image decoded at the start,
    // which the 150 others have not pushed out.
    broker->script(QStringLiteral("assetThumbnail"), thumbnail(png(Qt::blue), QStringLiteral("k1")));
    const auto afterOthers = fetch();
    ASSERT_TRUE(std::holds_alternative<Preview::Ready>(afterOthers));
    EXPECT_EQ(std::get<Preview::Ready>(afterOthers).image.pixelColor(0, 0), QColor(Qt::red));

    // A large picture is decoded as any other.
    broker->script(QStringLiteral("assetThumbnail"), thumbnail(png(Qt::yellow, QSize(4200, 4200)), QStringLiteral("big")));
    const auto decodedLarge = fetch(QStringLiteral("a-large"));
    ASSERT_TRUE(std::holds_alternative<Preview::Ready>(decodedLarge)) << unavailableText(decodedLarge).toStdString();
    EXPECT_EQ(std::get<Preview::Ready>(decodedLarge).image.size(), QSize(4200, 4200));

    // A key of spaces is empty once trimmed, and the request fails although the picture itself
    // could be decoded.
    broker->script(QStringLiteral("assetThumbnail"), thumbnail(png(Qt::red), QStringLiteral("  ")));
    EXPECT_EQ(unavailableText(fetch()), QStringLiteral("Preview cache key was missing."));
    // A new asset and a new key, so no image kept from before can stand in for the one that fails
    // to decode.
    broker->script(QStringLiteral("assetThumbnail"), thumbnail(QByteArray("not an image"), QStringLiteral("k2")));
    EXPECT_EQ(unavailableText(fetch(QStringLiteral("a2"))), QStringLiteral("Preview image could not be decoded."));
    FCPIntentReply noData;
    noData.success = true;
    broker->script(QStringLiteral("assetThumbnail"), noData);
    EXPECT_TRUE(unavailableText(fetch()).startsWith(QStringLiteral("Final Cut broker reply")))
        << "the broker client's own description of a reply without data";
}

TEST_F(FCPAssetThumbnailPreviewTest, WithoutABrokerGivenThePreviewIsAskedOverThePanelsOwnChannel)
{
    // No background agent listens in this folder: the channel's own failure is the reason shown.
    const QTemporaryDir folder;
    // Declared after the folder, so it is destroyed first and the variable's override ends before
    // the folder is removed.
    const ScopedEnvironment directory("QUORVEL_XPC_DIR", QFile::encodeName(folder.path()));
    FCPAssetThumbnailPreviewService::shared().setBroker(nullptr);
    // The exact wording belongs to the channel, so the test only rules out the marker for a state
    // that is no failure, the text for a blank workspace and an empty reason.
    const std::string reason = unavailableText(fetch()).toStdString();
    EXPECT_NE(reason, "<not unavailable>");
    EXPECT_NE(reason, "Final Cut workspace is not ready.") << "a workspace was given";
    EXPECT_FALSE(reason.empty());
}

TEST_F(FCPAssetThumbnailPreviewTest, RowAsksOnlyAfterThePointerRestsAndDropsLateResults)
{
    // Held calls stay unanswered until answer() is called, which lets the test leave the row while
    // its request is still under way.
    broker->hold(QStringLiteral("assetThumbnail"));
    FCPAssetRow row(item(), QStringLiteral(" /ws "), {});
    row.setHovering(true);
    advance(150ms);
    row.setHovering(false);
    // 150 + 100 ms is more than the 200 ms that is enough further down. A delay not cancelled when
    // the pointer left would have run out by now and asked the broker.
    advance(100ms);
    EXPECT_TRUE(broker->calls(QStringLiteral("assetThumbnail")).isEmpty()) << "a sweeping pointer asks nothing";

    row.setHovering(true);
    advance(200ms);
    ASSERT_TRUE(settle([&] { return broker->calls(QStringLiteral("assetThumbnail")).size() == 1; }));
    EXPECT_TRUE(row.isPreviewPresented());
    EXPECT_TRUE(std::holds_alternative<Preview::Loading>(row.previewState()));
    row.setHovering(false);
    EXPECT_FALSE(row.isPreviewPresented());
    // The answer arrives after the pointer has left. The row is back to Idle by then and must not
    // turn to Ready or open its popover again.
    broker->answer(0, thumbnail(png(Qt::green), QStringLiteral("k9")));
    drain();
    EXPECT_TRUE(std::holds_alternative<Preview::Idle>(row.previewState())) << "the late result is dropped";
    EXPECT_FALSE(row.isPreviewPresented());

    // A workspace of spaces counts as none: the row reports the failure itself, and the broker's
    // call count stays at 1.
    FCPAssetRow unbound(item(), QStringLiteral("   "), {});
    unbound.setHovering(true);
    advance(200ms);
    EXPECT_EQ(unavailableText(unbound.previewState()), QStringLiteral("Final Cut workspace is not ready."));
    EXPECT_EQ(broker->calls(QStringLiteral("assetThumbnail")).size(), 1);
}

TEST_F(FCPAssetThumbnailPreviewTest, ThePreviewStandsBesideTheRowOnTheScreenEvenInAPanelDockedAtItsRightEdge)
{
    // No answer is ever given here, so the popover is placed while its preview is still loading.
    broker->hold(QStringLiteral("assetThumbnail"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // QRect::right() is left + width - 1, hence the + 1. On a screen with columns 0 to 799 the
    // second row starts at 800 - 300 = 500 and ends at 799, leaving no room on its trailing side.
    const struct {
        const char *name;
        int rowLeft;
        bool trailing;
    } cases[] = {{"room on the trailing side", screen.left() + 20, true},
                 {"docked at the right edge", screen.right() + 1 - 300, false}};
    for (const auto &place : cases) {
        SCOPED_TRACE(place.name);
        QWidget window;
        window.setGeometry(place.rowLeft, screen.top() + 40, 300, 30);
        // Declared after the window, so the row is destroyed first and takes itself off its
        // parent. In the other order the window would delete an object that lives on the stack.
        FCPAssetRow row(item(), QStringLiteral("/ws"), {}, &window);
        row.setGeometry(0, 0, 300, 30);
        window.show();
        row.setHovering(true);
        advance(200ms);
        auto *popover = row.findChild<FCPAssetThumbnailPreviewPopover *>();
        ASSERT_NE(popover, nullptr);
        ASSERT_TRUE(popover->isVisible());
        const QRect drawn = popover->frameGeometry();
        // The popover keeps 4 pixels from the row on either side. A row covering columns 20 to 319
        // puts its left edge at 319 + 1 + 4 = 324; one starting at 500 makes it end just before
        // 496.
        const QRect rowOnScreen(row.mapToGlobal(QPoint(0, 0)), row.size());
        EXPECT_TRUE(screen.contains(drawn)) << "on the screen";
        if (place.trailing)
            EXPECT_EQ(drawn.left(), rowOnScreen.right() + 1 + 4);
        else
            EXPECT_EQ(drawn.right() + 1, rowOnScreen.left() - 4);
        EXPECT_EQ(drawn.top(), rowOnScreen.top());
        row.setHovering(false);
    }
}

} // namespace

namespace {

TEST(FCPAssetThumbnailPreviewPopoverTest, LoadingShowsASmallIndicatorThenItsWords)
{
    // The popover is given a pointer to this state, so the state is declared first and outlives
    // it.
    const FCPAssetThumbnailPreviewState loading = Preview::Loading{};
    FCPAssetThumbnailPreviewPopover popover(QStringLiteral("Clip 1.mov"), &loading);
    popover.resize(popover.sizeHint());
    QImage drawn(popover.size(), QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::black);
    popover.render(&drawn);
    EXPECT_TRUE(saveGrab(&popover, QStringLiteral("asset-preview-loading")));
    // Whether anything is drawn between two columns of the 138-high frame.
    const int top = popover.height() - 10 - 138;
    // The right bound is exclusive. Lightness runs from 0 to 255 and anything over 60 counts as
    // ink, so the popover's background has to stay darker than that.
    const auto inkIn = [&](int left, int right) {
        for (int y = top; y < top + 138; ++y)
            for (int x = left; x < right; ++x)
                if (drawn.pixelColor(x, y).lightness() > 60)
                    return true;
        return false;
    };
    // The indicator covers columns 10 to 21 and the words start at 10 + 12 + 8 = 30. The check
    // between them looks at columns 23 to 29.
    EXPECT_TRUE(inkIn(10, 22)) << "the indicator, 12 wide at the leading edge";
    EXPECT_FALSE(inkIn(23, 30)) << "8 apart from the words";
    EXPECT_TRUE(inkIn(30, 130)) << "Loading preview";
}

TEST(FCPAssetThumbnailPreviewPopoverTest, NoPreviewIsCentredInItsFrameAndWhyKeepsToThreeLines)
{
    const struct {
        const char *name;
        QString text;
    } cases[] = {{"a short reason", QStringLiteral("Final Cut workspace is not ready.")},
                 {"a long reason", QStringLiteral("The background agent could not read the clip's media: ").repeated(6)}};
    for (const auto &reason : cases) {
        SCOPED_TRACE(reason.name);
        const FCPAssetThumbnailPreviewState unavailable = Preview::Unavailable{reason.text};
        FCPAssetThumbnailPreviewPopover popover(QStringLiteral("Clip 1.mov"), &unavailable);
        popover.resize(popover.sizeHint());
        QImage drawn(popover.size(), QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::black);
        popover.render(&drawn);
        // The rows of the 138-high frame that carry ink.
        const int top = popover.height() - 10 - 138;
        int first = -1;
        int last = -1;
        for (int y = top; y < top + 138; ++y)
            for (int x = 10; x < 230; ++x)
                if (drawn.pixelColor(x, y).lightness() > 60) {
                    // The first row with ink is kept and the last moves down with each further
                    // one. The break leaves just the column loop, as one pixel is enough to count
                    // a row.
                    first = first < 0 ? y : first;
                    last = y;
                    break;
                }
        // Without any ink both values would still be -1 and the distances below would mean
        // nothing.
        ASSERT_GE(first, 0);
        // Compares the empty rows above and below. Ink from row 30 to row 107 of the frame leaves
        // 30 above and 138 - 1 - 107 = 30 below.
        EXPECT_NEAR(first - top, top + 138 - 1 - last, 6) << "as much room above as below";
        const int lineHeight = QFontMetrics(panelFont(10, QFont::Medium)).lineSpacing();
        // The limit is 56 plus three line heights of the reason's font. At a line spacing of 12
        // that is 56 + 36 = 92 rows, so a fourth line would exceed it.
        EXPECT_LE(last - first, 26 + 7 + 16 + 7 + 3 * lineHeight) << "three lines of reason at most";
    }
}

} // namespace
