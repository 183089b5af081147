#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/assets-panel/AssetPickerModalView.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "Quorvel/editor/ui/segment-inspector/sections/AssetPickerPanelCoordinator.h"
#include "Quorvel/editor/ui/segment-inspector/controls/ClippingBar.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorLinkText.h"
#include "Quorvel/editor/ui/segment-inspector/sections/MediaSection.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "shared/ui-kit/SystemColors.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFontInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

#include <cmath>
#include <limits>

namespace quorvel::testing {
namespace {

// A 10 s asset with one clip using 2 s to 6 s of it alone on its track (so the store has room to
// keep what the inspector commits), and a video clip that links no asset.
class MediaSectionTest : public SectionStoreFixture {
protected:
    void extendProject(Project &project) override
    {
        longShot = mediaAsset(project, AssetModelType::video, QStringLiteral("long.mp4"), 10);
        project.draft.timeline.assets.append(longShot);
        SegmentModel fields = clipOf(AssetModelType::video, QStringLiteral("Long"), 0, 4, longShot.assetKey);
        fields.sourceStart = 2;
        fields.sourceEnd = 6;
        const SegmentModel windowed = SegmentModel::make(fields);
        windowedID = windowed.id;
        const SegmentModel loose = clipOf(AssetModelType::video, QStringLiteral("Loose"), 0, 3);
        looseID = loose.id;
        project.draft.timeline.tracks.append(
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Long"), 6, std::nullopt, {windowed}));
        project.draft.timeline.tracks.append(
            TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Loose"), 7, std::nullopt, {loose}));
        // A camera file's name as cameras and graders write it: long, with no spaces to wrap at.
        const AssetModel graded = mediaAsset(
            project, AssetModelType::video,
            QStringLiteral("Interview_CamA_Take07_Graded_Rec709_3840x2160_ProRes422HQ_FINAL_v3.mov"), 8);
        project.draft.timeline.assets.append(graded);
        const SegmentModel gradedClip = clipOf(AssetModelType::video, QStringLiteral("Graded"), 0, 4, graded.assetKey);
        gradedID = gradedClip.id;
        project.draft.timeline.tracks.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::video,
                                                                 QStringLiteral("Graded"), 8, std::nullopt, {gradedClip}));
    }

    static MediaSection &media(SegmentInspectorView &view)
    {
        auto *section = view.findChild<MediaSection *>();
        EXPECT_NE(section, nullptr);
        return *section;
    }

