/*
 * Checks two things drawn over the editor page: a probe that names the region around a column
 * seam, paints it and logs the pointer there, and the playhead handle with its shadows. The probe
 * tests set a geometry first and then read regions, pixels or the log lines that mouse events
 * leave behind. The handle tests sample pixels, first from the handle drawn alone and then from a
 * window holding the real overlay. The log and the magnetic timeline setting are shared beyond one
 * test, so tests clear the log before using it and put the setting back.
 */
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/editor-page/ColumnSeamProbeOverlay.h"
#include "Quorvel/editor/ui/editor-page/EditorPlayheadOverlay.h"
#include "Quorvel/editor/ui/editor-page/PlayheadHandle.h"
#include "Quorvel/editor/ui/timeline/TimelineHost.h"
#include "shared/config/UserSettings.h"
#include "shared/process/LoggingService.h"
#include "tests/testkit/ClearedLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include <array>
#include <optional>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

// Returns the probe's log lines in file order, each cut to start at its tag, so that tests can
// compare exact text whatever prefix stands before it. The logging service is drained first, so
// that lines still on their way are in the file when it is read. A log that cannot be opened gives
// an empty list.
QStringList probeLines()
{
    LoggingService::drain();
    QFile file(LoggingService::logFilePath());
    QStringList lines;
    if (file.open(QIODevice::ReadOnly))
        for (const QString &line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n')))
            if (line.contains(QStringLiteral("[ColumnProbe]")))
                lines.append(line.mid(line.indexOf(QStringLiteral("[ColumnProbe]"))));
    return lines;
}

TEST(ColumnSeamProbeOverlay, RegionsAroundTheSeam)
{
    ColumnSeamProbeOverlay probe;
    // The values are total width, total height, left panel width, canvas width and probe width.
    // The seam lies at the left panel's width, 750, and a band of 96 on each side runs from 654 to
    // 750 and from 750 to 846.
    probe.updateGeometry({1000, 400, 750, 300, 96});
    struct Case {
        const char *name;
        double x;
        const char *region;
    };
    // The outer ends 654 and 846 still belong to their bands, and the seam itself belongs to the
    // canvas side.
    for (const Case &c : {Case{"left of the layout", -1, "outside"}, Case{"left interior", 100, "leftInterior"},
                          Case{"band start", 654, "leftTrailingProbe"}, Case{"just left of the seam", 749.9, "leftTrailingProbe"},
                          Case{"on the seam", 750, "canvasLeadingProbe"}, Case{"band end", 846, "canvasLeadingProbe"},
                          Case{"canvas interior", 900, "canvasInterior"}, Case{"right of the layout", 1000.5, "outside"}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe.region(c.x), QString::fromLatin1(c.region));
    }
    // The band would start at 80 - 96 = -16, so it takes up the whole left panel from x = 0.
    probe.updateGeometry({1000, 400, 80, 300, 96});
    EXPECT_EQ(probe.region(0), QStringLiteral("leftTrailingProbe")) << "no left interior with a narrow left panel";
}

// Over black the bands and the seam line show the platform's named red, blue and yellow at their
// opacities, each at its place beside the seam.
TEST(ColumnSeamProbeOverlay, DrawsTheNamedColoursBesideTheSeam)
{
    ColumnSeamProbeOverlay probe;
    probe.resize(1000, 40);
    probe.updateGeometry({1000, 40, 750, 300, 96});
    QImage image(probe.size(), QImage::Format_RGB32);
    image.fill(Qt::black);
    probe.render(&image);
    // Over black a blended colour is just the colour times its opacity: red 255 at 0.14 gives
    // 35.7, rounded to 36.
    const auto over = [](QColor colour, double opacity) {
        return QColor(qRound(colour.red() * opacity), qRound(colour.green() * opacity), qRound(colour.blue() * opacity));
    };
    struct Case {
        const char *where;
        int x;
        QColor expected;
    };
    // The line covers with 0.85 and lets 0.15 of the red band through. Its red channel is 216.75 +
    // 5.36, rounded to 222, and its green 181.9 + 1.45, rounded to 183.
    const Case cases[] = {
        {"left of the left band", 600, QColor(Qt::black)},
        {"red band", 700, over(QColor(255, 69, 58), 0.14)},
        // The line lies over the last point of the red band.
        {"seam line", 749,
         QColor(qRound(255 * 0.85 + 255 * 0.14 * 0.15), qRound(214 * 0.85 + 69 * 0.14 * 0.15), qRound(10 * 0.85 + 58 * 0.14 * 0.15))},
        {"blue band", 800, over(QColor(10, 132, 255), 0.14)},
        {"past the blue band", 900, QColor(Qt::black)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const QColor seen = image.pixelColor(c.x, 20);
        // Two levels of slack per channel allow for rounding while blending.
        EXPECT_NEAR(seen.red(), c.expected.red(), 2);
        EXPECT_NEAR(seen.green(), c.expected.green(), 2);
        EXPECT_NEAR(seen.blue(), c.expected.blue(), 2);
    }
}

TEST(ColumnSeamProbeOverlay, LogsGeometryMovesAndClicksAndNeverTakesTheClick)
{
    // The counts below cover the whole log, so lines from earlier tests have to go first.
    quorvel::testing::clearApplicationLog();
    QWidget window;
    window.resize(1000, 400);
    auto *beneath = new QPushButton(QStringLiteral("beneath"), &window);
    beneath->setGeometry(0, 0, 1000, 400);
    int clicks = 0;
    QObject::connect(beneath, &QPushButton::clicked, [&] { ++clicks; });
    // Siblings stack in the order they are created, so the probe lies over the button and would be
    // the one to swallow a click.
    auto *probe = new ColumnSeamProbeOverlay(&window);
    probe->setGeometry(0, 0, 1000, 400);
    probe->updateGeometry({1000, 400, 750, 300, 96});
    // No second probe-update line may follow, yet the finer values are kept: later distances are
    // measured from 750.3, not from 750.
    probe->updateGeometry({1000.2, 400.4, 750.3, 300, 96}); // the same in whole points
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Checked before any event is sent, since the lines expected below depend on the probe
    // watching.
    ASSERT_TRUE(probe->isWatching());

    // The mouse events are sent to the button, so the lines they produce show that the probe sees
    // events not addressed to it.
    QTest::mouseMove(beneath, QPoint(100, 50));
    QTest::mouseMove(beneath, QPoint(120, 50)); // the same region: no line
    QTest::mouseMove(beneath, QPoint(760, 50));
    QTest::mouseClick(beneath, Qt::LeftButton, Qt::NoModifier, QPoint(760, 50));
    EXPECT_EQ(clicks, 1) << "the click reaches the view beneath";
    // A double click through the window, as the window system delivers it: two presses.
    QTest::mouseDClick(window.windowHandle(), Qt::LeftButton, Qt::NoModifier, QPoint(770, 50));

    const QStringList lines = probeLines();
    // Stops the test here if lines are missing, before lines[0] is read.
    ASSERT_GE(lines.size(), 4) << lines.join(QLatin1Char('\n')).toStdString();
    // The overflow is what both columns take beyond the total: 750 + 300 - 1000 = 50. With the
    // finer geometry it becomes 750.3 + 300 - 1000.2 = 50.1, as the click line shows.
    EXPECT_EQ(lines[0], QStringLiteral("[ColumnProbe] probe-update totalWidth=1000.0 totalHeight=400.0 leftPanelWidth=750.0 "
                                       "canvasWidth=300.0 overflow=50.0 seamProbeWidth=96.0"));
    EXPECT_EQ(lines.filter(QStringLiteral("probe-update")).size(), 1);
    // 100 - 750.3 = -650.3: positions left of the seam are negative.
    EXPECT_EQ(lines.filter(QStringLiteral("[ColumnProbe] move region=leftInterior x=100.0 deltaFromSeam=-650.3")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("[ColumnProbe] move region=canvasLeadingProbe x=760.0 deltaFromSeam=9.7")).size(), 1);
    // Three moves give two lines, because only a change of region is logged.
    EXPECT_EQ(lines.filter(QStringLiteral("[ColumnProbe] move ")).size(), 2);
    EXPECT_EQ(lines.filter(QStringLiteral("[ColumnProbe] click type=leftMouseDown region=canvasLeadingProbe x=760.0 "
                                          "deltaFromSeam=9.7 leftPanelWidth=750.3 canvasWidth=300.0 totalWidth=1000.2 "
                                          "overflow=50.1"))
                  .size(),
              1);
    // The double click has its own x, 770, so its two presses are not mixed up with the single
    // click at 760.
    EXPECT_EQ(lines.filter(QStringLiteral("[ColumnProbe] click type=leftMouseDown region=canvasLeadingProbe x=770.0 ")).size(), 2)
        << lines.join(QLatin1Char('\n')).toStdString();
    // Watching ends with the window's visibility, without the probe being destroyed.
    window.hide();
    EXPECT_FALSE(probe->isWatching());
}

// Only moves and presses over the probe's own window count; a click leaves the region the next
// move compares against as it was, a right press still reaches the view beneath (for its menu),
// and coming back after the window was left logs the first move again.
TEST(ColumnSeamProbeOverlay, ClicksOtherWindowsAndReturnsLogAsTheyShould)
{
    quorvel::testing::clearApplicationLog();
    QWidget window;
    window.resize(1000, 400);
    // The view beneath counts the right presses it is handed, as it would to open its menu.
    struct Beneath : QWidget {
        using QWidget::QWidget;
        int rightPresses = 0;
        void mousePressEvent(QMouseEvent *event) override { rightPresses += event->button() == Qt::RightButton; }
    };
    auto *beneath = new Beneath(&window);
    beneath->setGeometry(0, 0, 1000, 400);
    auto *probe = new ColumnSeamProbeOverlay(&window);
    probe->setGeometry(0, 0, 1000, 400);
    probe->updateGeometry({1000, 400, 750, 300, 96});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // As wide as the probe's window, so the positions used on it would fall into named regions if
    // the probe did not tell the windows apart.
    QWidget other;
    other.resize(1000, 400);
    other.move(0, 500);
    other.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
    // Lines already logged, such as the one for the geometry, are skipped by counting from here.
    const qsizetype start = probeLines().size();
    const auto linesSinceStart = [&] { return probeLines().mid(start); };

    QTest::mouseMove(&other, QPoint(100, 50));
    QTest::mouseClick(&other, Qt::LeftButton, Qt::NoModifier, QPoint(760, 50));
    EXPECT_TRUE(linesSinceStart().isEmpty()) << "another window of the application writes nothing";

    QTest::mouseMove(beneath, QPoint(100, 50));
    // This click and the middle one land in regions other than the last move's. If a click stored
    // its region, the move to 130 would look like a change and add a line.
    QTest::mouseClick(beneath, Qt::RightButton, Qt::NoModifier, QPoint(950, 50));
    EXPECT_EQ(beneath->rightPresses, 1) << "the right press still reaches the view beneath";
    QTest::mouseClick(beneath, Qt::MiddleButton, Qt::NoModifier, QPoint(700, 50));
    QTest::mouseMove(beneath, QPoint(130, 50)); // still the left interior: the clicks changed nothing
    window.hide();
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseMove(beneath, QPoint(140, 50)); // the region was forgotten when the window was left

    // Comparing the whole list checks the order and rules out extra lines. The distances follow
    // from the seam at 750: 950 gives 200, 700 gives -50 and 140 gives -610.
    EXPECT_EQ(linesSinceStart(),
              (QStringList{
                  QStringLiteral("[ColumnProbe] move region=leftInterior x=100.0 deltaFromSeam=-650.0"),
                  QStringLiteral("[ColumnProbe] click type=rightMouseDown region=canvasInterior x=950.0 deltaFromSeam=200.0 "
                                 "leftPanelWidth=750.0 canvasWidth=300.0 totalWidth=1000.0 overflow=50.0"),
                  QStringLiteral("[ColumnProbe] click type=otherMouseDown region=leftTrailingProbe x=700.0 deltaFromSeam=-50.0 "
                                 "leftPanelWidth=750.0 canvasWidth=300.0 totalWidth=1000.0 overflow=50.0"),
                  QStringLiteral("[ColumnProbe] move region=leftInterior x=140.0 deltaFromSeam=-610.0"),
              }));
}

TEST(PlayheadHandle, PointerTipTouchesTheBottomAndTheBarCoversItsBase)
{
    QImage image(24, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        PlayheadHandle{QColor(0, 200, 0)}.draw(painter, QRectF(0, 0, 24, 20));
    }
    // A transparent pixel or a black shadow has no strong green, so neither can pass for the
    // handle.
    const auto green = [&](int x, int y) { return qGreen(image.pixel(x, y)) > 150 && qRed(image.pixel(x, y)) < 80; };
    EXPECT_TRUE(green(12, 18)) << "the pointer reaches down to the box's bottom";
    EXPECT_TRUE(green(2, 10)) << "the bar spans the width";
    EXPECT_FALSE(green(2, 3)) << "the bar starts 6 points down";
    // The bar ends at y = 14 and the pointer's bounds start at x = 6, so this pixel is below the
    // one and left of the other.
    EXPECT_FALSE(green(2, 17)) << "nothing beside the pointer's tip";
    EXPECT_EQ(PlayheadHandle::barRect(), QRectF(0, 6, 24, 8));
    // The pointer begins at y = 8, inside the bar that reaches to 14, so its base is hidden; it
    // ends at 20, the bottom of the box.
    EXPECT_EQ(PlayheadHandle::pointerPath().boundingRect(), QRectF(6, 8, 12, 12));
}

// Each part casts a soft black shadow one point down that spreads past the part's edges, the same
// grey whatever the handle's colour.
TEST(PlayheadHandle, PartsCastASoftBlackShadowWhateverTheColour)
{
    struct Probe {
        const char *where;
        QPoint pixel;
        // The grey must lie between the two bounds: dark enough to show a shadow, light enough for
        // it to be soft.
        int atMost;
        int atLeast;
    };
    // The box stands at (8, 8) on white: its bar spans y 14 to 22 and x 8 to 32.
    const Probe probes[] = {
        {"beside the bar, past the box's left edge", {7, 18}, 250, 180},
        {"beside the bar, past the box's right edge", {32, 18}, 250, 180},
        {"just under the bar, clear of the pointer", {9, 22}, 235, 120},
        {"far from the handle", {1, 1}, 255, 255},
    };
    // Filled by the first colour; each later colour must then match it pixel for pixel.
    std::optional<std::array<QRgb, std::size(probes)>> firstColours;
    for (const QColor &colour : {QColor::fromRgbF(0.93, 0.71, 0.26), QColor::fromRgbF(0.98, 0.95, 0.60), QColor(0, 0, 255)}) {
        QImage image(40, 36, QImage::Format_ARGB32);
        image.fill(Qt::white);
        {
            QPainter painter(&image);
            PlayheadHandle{colour}.draw(painter, QRectF(8, 8, 24, 20));
        }
        std::array<QRgb, std::size(probes)> seen{};
        for (size_t i = 0; i < std::size(probes); ++i) {
            const QRgb pixel = image.pixel(probes[i].pixel);
            seen[i] = pixel;
            EXPECT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
                << probes[i].where << ": a neutral grey, not the handle's colour, " << colour.name().toStdString();
            EXPECT_LE(qRed(pixel), probes[i].atMost) << probes[i].where;
            EXPECT_GE(qRed(pixel), probes[i].atLeast) << probes[i].where;
        }
        if (firstColours)
            EXPECT_EQ(seen, *firstColours) << "the shadow keeps its grey with " << colour.name().toStdString();
        else
            firstColours = seen;
    }
}

// On the page the handle's shadows show whole: past the sides of its box beside the bar, as the
// handle draws them on its own, while the ground further out stays untouched.
TEST(PlayheadHandle, OverTheLanesItsShadowIsNotCutAtTheBoxsEdges)
{
    // Read before it is changed, so that the last line can restore it for later tests.
    const bool magnetic = FeatureFlags::UserSettings::magneticTimelineEnabled();
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(false);
    // Store and host are declared before the window, so they are destroyed after it and after the
    // overlay that the window owns.
    EditorStore store;
    TimelineHost host(store);
    QWidget window;
    window.setAttribute(Qt::WA_StyledBackground);
    window.setStyleSheet(QStringLiteral("background: white"));
    window.resize(600, 200);
    auto *overlay = new EditorPlayheadOverlay(store, host, &window);
    overlay->setGeometry(0, 50, 600, 150);
    store.setPlayhead(2);
    window.show();
    QCoreApplication::processEvents();
    const QImage image = window.grab().toImage();
    // handleRect is in the overlay's coordinates and the grabbed image in the window's, so the
    // overlay's offset of 50 down is added.
    const QRect box = overlay->handleRect().toAlignedRect().translated(overlay->pos());
    // The bar spans 6 to 14 within the box, so its middle is 10 rows below the top.
    const int barRow = box.top() + int(PlayheadHandle::barRect().center().y());
    struct Probe {
        const char *where;
        QPoint pixel;
        bool shaded;
    };
    // QRect::right() is the last column inside the box, so adding 1 gives the first one outside,
    // matching left() - 1 on the other side.
    const Probe probes[] = {
        {"beside the bar, past the box's left edge", {box.left() - 1, barRow}, true},
        {"beside the bar, past the box's right edge", {box.right() + 1, barRow}, true},
        {"well clear of the handle", {box.left() - 20, barRow}, false},
    };
    for (const Probe &probe : probes) {
        SCOPED_TRACE(probe.where);
        const QRgb pixel = image.pixel(probe.pixel);
        EXPECT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel)) << QColor(pixel).name().toStdString();
        // A shaded pixel must be at least 4 levels below white, while the far one must be pure
        // white.
        if (probe.shaded)
            EXPECT_LT(qRed(pixel), 252);
        else
            EXPECT_EQ(qRed(pixel), 255);
    }
    // The checks above are EXPECTs, which carry on after a failure, so this line is reached even
    // when one of them fails.
    FeatureFlags::UserSettings::setMagneticTimelineEnabled(magnetic);
}

} // namespace
} // namespace quorvel