    AssetModel longShot;
    QUuid windowedID;
    QUuid looseID;
    QUuid gradedID;
};

TEST(ClipRangeRulesTest, CommitsAndRangesKeepTheWindowUsable)
{
    struct Case {
        const char *name;
        double clipStart, clipEnd, speed;
        double wantStart, wantEnd, wantSpeed, wantDuration;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"speed 2 window", 2, 6, 2, 2, 6, 2, 2},
        {"clip out before clip in", 2, 1, 1, 2, 2.01, 1, 0.01},
        {"clip in at the asset's end", 10, 6, 1, 10, 10.01, 1, 0.01},
        {"negative clip in and slow speed", -3, 1, 0, 0, 1, 0.01, 100},
        {"not a number everywhere", nan, nan, nan, 0, 0.01, 0.01, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ClipRangeRules::Timing timing = ClipRangeRules::committed(c.clipStart, c.clipEnd, c.speed);
        EXPECT_DOUBLE_EQ(timing.clipStart, c.wantStart);
        EXPECT_NEAR(timing.clipEnd, c.wantEnd, 1e-9);
        EXPECT_DOUBLE_EQ(timing.speed, c.wantSpeed);
        EXPECT_NEAR(timing.durationSeconds, c.wantDuration, 1e-9);
    }
    EXPECT_EQ(ClipRangeRules::fieldRange(10, 2, 6), std::make_pair(0.0, 10.0));
    EXPECT_EQ(ClipRangeRules::fieldRange(10, 2, 12), std::make_pair(0.0, 12.0));
    EXPECT_EQ(ClipRangeRules::fieldRange(0, 2, 6), std::make_pair(0.0, 3600.0));
    EXPECT_EQ(ClipRangeRules::fieldRange(nan, 2, 6), std::make_pair(0.0, 3600.0));
    EXPECT_DOUBLE_EQ(ClipRangeRules::barUpperBound(0, 2, 6), 6);
    EXPECT_DOUBLE_EQ(ClipRangeRules::barUpperBound(10, 2, 6), 10);
    EXPECT_EQ(ClipRangeRules::summaryText(2, 6, 10), QStringLiteral("Duration: 4.00s out of 10.00s (40.0%)"));
    EXPECT_EQ(ClipRangeRules::summaryText(2, 6, 0), QStringLiteral("Duration: 4.00s"));
    EXPECT_EQ(ClipRangeRules::summaryText(0, 30, 10), QStringLiteral("Duration: 30.00s out of 10.00s (100.0%)"));
    EXPECT_DOUBLE_EQ(ClipRangeRules::committedVolume(-0.5), 0);
    EXPECT_DOUBLE_EQ(ClipRangeRules::committedVolume(nan), 0);
    EXPECT_DOUBLE_EQ(ClipRangeRules::committedVolume(1.5), 1.5);
}

TEST(ClippingBarGeometryTest, ShortWindowsAreDotsThatStayOnTheTrack)
{
    struct Case {
        const char *name;
        double asset, start, length, width;
        QRectF want;
    };
    const Case cases[] = {
        {"2 s to 6 s of 10 s", 10, 2, 4, 300, QRectF(60, 0, 120, 12)},
        {"0.05 s in 600 s", 600, 100, 0.05, 300, QRectF(50, 0, 12, 12)},
        {"0.05 s at the far right", 600, 599.95, 0.05, 300, QRectF(288, 0, 12, 12)},
        {"clip longer than the asset", 5, 0, 8, 200, QRectF(0, 0, 200, 12)},
        {"negative start", 10, -4, 2, 100, QRectF(0, 0, 20, 12)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ClippingBar::windowRect(c.asset, c.start, c.length, 2, c.width, 12), c.want);
    }
}

TEST_F(MediaSectionTest, RowsShowTheLinkedAssetTrackTimingAndTheBarWindowDrawnAtTheClipRange)
{
    auto view = open(stored(windowedID));
    MediaSection &section = media(*view);
    EXPECT_TRUE(section.notLinkedLabel()->isHidden());
    EXPECT_EQ(section.assetNameButton()->text(), QStringLiteral("long.mp4"));
    // Beside it the circling arrows that swap the asset, in the secondary colour.
    EXPECT_EQ(section.swapButton()->text(), symbolGlyph(QStringLiteral("arrow.triangle.2.circlepath")));
    EXPECT_LT(section.swapButton()->palette().color(QPalette::ButtonText).alphaF(), 0.8);
    EXPECT_EQ(section.trackLabel()->text(), QStringLiteral("Long"));
    EXPECT_EQ(section.timelineLabel()->text(), QStringLiteral("Start 0.00s • Duration 4.00s"));
    EXPECT_EQ(section.summaryLabel()->text(), QStringLiteral("Duration: 4.00s out of 10.00s (40.0%)"));

    // The window is drawn from 20 % to 60 % of the bar: its pixels are the accent colour there
    // and the dim track outside.
    ClippingBar *bar = section.clippingBar();
    const QImage grab = view->grab().toImage();
    const QImage strip = regionOf(grab, *view, *bar);
    const int y = strip.height() / 2;
    const QColor accent = SystemColors::accent();
    auto isWindow = [&](double fraction) {
        const QColor c = strip.pixelColor(int(fraction * (strip.width() - 1)), y);
        return c.hsvSaturation() > 80 && std::abs(c.hsvHue() - accent.hsvHue()) < 20;
    };
    for (double fraction : {0.22, 0.4, 0.58})
        EXPECT_TRUE(isWindow(fraction)) << fraction;
    for (double fraction : {0.05, 0.17, 0.63, 0.9})
        EXPECT_FALSE(isWindow(fraction)) << fraction;

    // Each clip point's field and its unit "s" (the system font, 11 semibold, in the secondary
    // colour) end a stack 76 wide at its trailing edge; the field's plate, its 56-wide text area
    // with 4 on either side, lies inside the stack.
    for (NumericMiniField *field : {section.clipInField(), section.clipOutField()}) {
        QWidget *stack = field->parentWidget();
        const auto units = stack->findChildren<QLabel *>();
        ASSERT_EQ(units.size(), 1);
        const QLabel *unit = units.first();
        EXPECT_EQ(unit->text(), QStringLiteral("s"));
        EXPECT_EQ(stack->width(), 76);
        EXPECT_EQ(field->width(), NumericMiniField::plateWidth);
        EXPECT_GT(field->geometry().left(), 0) << "the whole plate lies inside the stack";
        EXPECT_EQ(unit->geometry().left() - field->geometry().right() - 1, 2);
        EXPECT_LE(stack->width() - unit->geometry().right() - 1, 1) << "at the trailing edge";
        EXPECT_FALSE(QFontInfo(unit->font()).fixedPitch()) << "the system font, not a monospaced one";
        EXPECT_EQ(unit->font().pixelSize(), 11);
        EXPECT_EQ(unit->font().weight(), QFont::DemiBold);
        EXPECT_EQ(unit->palette().color(QPalette::WindowText).alpha(), SystemColors::secondaryText().alpha());
    }

    // An asset path of blanks shows "Not linked" and no buttons.
    auto loose = open(stored(looseID));
    MediaSection &unlinked = media(*loose);
    EXPECT_FALSE(unlinked.notLinkedLabel()->isHidden());
    EXPECT_EQ(unlinked.notLinkedLabel()->text(), QStringLiteral("Not linked"));
    EXPECT_FALSE(unlinked.assetNameButton()->isVisible());
}

// The asset row is the label "Asset" with the name beside it and the swap icon 6 after the name;
// a name too long for the pane shows on two lines ending in "…" with the icon still in the pane.
// Under the pointer the name turns the accent colour and is underlined, and a click previews it.
TEST_F(MediaSectionTest, TheAssetNameSitsBesideItsLabelOnAtMostTwoLinesAndLightsUnderThePointer)
{
    struct Case {
        const char *name;
        QUuid clip;
        QString shownEnd;
        int lines;
        QString file;
    };
    const Case cases[] = {
        {"a short name", windowedID, QStringLiteral("long.mp4"), 1, QStringLiteral("long.mp4")},
        {"a long camera file name", gradedID, QStringLiteral("…"), 2,
         QStringLiteral("Interview_CamA_Take07_Graded_Rec709_3840x2160_ProRes422HQ_FINAL_v3.mov")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = open(stored(c.clip));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        MediaSection &section = media(*view);
        InspectorLinkText *name = section.assetNameButton();
        QToolButton *swap = section.swapButton();
        QLabel *label = nullptr;
        for (QLabel *candidate : section.findChildren<QLabel *>())
            if (candidate->text() == QStringLiteral("Asset"))
                label = candidate;
        ASSERT_NE(label, nullptr);
        const QRect labelRect(label->mapTo(view.get(), QPoint(0, 0)), label->size());
        const QRect nameRect(name->mapTo(view.get(), QPoint(0, 0)), name->size());
        const QRect swapRect(swap->mapTo(view.get(), QPoint(0, 0)), swap->size());
        EXPECT_EQ(nameRect.left(), labelRect.left() + 88 + 12) << "beside the 88-wide label, 12 after it";
        EXPECT_LT(std::abs(nameRect.center().y() - labelRect.center().y()), 3) << "on the label's line";
        EXPECT_EQ(swapRect.left(), nameRect.right() + 1 + 6);
        EXPECT_LE(swapRect.right(), view->width() - 1) << "the swap icon stays in the pane";
        EXPECT_EQ(name->text().split(QLatin1Char('\n')).size(), c.lines) << name->text().toStdString();
        EXPECT_TRUE(name->text().endsWith(c.shownEnd)) << name->text().toStdString();
        EXPECT_GE(name->height(), QFontMetrics(name->font()).height() * c.lines) << "every shown line is drawn";

        // At rest in the primary colour; under the pointer in the accent colour, underlined; at
        // rest again when the pointer leaves and when the row hides under it.
        // The most saturated pixel of the name's text.
        const auto inkOfName = [&] {
            const QImage text = regionOf(view->grab().toImage(), *view, *name);
            QColor ink;
            for (int y = 0; y < text.height(); ++y)
                for (int x = 0; x < text.width(); ++x)
                    if (text.pixelColor(x, y).hsvSaturation() > ink.hsvSaturation())
                        ink = text.pixelColor(x, y);
            return ink;
        };
        const QColor accent = SystemColors::accent();
        const auto isAccent = [&](const QColor &ink) {
            return ink.hsvSaturation() > 80 && std::abs(ink.hsvHue() - accent.hsvHue()) < 20;
        };
        EXPECT_FALSE(isAccent(inkOfName()));
        QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), name->mapToGlobal(QPointF(4, 4)));
        QCoreApplication::sendEvent(name, &enter);
        EXPECT_TRUE(isAccent(inkOfName()));
        EXPECT_TRUE(name->font().underline());
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(name, &leave);
        EXPECT_FALSE(isAccent(inkOfName()));
        EXPECT_FALSE(name->font().underline());
        QCoreApplication::sendEvent(name, &enter);
        name->hide();
        name->show();
        EXPECT_FALSE(name->font().underline()) << "hidden under the pointer, it comes back at rest";

        // A click previews the asset in a window titled with its file name; a second click
        // reuses that window with new content at the default size.
        QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(4, name->height() / 2));
        QPointer<QWidget> preview = section.previewWindow();
        ASSERT_TRUE(preview);
        EXPECT_EQ(preview->windowTitle(), c.file);
        EXPECT_EQ(preview->size(), QSize(720, 540));
        const QPointer<QWidget> firstContent = preview->findChild<QWidget *>();
        preview->resize(300, 200);
        QTest::mouseClick(name, Qt::LeftButton, {}, QPoint(4, name->height() / 2));
        QApplication::processEvents();
        EXPECT_EQ(section.previewWindow(), preview.data()) << "one window";
        EXPECT_EQ(preview->size(), QSize(720, 540));
        EXPECT_TRUE(firstContent.isNull()) << "new content";
        delete preview.data();
    }
}

// The drag mode is a two-segment control in the clipping header: a click on "Speed" sets the
// store's mode for this clip and the segments then show what the store reports.
TEST_F(MediaSectionTest, TheDragModeSegmentsSetTheStoresModeAndFollowIt)
{
    using Mode = SegmentDragModes::DragMode;
    auto view = open(stored(windowedID));
    MediaSection &section = media(*view);
    ASSERT_NE(section.dragModePicker(), nullptr);
    EXPECT_EQ(section.dragModePicker()->width(), 132);
    QAbstractButton *clip = section.dragModeSegment(Mode::clip);
    QAbstractButton *speed = section.dragModeSegment(Mode::speed);
    ASSERT_TRUE(clip && speed);
    EXPECT_EQ(clip->text(), QStringLiteral("Clip"));
    EXPECT_EQ(speed->text(), QStringLiteral("Speed"));
    EXPECT_TRUE(clip->isChecked());
    EXPECT_LT(clip->geometry().right(), speed->geometry().left() + 1) << "side by side";

    QTest::mouseClick(speed, Qt::LeftButton);
    EXPECT_EQ(store.dragModes().dragMode(windowedID), Mode::speed);
    EXPECT_TRUE(speed->isChecked());
    EXPECT_FALSE(clip->isChecked());

    QTest::mouseClick(clip, Qt::LeftButton);
    EXPECT_EQ(store.dragModes().dragMode(windowedID), Mode::clip);
    EXPECT_TRUE(clip->isChecked());
}

TEST_F(MediaSectionTest, TheBarWindowBrightensWhileHoveredEasingOverAFifteenthOfASecond)
{
    const ScopedEffects motion(true);
    SteppedClock time;
    auto view = open(stored(windowedID));
    ClippingBar *bar = media(*view).clippingBar();
    const QColor accent = SystemColors::accent();
    // The window's pixel in the middle of the bar, over the inspector's background.
    const auto windowPixel = [&] {
        const QImage strip = regionOf(view->grab().toImage(), *view, *bar);
        return strip.pixelColor(int(0.4 * (strip.width() - 1)), strip.height() / 2);
    };
    const auto closeness = [&](const QColor &c) {
        return std::abs(c.red() - accent.red()) + std::abs(c.green() - accent.green()) + std::abs(c.blue() - accent.blue());
    };
    const int rest = closeness(windowPixel());
    pointerEnters(bar);
    EXPECT_TRUE(bar->isHovering());
    EXPECT_EQ(closeness(windowPixel()), rest) << "the brightening has not started";
    time.advance(75ms);
    const int halfway = closeness(windowPixel());
    time.advance(100ms);
    const int hovered = closeness(windowPixel());
    EXPECT_LT(hovered, rest - 10) << "0.95 of the accent is nearer the accent than 0.75";
    EXPECT_LT(halfway, rest - 3);
    EXPECT_GT(halfway, hovered + 3) << "half way through the ease";
    pointerLeaves(bar);
    time.advance(200ms);
    EXPECT_EQ(closeness(windowPixel()), rest) << "back at rest";
}

TEST_F(MediaSectionTest, TypedClipPointsAndSpeedCommitOnceAndReadBackWhatTheStoreKept)
{
    auto view = open(stored(windowedID));
    MediaSection &section = media(*view);
    // Clip out 1 with clip in 2 becomes 2.01.
    type(*view, section.clipOutField(), QStringLiteral("1"));
    EXPECT_EQ(performs(QStringLiteral("Update Segment Timing")), 1);
    EXPECT_NEAR(*stored(windowedID).sourceEnd, 2.01, 1e-9);
    EXPECT_NEAR(view->state().clipEnd, 2.01, 1e-9);
    EXPECT_EQ(section.clipOutField()->text(), QStringLiteral("2.01"));

    // Back to 2…6, then speed 2 halves the timeline length.
    type(*view, section.clipOutField(), QStringLiteral("6"));
    type(*view, section.speedRow()->field(), QStringLiteral("2"));
    EXPECT_DOUBLE_EQ(stored(windowedID).speed, 2);
    EXPECT_NEAR(view->state().durationSeconds, 2, 1e-9);
    EXPECT_EQ(section.summaryLabel()->text(), QStringLiteral("Duration: 4.00s out of 10.00s (40.0%)"));
    EXPECT_EQ(section.timelineLabel()->text(), QStringLiteral("Start 0.00s • Duration 2.00s"));

    // 25 typed into the speed box is its top, 20.
    type(*view, section.speedRow()->field(), QStringLiteral("25"));
    EXPECT_DOUBLE_EQ(view->state().playbackSpeed, 20);
    EXPECT_DOUBLE_EQ(stored(windowedID).speed, 20);

    // Without an asset the clip fields take up to 3600 s (the store then keeps an empty window
    // there: the clip has nothing past its own end).
    auto loose = open(stored(looseID));
    MediaSection &unlinked = media(*loose);
    type(*loose, unlinked.clipInField(), QStringLiteral("5000"));
    EXPECT_DOUBLE_EQ(stored(looseID).sourceStart, 3600);
    EXPECT_EQ(unlinked.summaryLabel()->text(), QStringLiteral("Duration: 0.00s"));
}

TEST_F(MediaSectionTest, DraggingTheBarMovesTheWindowAtItsLengthAndCommitsOnceOnRelease)
{
    auto view = open(stored(windowedID));
    MediaSection &section = media(*view);
    ClippingBar *bar = section.clippingBar();
    bar->setFixedWidth(200);
    QApplication::processEvents();
    // +100 pt of 200 proposes clip in 7; 6 is as far as a 4 s window goes in 10 s.
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(40, 6));
    QTest::mouseMove(bar, QPoint(90, 6));
    EXPECT_NEAR(view->state().clipStart, 4.5, 1e-9);
    EXPECT_NEAR(view->state().clipEnd, 8.5, 1e-9);
    QTest::mouseMove(bar, QPoint(140, 6));
    EXPECT_EQ(performs(QStringLiteral("Update Segment Timing")), 0);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(140, 6));
    EXPECT_EQ(performs(QStringLiteral("Update Segment Timing")), 1);
    EXPECT_DOUBLE_EQ(stored(windowedID).sourceStart, 6);
    EXPECT_DOUBLE_EQ(*stored(windowedID).sourceEnd, 10);
    EXPECT_EQ(section.clipInField()->text(), QStringLiteral("6.00"));

    // A press released without moving commits the values unchanged, which the store keeps as
    // they are without a new edit.
    QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(150, 6));
    EXPECT_EQ(performs(QStringLiteral("Update Segment Timing")), 1);
    EXPECT_DOUBLE_EQ(stored(windowedID).sourceStart, 6);
    EXPECT_DOUBLE_EQ(view->state().clipStart, 6);
}

TEST_F(MediaSectionTest, VolumeOfOneIsStoredAbsentAndBadValuesAsZero)
{
    auto view = open(stored(windowedID));
    MediaSection &section = media(*view);
    struct Case {
        const char *name;
        double typedOrSet;
        bool typed;
        std::optional<double> want;
    };
    const Case cases[] = {
        {"half", 0.5, true, 0.5},
        {"one", 1, true, std::nullopt},
        {"above the box", 3, true, 2},
        {"negative", -1, false, 0},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), false, 0},
    };
    qsizetype commits = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.typed) {
            type(*view, section.volumeRow()->field(), QString::number(c.typedOrSet));
        } else {
            view->state().segmentVolume = c.typedOrSet;
            section.commitVolume();
        }
        EXPECT_EQ(performs(QStringLiteral("Update Volume")), ++commits);
        EXPECT_EQ(stored(windowedID).volume, c.want);
        EXPECT_DOUBLE_EQ(view->state().segmentVolume, c.want.value_or(1));
    }

    // A drag of the slider from its middle (1) to the right writes the volume as it goes and
    // makes one edit, at the release.
    type(*view, section.volumeRow()->field(), QStringLiteral("1"));
    commits = performs(QStringLiteral("Update Volume"));
    QSlider *slider = section.volumeRow()->slider();
    const QPoint from(slider->width() / 2, slider->height() / 2);
    QTest::mousePress(slider, Qt::LeftButton, {}, from);
    QTest::mouseMove(slider, from + QPoint(slider->width() / 8, 0));
    QTest::mouseMove(slider, from + QPoint(slider->width() / 4, 0));
    EXPECT_GT(view->state().segmentVolume, 1.2);
    EXPECT_EQ(performs(QStringLiteral("Update Volume")), commits);
    QTest::mouseRelease(slider, Qt::LeftButton, {}, from + QPoint(slider->width() / 4, 0));
    EXPECT_EQ(performs(QStringLiteral("Update Volume")), commits + 1);
    EXPECT_DOUBLE_EQ(stored(windowedID).volume.value_or(1), view->state().segmentVolume);
}

TEST(SimpleAssetPickerCoordinatorTest, EachEndCallsItsCallbackOnceAndClosesThePanel)
{
    struct Case {
        const char *name;
        std::function<void(SimpleAssetPickerCoordinator &, QWidget &)> act;
        int selects, cancels;
    };
    const Case cases[] = {
        {"pick", [](SimpleAssetPickerCoordinator &c, QWidget &) { c.assetPickerDidSelect(AssetModel()); }, 1, 0},
        {"cancel", [](SimpleAssetPickerCoordinator &c, QWidget &) { c.assetPickerDidCancel(); }, 0, 1},
        {"close button", [](SimpleAssetPickerCoordinator &, QWidget &panel) { panel.close(); }, 0, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QWidget panel(nullptr, Qt::Window);
        panel.show();
        SimpleAssetPickerCoordinator coordinator;
        int selects = 0, cancels = 0;
        coordinator.onSelect = [&](const AssetModel &) { ++selects; };
        coordinator.onCancel = [&] { ++cancels; };
        coordinator.setPanel(&panel);
        c.act(coordinator, panel);
        EXPECT_EQ(selects, c.selects);
        EXPECT_EQ(cancels, c.cancels);
        EXPECT_FALSE(panel.isVisible());
        EXPECT_EQ(coordinator.panel(), nullptr);
        // A panel already gone still reports.
        coordinator.assetPickerDidCancel();
        EXPECT_EQ(cancels, c.cancels + 1);
    }
}

// On a 1920 × 1080 screen the asset picker and the asset preview each open in the middle of it.
TEST_F(MediaSectionTest, ThePickerAndThePreviewOpenInTheMiddleOfTheScreen)
{
    if (!inFreshProcessWithScreen(QSize(1920, 1080)))
        return;
    auto view = open(stored(windowedID));
    MediaSection &section = media(*view);
    ASSERT_EQ(view->screen()->geometry(), QRect(0, 0, 1920, 1080));
    const auto expectCentred = [](const QWidget &window) {
        const QPoint centre = window.frameGeometry().center();
        EXPECT_LE(std::abs(centre.x() - 960), 3) << centre.x();
        EXPECT_LE(std::abs(centre.y() - 540), 3) << centre.y();
    };
    section.swapButton()->click();
    QWidget *panel = section.assetPickerPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
    EXPECT_EQ(panel->size(), QSize(900, 600));
    expectCentred(*panel);
    panel->close();

    QTest::mouseClick(section.assetNameButton(), Qt::LeftButton, {}, QPoint(4, section.assetNameButton()->height() / 2));
    QPointer<QWidget> preview = section.previewWindow();
    ASSERT_TRUE(preview);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    EXPECT_EQ(preview->size(), QSize(720, 540));
    expectCentred(*preview);
    delete preview.data();
}

TEST_F(MediaSectionTest, APickLinksOnlyAnAssetOfTheSegmentsKindWhileTheInspectorShowsIt)
{
    auto view = open(stored(windowedID));
    MediaSection &section = media(*view);
    section.swapButton()->click();
    QWidget *panel = section.assetPickerPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->windowTitle(), QStringLiteral("Select Asset"));
    EXPECT_EQ(panel->size(), QSize(900, 600));
    // Through the picker in the panel: an audio asset and the linked one write nothing, and the
    // panel closes either way.
    auto pick = [&](const AssetModel &asset) {
        if (!section.assetPickerPanel() || !section.assetPickerPanel()->isVisible())
            section.presentAssetPicker();
        auto *picker = section.assetPickerPanel()->findChild<AssetPickerModalView *>();
        ASSERT_NE(picker, nullptr);
        picker->select(asset);
        EXPECT_FALSE(section.assetPickerPanel()->isVisible());
    };
    pick(tune);
    pick(longShot);
    EXPECT_EQ(performs(QStringLiteral("Update Asset")), 0);
    pick(plainShot);
    EXPECT_EQ(performs(QStringLiteral("Update Asset")), 1);
    EXPECT_EQ(stored(windowedID).assetKey, plainShot.assetKey);
    EXPECT_EQ(section.assetNameButton()->text(), QStringLiteral("plain.mp4"));
    // The close button cancels: nothing is linked.
    section.presentAssetPicker();
    section.assetPickerPanel()->close();
    EXPECT_EQ(performs(QStringLiteral("Update Asset")), 1);

    // Another element selected: the pick closes nothing more and links nothing.
    std::shared_ptr<SegmentInspectorView::TestingHook> hook;
    LaunchEnvironment::setArgumentsOverride(QStringList{QStringLiteral("quorvel"), QStringLiteral("--run-tests")});
    hook = std::make_shared<SegmentInspectorView::TestingHook>();
    {
        select(stored(windowedID));
        SegmentInspectorView hooked(store, stored(windowedID), hook);
        showInspector(hooked);
        MediaSection &hookedMedia = media(hooked);
        hookedMedia.presentAssetPicker();
        EXPECT_TRUE(hooked.isAssetPickerPresentedForTesting());
        EXPECT_EQ(hookedMedia.assetPickerPanel(), nullptr);
        ASSERT_TRUE(hook->triggerSelectAssetFromPicker);
        store.setInspectorTab(EditorStore::InspectorTab::assets);
        hook->triggerSelectAssetFromPicker(shot);
        EXPECT_FALSE(hooked.isAssetPickerPresentedForTesting());
        EXPECT_EQ(performs(QStringLiteral("Update Asset")), 1);
        // Shown again: the same path links the picked asset in one edit.
        store.setInspectorTab(EditorStore::InspectorTab::inspector);
        hookedMedia.presentAssetPicker();
        hook->triggerSelectAssetFromPicker(shot);
        EXPECT_EQ(performs(QStringLiteral("Update Asset")), 2);
        EXPECT_EQ(stored(windowedID).assetKey, shot.assetKey);
        EXPECT_EQ(hookedMedia.assetNameButton()->text(), QStringLiteral("shot.mp4"));
    }
    LaunchEnvironment::setArgumentsOverride(std::nullopt);
    EXPECT_FALSE(hook->triggerSelectAssetFromPicker);
}

} // namespace
} // namespace quorvel::testing
