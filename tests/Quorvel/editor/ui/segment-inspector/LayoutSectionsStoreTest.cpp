/*
 * Drives the inspector's sections against a live store and checks three things: how many
 * transactions with a given title ran, what the segment now holds, and what the widgets show.
 * Edits flow from a control through the inspector's state to a commit, and changes made directly
 * in the store flow back as a refresh. Some commits run inside the call, others a turn of the
 * event loop later, so a wait of zero milliseconds between an action and a check is part of the
 * test. Where such a wait is left out before a commit, the inspector is meant to hold an outdated
 * copy. Saving and reopening shows that the result also reaches the project on disk.
 */
#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorCardSurface.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorSwitch.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ChromaKeySection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/ClipEffectsSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/FeatureZoomSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TextStyleSections.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransformSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransitionSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/VideoLayoutSection.h"
#include "platform/foundation/ManualClock.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QLineEdit>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>

#include <cmath>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

using LayoutSectionsStoreTest = SectionStoreFixture;
using FilterType = VideoFilterModel::FilterType;

// Covers the slider, number box and flip buttons of the transform block: a slider writes on
// release, a box when its text is entered, and the flips one turn after the click.
TEST_F(LayoutSectionsStoreTest, TransformCommitsOncePerReleaseAndFlipsSwitchedBackWriteNothing)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 3);
    // The two scale factors differ on purpose, so that the test can tell which one the row shows
    // and see the commit make them equal.
    edit(clip.id, [](SegmentModel &s) {
        s.transform.scaleX = 2;
        s.transform.scaleY = 1;
        s.transform.alpha = 0.7;
    });
    auto view = open(clip);
    auto *section = view->findChild<TransformSection *>();
    ASSERT_NE(section, nullptr);
    EXPECT_EQ(section->row(QStringLiteral("Scale"))->field()->text(), QStringLiteral("2.00")) << "the horizontal factor";

    QSlider *x = section->row(QStringLiteral("X"))->slider();
    drag(x, x->minimum(), [&] { EXPECT_EQ(performs(QStringLiteral("Update Transform")), 0) << "none on drag start"; });
    EXPECT_EQ(performs(QStringLiteral("Update Transform")), 1);
    SegmentTransformModel transform = stored(clip.id).transform;
    // The X row shows 0 to 1 while the segment stores -1 to 1, so the slider's minimum is stored
    // as -1.
    EXPECT_DOUBLE_EQ(transform.transformX, -1) << "0 is the left edge";
    EXPECT_DOUBLE_EQ(transform.scaleX, 2);
    EXPECT_DOUBLE_EQ(transform.scaleY, 2) << "a commit makes the scale uniform";
    EXPECT_DOUBLE_EQ(transform.alpha, 0.7);

    // The reader picks the stored field to check, and the shown text is kept apart because it may
    // be clamped or rounded compared with what was typed.
    struct Typed {
        const char *row;
        const char *text;
        std::function<double(const SegmentTransformModel &)> read;
        double stored;
        const char *shown;
    };
    // Y runs against its stored value: a shown 0 is stored as 1. X typed as 1.5 is cut to 1, which
    // is also 1 in the store. Scale is held between 0.1 and 3. Rotation is stored in full as 45.6
    // and merely shown rounded, as 46.
    const Typed typed[] = {
        {"Y", "0", [](const SegmentTransformModel &t) { return t.transformY; }, 1, "0.00"},
        {"X", "1.5", [](const SegmentTransformModel &t) { return t.transformX; }, 1, "1.00"},
        {"Scale", "5", [](const SegmentTransformModel &t) { return t.scaleX; }, 3, "3.00"},
        {"Scale", "0", [](const SegmentTransformModel &t) { return t.scaleY; }, 0.1, "0.10"},
        {"Rotation", "45.6", [](const SegmentTransformModel &t) { return t.rotation; }, 45.6, "46"},
    };
    for (const Typed &t : typed) {
        SCOPED_TRACE(std::string(t.row) + " " + t.text);
        const qsizetype before = performs(QStringLiteral("Update Transform"));
        NumericMiniField *field = section->row(QString::fromLatin1(t.row))->field();
        type(*view, field, QString::fromLatin1(t.text));
        EXPECT_EQ(performs(QStringLiteral("Update Transform")), before + 1);
        EXPECT_DOUBLE_EQ(t.read(stored(clip.id).transform), t.stored);
        // Lets the refresh after the commit run before the box is read, so the text checked is the
        // one that remains.
        QTest::qWait(0);
        EXPECT_EQ(field->text(), QString::fromLatin1(t.shown));
    }

    // A flag switched on and off within one turn writes nothing; switched on, one "Update Flip".
    section->flipButton(true)->click();
    // No turn passes between the clicks, so by the time the put-off commit runs the flag equals
    // the stored one again. The argument true means the horizontal flip, false the vertical one.
    section->flipButton(true)->click();
    QTest::qWait(0);
    EXPECT_EQ(performs(QStringLiteral("Update Flip")), 0);
    section->flipButton(false)->click();
    EXPECT_FALSE(stored(clip.id).flipVertical) << "a turn later, never inside the click";
    QTest::qWait(0);
    EXPECT_EQ(performs(QStringLiteral("Update Flip")), 1);
    EXPECT_TRUE(stored(clip.id).flipVertical);
    // A further turn would let a second commit through if the refresh had caused one.
    QTest::qWait(0);
    EXPECT_EQ(performs(QStringLiteral("Update Flip")), 1) << "the refresh that follows writes nothing";
    EXPECT_DOUBLE_EQ(stored(clip.id).transform.alpha, 0.7);
    // On, "V" is the accent plate with a white title; "H", off, is not.
    const auto plateOf = [&](QWidget *button) {
        const QImage grab = button->grab().toImage();
        // The sample lies near the left edge at half height, away from the title in the middle, so
        // it reads the plate's own colour.
        return grab.pixelColor(3, grab.height() / 2);
    };
    EXPECT_EQ(plateOf(section->flipButton(false)), SystemColors::accent());
    EXPECT_NE(plateOf(section->flipButton(true)), SystemColors::accent());

    // Reading the project back from disk shows that the values were saved and not merely held in
    // memory.
    saveAndSettle();
    const std::optional<SegmentModel> onDisk = segmentIn(reopened(), clip.id);
    ASSERT_TRUE(onDisk);
    EXPECT_DOUBLE_EQ(onDisk->transform.rotation, 45.6);
    EXPECT_TRUE(onDisk->flipVertical);

    // Text segments have no Scale row and no flip row; their commits still carry the scale.
    const SegmentModel title = segmentOf(AssetModelType::text, 2);
    auto titleView = open(title);
    auto *titleSection = titleView->findChild<TransformSection *>();
    EXPECT_EQ(titleSection->row(QStringLiteral("Scale")), nullptr);
    EXPECT_EQ(titleSection->flipButton(true), nullptr);
    type(*titleView, titleSection->row(QStringLiteral("Rotation"))->field(), QStringLiteral("10"));
    // The commit came from the Rotation row, yet it also writes the vertical scale, taken from the
    // horizontal one.
    EXPECT_DOUBLE_EQ(stored(title.id).transform.scaleY, title.transform.scaleX);
}

// A slider can move without being dragged, and then there is no release to commit on. This test
// moves one in five such ways and expects one commit for each.
TEST_F(LayoutSectionsStoreTest, EveryWayASliderMovesCommitsOnceAndAWheelWithoutFocusScrollsThePane)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 4);
    auto view = open(clip);
    auto *section = view->findChild<TransformSection *>();
    ASSERT_NE(section, nullptr);
    // A widget reports focus only while its window is the active one, so the window is activated
    // before focus is asked for.
    QApplication::setActiveWindow(view.get());
    const auto updates = [&] { return performs(QStringLiteral("Update Transform")); };

    // Keys, a page step and a click on the groove: each its own step, written at once.
    QSlider *rotation = section->row(QStringLiteral("Rotation"))->slider();
    rotation->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rotation->hasFocus(); }));
    struct Move {
        const char *name;
        std::function<void()> act;
    };
    // The order gives each move room to change the value. Home goes to the minimum, the click
    // right of the handle raises it, and the wheel turned down by one notch, -120, lowers it
    // again. A move that hit the end of the range would fail the check for a changed rotation.
    const Move moves[] = {
        {"arrow", [&] { QTest::keyClick(rotation, Qt::Key_Right); }},
        {"page", [&] { QTest::keyClick(rotation, Qt::Key_PageUp); }},
        {"home", [&] { QTest::keyClick(rotation, Qt::Key_Home); }},
        {"groove click", [&] { QTest::mouseClick(rotation, Qt::LeftButton, {}, QPoint(rotation->width() - 3, rotation->height() / 2)); }},
        {"wheel with focus",
         [&] {
             QWheelEvent wheel(QPointF(rotation->width() / 2.0, 5), rotation->mapToGlobal(QPointF(rotation->width() / 2.0, 5)),
                               {}, QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
             QApplication::sendEvent(rotation, &wheel);
         }},
    };
    for (const Move &move : moves) {
        SCOPED_TRACE(move.name);
        const qsizetype before = updates();
        const double was = stored(clip.id).transform.rotation;
        move.act();
        QTest::qWait(0);
        EXPECT_EQ(updates(), before + 1);
        EXPECT_NE(stored(clip.id).transform.rotation, was);
        // The stored rotation must equal the slider's own value exactly, with no rounding on the
        // way.
        EXPECT_DOUBLE_EQ(stored(clip.id).transform.rotation, section->row(QStringLiteral("Rotation"))->sliderValue());
    }

    // A wheel over a slider without focus is left to the pane: nothing moves, nothing is written.
    QSlider *x = section->row(QStringLiteral("X"))->slider();
    // Focus is still on the Rotation slider, which is the condition this part needs.
    ASSERT_FALSE(x->hasFocus());
    const int xTick = x->value();
    const qsizetype before = updates();
    QWheelEvent wheel(QPointF(x->width() / 2.0, x->height() / 2.0), x->mapToGlobal(QPointF(x->width() / 2.0, 5)), {},
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(x, &wheel);
    EXPECT_FALSE(wheel.isAccepted()) << "passed on to the scrolling pane";
    EXPECT_EQ(x->value(), xTick);
    EXPECT_EQ(updates(), before);

    // A typed scale writes the scale and the values already committed, nothing hidden.
    const SegmentTransformModel committed = stored(clip.id).transform;
    type(*view, section->row(QStringLiteral("Scale"))->field(), QStringLiteral("2.5"));
    EXPECT_DOUBLE_EQ(stored(clip.id).transform.scaleX, 2.5);
    EXPECT_DOUBLE_EQ(stored(clip.id).transform.rotation, committed.rotation);
    EXPECT_DOUBLE_EQ(stored(clip.id).transform.transformX, committed.transformX);

    // Undo while the box still has focus, then leave it: the undone value stays and redo still works.
    NumericMiniField *scale = section->row(QStringLiteral("Scale"))->field();
    scale->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return scale->hasFocus(); }));
    QTest::keyClicks(scale, QString());
    store.history().undo();
    // The restore goes on after the call returns, so the stored values are read once the store
    // reports that it is done.
    ASSERT_TRUE(processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
    EXPECT_DOUBLE_EQ(stored(clip.id).transform.scaleX, committed.scaleX);
    const qsizetype afterUndo = updates();
    // Taking focus away is the moment a box could commit. If it wrote its old 2.50 here, the
    // undone scale would come back and the new step would end the chance to redo.
    x->setFocus();
    QTest::qWait(0);
    EXPECT_EQ(updates(), afterUndo) << "a box the user did not type into commits nothing";
    EXPECT_DOUBLE_EQ(stored(clip.id).transform.scaleX, committed.scaleX);
    // The box has followed the undo, with the two decimals it uses for scale.
    EXPECT_EQ(scale->text(), QStringLiteral("%1").arg(committed.scaleX, 0, 'f', 2));
    EXPECT_TRUE(store.history().canRedo());
    store.history().redo();
    ASSERT_TRUE(processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
    EXPECT_DOUBLE_EQ(stored(clip.id).transform.scaleX, 2.5);

    // The chroma key's and the clip effects' sliders commit their key steps the same way.
    auto *chroma = view->findChild<ChromaKeySection *>();
    ASSERT_NE(chroma, nullptr);
    // The key is switched on first because its sliders are hidden until then, and a hidden widget
    // cannot take focus.
    view->findChild<QWidget *>(QStringLiteral("Chroma Key"))->findChild<QCheckBox *>()->click();
    // Counted after the switch, which makes a commit of its own.
    const qsizetype keyed = performs(QStringLiteral("Update Chroma Key"));
    chroma->slider(0)->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chroma->slider(0)->hasFocus(); }));
    QTest::keyClick(chroma->slider(0), Qt::Key_PageUp);
    EXPECT_EQ(performs(QStringLiteral("Update Chroma Key")), keyed + 1);
    // The switch stored the default settings, so a step up must end above the default tolerance.
    EXPECT_GT(stored(clip.id).chromaKeyConfig->tolerance, ChromaKeyConfig{}.tolerance);
}

// Full frame and Fill are the choices stored as no value, and Source size is stored as the native
// fit mode with no preset. The section remembers the earlier shape and fit so that the switch can
// bring them back.
TEST_F(LayoutSectionsStoreTest, LayoutChoicesStoreTheirValuesAndSourceSizeGivesThemBack)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 5);
    auto view = open(clip);
    auto *layout = view->findChild<VideoLayoutSection *>();
    ASSERT_NE(layout, nullptr);
    EXPECT_TRUE(layout->cell(VideoLayoutPreset::full)->isSelected());
    EXPECT_TRUE(layout->fitModeButton(VideoFitMode::fill)->isChecked());
    EXPECT_FALSE(layout->sourceSizeSwitch()->isChecked());
    EXPECT_EQ(layout->fitModeButton(VideoFitMode::native), nullptr) << "native only through Source size";

    // The expected commits are those of this step alone. The last flag says whether the shape and
    // fit rows are shown, which they are not while Source size is on.
    struct Step {
        const char *name;
        std::function<void()> act;
        std::optional<VideoLayoutPreset> preset;
        std::optional<VideoFitMode> fit;
        qsizetype commits;
        bool framed;
    };
    // The steps build on each other and must stay in this order: the fourth picks Left half over
    // the Fit chosen in the first, and the fifth gets exactly that pair back. Two clicks in one
    // step count as two commits even though no turn passes between them. A repeated fit mode is
    // dropped, while a repeated tile is written again.
    const Step steps_[] = {
        {"Fit, then the Top half tile", [&] {
             layout->fitModeButton(VideoFitMode::fit)->click();
             layout->cell(VideoLayoutPreset::topHalf)->click();
         }, VideoLayoutPreset::topHalf, VideoFitMode::fit, 2, true},
        {"the selected fit mode again: nothing", [&] { layout->fitModeButton(VideoFitMode::fit)->click(); },
         VideoLayoutPreset::topHalf, VideoFitMode::fit, 0, true},
        {"the selected tile again: still a commit", [&] { layout->cell(VideoLayoutPreset::topHalf)->click(); },
         VideoLayoutPreset::topHalf, VideoFitMode::fit, 1, true},
        {"Left half, then Source size on", [&] {
             layout->cell(VideoLayoutPreset::leftHalf)->click();
             layout->sourceSizeSwitch()->click();
         }, std::nullopt, VideoFitMode::native, 2, false},
        {"Source size off gives Fit and Left half back", [&] { layout->sourceSizeSwitch()->click(); },
         VideoLayoutPreset::leftHalf, VideoFitMode::fit, 1, true},
        {"Fill and Full frame store neither", [&] {
             layout->fitModeButton(VideoFitMode::fill)->click();
             layout->cell(VideoLayoutPreset::full)->click();
         }, std::nullopt, std::nullopt, 2, true},
    };
    for (const Step &step : steps_) {
        SCOPED_TRACE(step.name);
        const qsizetype before = performs(QStringLiteral("Update Video Layout"));
        step.act();
        QTest::qWait(0);
        EXPECT_EQ(performs(QStringLiteral("Update Video Layout")) - before, step.commits);
        EXPECT_EQ(stored(clip.id).layoutPreset, step.preset);
        EXPECT_EQ(stored(clip.id).fitMode, step.fit);
        EXPECT_EQ(layout->shapeRow()->isVisible(), step.framed);
        EXPECT_EQ(layout->fitRow()->isVisible(), step.framed);
    }

    // A clip stored native over Top half shows Source size on; off stores Fill (none) and Top half.
    const SegmentModel other = segmentOf(AssetModelType::video, 7);
    // The switch itself never leaves this pair behind in the steps above, as it clears the preset.
    // Here it is put into the store from outside, to show that the section reads it and keeps the
    // preset when switched off.
    edit(other.id, [](SegmentModel &s) {
        s.fitMode = VideoFitMode::native;
        s.layoutPreset = VideoLayoutPreset::topHalf;
    });
    auto nativeView = open(other);
    auto *nativeLayout = nativeView->findChild<VideoLayoutSection *>();
    EXPECT_TRUE(nativeLayout->sourceSizeSwitch()->isChecked());
    nativeLayout->sourceSizeSwitch()->click();
    QTest::qWait(0);
    EXPECT_EQ(stored(other.id).fitMode, std::nullopt);
    EXPECT_EQ(stored(other.id).layoutPreset, VideoLayoutPreset::topHalf);

    // During playback the Layout block is disabled.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    // The change of mode reaches the block inside the call, with no turn in between.
    EXPECT_FALSE(nativeLayout->isEnabled());
    store.setCanvasMode(EditorStore::CanvasMode::edit);
    EXPECT_TRUE(nativeLayout->isEnabled());
}

// Follows the chroma key from the switch through its sliders and colour panel and back to off. Its
// commits are checked without a turn of the event loop before them, unlike those of the fit modes
// and flips.
TEST_F(LayoutSectionsStoreTest, ChromaKeySwitchSlidersAndKeyColour)
{
    const SegmentModel picture = segmentOf(AssetModelType::image, 2);
    auto view = open(picture);
    auto *chroma = view->findChild<ChromaKeySection *>();
    ASSERT_NE(chroma, nullptr);
    EXPECT_FALSE(chroma->controlsPanel()->isVisible());

    // The switch sits in the block's header, outside the section widget, so it is looked up from
    // the inspector by the block's name.
    auto *header = view->findChild<QWidget *>(QStringLiteral("Chroma Key"))->findChild<QCheckBox *>();
    ASSERT_NE(header, nullptr);
    header->click();
    EXPECT_EQ(performs(QStringLiteral("Update Chroma Key")), 1) << "at once, not deferred";
    ASSERT_TRUE(stored(picture.id).chromaKeyConfig);
    EXPECT_EQ(*stored(picture.id).chromaKeyConfig, ChromaKeyConfig{});
    EXPECT_TRUE(chroma->controlsPanel()->isVisible());
    EXPECT_EQ(chroma->sliderLabel(0)->text(), QStringLiteral("Tolerance: 0.40"));
    EXPECT_EQ(chroma->sliderLabel(1)->text(), QStringLiteral("Softness: 0.10"));
    EXPECT_EQ(chroma->sliderLabel(2)->text(), QStringLiteral("Spill Suppression: 0.50"));

    QSlider *softness = chroma->slider(1);
    // Marking the slider as held starts a drag without a mouse. Values set meanwhile change the
    // label alone, and letting go commits the last one.
    softness->setSliderDown(true);
    // The slider counts in thousandths, so tick 370 is shown and stored as 0.37.
    for (int tick : {150, 250, 370}) {
        softness->setValue(tick);
        EXPECT_EQ(chroma->sliderLabel(1)->text(), QStringLiteral("Softness: %1").arg(tick / 1000.0, 0, 'f', 2));
    }
    EXPECT_EQ(performs(QStringLiteral("Update Chroma Key")), 1) << "nothing while dragging";
    softness->setSliderDown(false);
    EXPECT_EQ(performs(QStringLiteral("Update Chroma Key")), 2);
    EXPECT_DOUBLE_EQ(stored(picture.id).chromaKeyConfig->softness, 0.37);

    // The key colour is stored as six hex digits, so the half opacity of the picked colour is
    // lost.
    chroma->pickKeyColor(QColor::fromRgbF(1, 0, 0, 0.5f));
    EXPECT_EQ(stored(picture.id).chromaKeyConfig->keyColor, QStringLiteral("#FF0000"));
    EXPECT_EQ(chroma->shownKeyColor(), QColor(Qt::red));

    // The key colour button opens a colour panel that commits each colour typed or dragged in it.
    QTest::mouseClick(chroma->colorButton(), Qt::LeftButton);
    QColorDialog *panel = chroma->colorPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_FALSE(panel->isModal());
    QLineEdit *hex = nullptr;
    // The colour dialog offers no accessor for its hex field, so the test finds it by the leading
    // "#" of its text.
    for (QLineEdit *edit : panel->findChildren<QLineEdit *>())
        if (edit->text().startsWith(QLatin1Char('#')))
            hex = edit;
    ASSERT_NE(hex, nullptr);
    const qsizetype before = performs(QStringLiteral("Update Chroma Key"));
    for (const char *typed : {"#808080", "#00ff80"}) {
        // Selecting the old text makes the typed colour replace it instead of being added to it.
        hex->selectAll();
        QTest::keyClicks(hex, QString::fromLatin1(typed));
        QTest::keyClick(hex, Qt::Key_Return);
        // The text is stored in capitals, whatever case was typed.
        EXPECT_EQ(stored(picture.id).chromaKeyConfig->keyColor, QString::fromLatin1(typed).toUpper());
    }
    // The bound is a minimum because the panel may report more than one colour for a single entry.
    EXPECT_GE(performs(QStringLiteral("Update Chroma Key")), before + 2) << "one commit per reported colour";
    panel->close();

    header->click();
    EXPECT_FALSE(stored(picture.id).chromaKeyConfig);
    EXPECT_FALSE(chroma->controlsPanel()->isVisible());
    header->click();
    // Neither the softness of 0.37 nor the picked colour survives switching off.
    EXPECT_EQ(*stored(picture.id).chromaKeyConfig, ChromaKeyConfig{}) << "on again starts from the defaults";

    // A stored text that is no colour shows the platform's green and stays until a colour is picked.
    edit(picture.id, [](SegmentModel &s) { s.chromaKeyConfig->keyColor = QStringLiteral("verde"); });
    QTest::qWait(0);
    EXPECT_EQ(chroma->shownKeyColor(), QColor(48, 209, 88));
    // The green is a matter of display; showing it must not overwrite the stored text.
    EXPECT_EQ(stored(picture.id).chromaKeyConfig->keyColor, QStringLiteral("verde"));
}

// The swatch, read from its pixels: a hex colour of 3 or 6 digits ("#" trimmed at either end) as
// written, other digits as the key reads them, and anything else, a colour's name too, the
// platform's green.
TEST_F(LayoutSectionsStoreTest, TheKeyColourSwatchShowsHexColoursAndThePlatformsGreenForAnythingElse)
{
    const SegmentModel picture = segmentOf(AssetModelType::image, 2);
    // The key's settings have to exist first, because the edits below write the colour through the
    // optional without testing it.
    edit(picture.id, [](SegmentModel &s) { s.chromaKeyConfig = ChromaKeyConfig{}; });
    auto view = open(picture);
    view->resize(320, 900);
    auto *chroma = view->findChild<ChromaKeySection *>();
    ASSERT_NE(chroma, nullptr);
    struct Case {
        const char *name;
        const char *stored;
        QColor shown;
    };
    const QColor platformGreen(0x30, 0xD1, 0x58);
    // "FF000080" is read as red, green, blue and then opacity, which gives red; with the opacity
    // first it would be a dark blue. The names "green" and "Red" are ones that a general colour
    // parser would accept, so they show that names are not looked up here. Five digits fit no form
    // and also fall back to the green.
    const Case cases[] = {
        {"six digits", "#FF8800", QColor(0xFF, 0x88, 0x00)},
        {"three digits", "#0F0", QColor(0, 255, 0)},
        {"hashes at both ends", "##ff8800#", QColor(0xFF, 0x88, 0x00)},
        {"eight digits as the key reads them", "FF000080", QColor(255, 0, 0)},
        {"a colour's name", "green", platformGreen},
        {"another name", "Red", platformGreen},
        {"no colour at all", "verde", platformGreen},
        {"five digits", "#ff880", platformGreen},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        edit(picture.id, [&](SegmentModel &s) { s.chromaKeyConfig->keyColor = QString::fromLatin1(c.stored); });
        QTest::qWait(0);
        QToolButton *swatch = chroma->colorButton();
        // The grab takes what is really painted, not the colour the section reports. The middle
        // pixel is compared by its six-digit name, so opacity plays no part.
        const QImage pixels = swatch->grab().toImage();
        EXPECT_EQ(QColor(pixels.pixel(pixels.width() / 2, pixels.height() / 2)).name(), c.shown.name());
        EXPECT_EQ(stored(picture.id).chromaKeyConfig->keyColor, QString::fromLatin1(c.stored)) << "kept until a colour is picked";
    }
}

// The chroma panel, a filter card and a clip-effect card each lie on the dark surface clipped to
// radius 8: a corner shows what is behind the card, the middle of an edge the surface itself.
TEST_F(LayoutSectionsStoreTest, PanelsAndCardsLieOnRoundedDarkSurfaces)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 6);
    // The playhead is placed 1 s into the clip, because the effect added below starts there.
    store.setPlayhead(clip.targetStart + 1.0);
    // The key and the filter are stored before the inspector opens, so their cards are there from
    // the start. The clip effect card comes from the menu.
    edit(clip.id, [](SegmentModel &s) {
        s.chromaKeyConfig = ChromaKeyConfig{};
        s.filters = {{FilterType::blur, 3, std::nullopt}};
    });
    auto view = open(clip);
    auto *effects = view->findChild<ClipEffectsSection *>();
    ASSERT_NE(effects, nullptr);
    effects->sectionView()->addEffectButton()->menu()->actions()[0]->trigger();
    ASSERT_EQ(effects->sectionView()->cards().size(), 1);
    // The card's remove button: the trash symbol in red, a destructive action.
    auto *remove = effects->sectionView()->cards()[0]->findChild<QToolButton *>(QStringLiteral("removeClipEffect"));
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text(), symbolGlyph(QStringLiteral("trash")));
    EXPECT_EQ(remove->palette().color(QPalette::ButtonText), SystemColors::red());
    QColor ink;
    const QImage trash = remove->grab().toImage();
    // The edges of a glyph are blended with the background, so single pixels are duller than the
    // ink. The most saturated pixel stands for the drawn colour.
    for (int y = 0; y < trash.height(); ++y)
        for (int x = 0; x < trash.width(); ++x)
            if (trash.pixelColor(x, y).hsvSaturation() > ink.hsvSaturation())
                ink = trash.pixelColor(x, y);
    // Hues run round a circle of 360 degrees and red lies where it closes, so both ends of the
    // range are accepted.
    EXPECT_TRUE(ink.hsvSaturation() > 120 && (ink.hsvHue() < 15 || ink.hsvHue() > 345)) << "drawn red";
    auto *filterCard = view->findChild<InspectorEffectCard *>();
    ASSERT_NE(filterCard, nullptr);

    const QColor surface = InspectorCardSurface::surfaceColour();
    const std::pair<const char *, QWidget *> cards[] = {
        {"chroma panel", view->findChild<ChromaKeySection *>()->controlsPanel()},
        {"filter card", filterCard},
        {"clip effect card", effects->sectionView()->cards()[0]},
    };
    for (const auto &[name, card] : cards) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(card->isVisible());
        // Drawn by the section that holds the card, as it lies there.
        const QImage image = card->parentWidget()->grab(card->geometry()).toImage();
        const QColor corner = image.pixelColor(0, 0);
        // The left edge at half height is clear of both rounded corners, so the surface colour
        // must reach it.
        const QColor edge = image.pixelColor(0, image.height() / 2);
        EXPECT_EQ(edge.rgb(), surface.rgb()) << "the surface reaches the edge";
        EXPECT_NE(corner.rgb(), surface.rgb()) << "the corner is cut";
    }
}

// Takes a 2 s clip through adding, dragging, a change from outside, clearing, saving and undo.
// Later parts rely on the effects and commit counts that the earlier ones leave.
TEST_F(LayoutSectionsStoreTest, ClipEffectsAddAtThePlayheadFollowADragAndYieldToChangesElsewhere)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 6); // 12 s to 14 s
    store.setPlayhead(clip.targetStart + 1.0);
    auto view = open(clip);
    auto *effects = view->findChild<ClipEffectsSection *>();
    ASSERT_NE(effects, nullptr);
    SegmentInspectorClipEffectsSectionView *section = effects->sectionView();
    EXPECT_FALSE(section->clearAllButton()->isVisible());
    ASSERT_EQ(section->addEffectButton()->menu()->actions().size(), 5);
    EXPECT_EQ(section->addEffectButton()->menu()->actions()[1]->text(), QStringLiteral("Glitch Burst"));

    section->addEffectButton()->menu()->actions()[0]->trigger(); // Pulse at 1.0 s
    // At 1.9 s a flash of 0.16 s would end at 2.06, past the clip, so its start is pulled back to
    // 2 - 0.16 = 1.84.
    store.setPlayhead(clip.targetStart + 1.9);
    section->addEffectButton()->menu()->actions()[4]->trigger(); // Flash, pulled back to 1.84 s
    EXPECT_EQ(performs(QStringLiteral("Update Clip Effects")), 2);
    QList<ClipEffectModel> saved = stored(clip.id).clipEffects;
    ASSERT_EQ(saved.size(), 2);
    EXPECT_DOUBLE_EQ(saved[0].startTime, 1.0);
    EXPECT_DOUBLE_EQ(saved[0].duration, 0.45);
    EXPECT_NEAR(saved[1].startTime, 2 - 0.16, 1e-9);
    EXPECT_TRUE(section->clearAllButton()->isVisible());

    // Dragging the flash's Start before the pulse moves its card up while the drag goes on; the
    // card stays the same widget, and the whole drag is one step.
    const QList<QWidget *> cards = section->cards();
    ASSERT_EQ(cards.size(), 2);
    QWidget *flashCard = cards[1];
    auto *start = flashCard->findChild<QWidget *>(QStringLiteral("Start"))->findChild<QSlider *>();
    // The slider is held down so that the new order of the cards can be checked before anything is
    // committed.
    start->setSliderDown(true);
    // The slider spans the clip's 2 s, so a quarter of it is 0.5 s, before the pulse at 1.0 s.
    start->setValue(start->maximum() / 4); // 0.5 s
    EXPECT_EQ(section->cards(), (QList<QWidget *>{flashCard, cards[0]}));
    start->setSliderDown(false);
    EXPECT_EQ(performs(QStringLiteral("Update Clip Effects")), 3);
    saved = stored(clip.id).clipEffects;
    EXPECT_EQ(saved[0].type, ClipEffectType::flash) << "written in start order";
    // A slider moves in whole ticks, hence the wider tolerance for the start and for the duration
    // derived from it.
    EXPECT_NEAR(saved[0].startTime, 0.5, 1e-3);
    // At 1.84 s the flash filled the 0.16 s that were left, a share of 1. At 0.5 s the same share
    // is 1.5 s.
    EXPECT_NEAR(saved[0].duration, 1.5, 1e-3) << "it keeps its share of the time left: all of it";

    // An agent changes the effects; a commit before the refresh writes nothing and shows the toast.
    edit(clip.id, [](SegmentModel &s) { s.clipEffects.removeLast(); });
    const qsizetype before = performs(QStringLiteral("Update Clip Effects"));
    // No turn has passed since the outside edit, so the inspector still lists both effects. This
    // makes its copy differ from the store in two ways: an outdated list and a strength of its
    // own.
    view->state().clipEffectEditors.first().strength = 0.9;
    effects->commitClipEffects();
    EXPECT_EQ(performs(QStringLiteral("Update Clip Effects")), before) << "the conflict path writes nothing";
    ASSERT_TRUE(store.toasts().request());
    EXPECT_EQ(store.toasts().request()->message, ClipEffectsSection::updatedElsewhereToast);
    EXPECT_DOUBLE_EQ(store.toasts().request()->autoHideAfter, 2.5);
    EXPECT_EQ(section->cards().size(), 1) << "the cards show the timeline's effects";
    // The outside edit removed the last effect, the pulse. The flash keeps its row id and with it
    // the widget that has shown it since it was added.
    EXPECT_EQ(section->cards().first(), flashCard) << "a surviving effect keeps its card";

    // Clear All is one step; with nothing left it is hidden, and clearing again writes nothing.
    section->clearAllButton()->click();
    EXPECT_EQ(performs(QStringLiteral("Update Clip Effects")), before + 1);
    EXPECT_TRUE(stored(clip.id).clipEffects.isEmpty());
    EXPECT_FALSE(section->clearAllButton()->isVisible());
    // The button is hidden by now, so the method is called directly to reach the case with nothing
    // to clear.
    effects->clearAllClipEffects();
    EXPECT_EQ(performs(QStringLiteral("Update Clip Effects")), before + 1);

    store.setCanvasMode(EditorStore::CanvasMode::audioRecording);
    EXPECT_FALSE(section->isEnabled());
    store.setCanvasMode(EditorStore::CanvasMode::edit);

    saveAndSettle();
    EXPECT_TRUE(segmentIn(reopened(), clip.id)->clipEffects.isEmpty());
    store.history().undo();
    ASSERT_TRUE(processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
    // Undo brings back the one effect that Clear All removed, not the two from before the outside
    // edit.
    EXPECT_EQ(stored(clip.id).clipEffects.size(), 1) << "Clear All undone in one step";
}

// Switching a transition on merely shows its controls; the first change of type or duration stores
// it. Switching off and picking a type are written a turn later, while the release of the duration
// slider writes at once.
TEST_F(LayoutSectionsStoreTest, TransitionSwitchTypeAndDuration)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 10);
    auto view = open(clip);
    auto *transition = view->findChild<TransitionSection *>();
    ASSERT_NE(transition, nullptr);
    EXPECT_FALSE(transition->controls()->isVisible());

    transition->toggleTransition(true);
    QTest::qWait(0);
    EXPECT_TRUE(transition->controls()->isVisible());
    EXPECT_EQ(transition->typePicker()->currentText(), QStringLiteral("Dissolve"));
    EXPECT_EQ(transition->durationRow()->field()->text(), QStringLiteral("0.50"));
    EXPECT_FALSE(stored(clip.id).transition) << "switching on writes nothing";
    EXPECT_EQ(performs(QStringLiteral("Update Transition")), 0);

    QSlider *duration = transition->durationRow()->slider();
    // This first commit stores the shown Dissolve along with the new duration, whose upper end
    // here is 2 s.
    drag(duration, duration->maximum());
    EXPECT_EQ(stored(clip.id).transition, (SegmentTransitionModel{QStringLiteral("Dissolve"), 2.0}));

    const int spin = transition->typePicker()->findData(QStringLiteral("Spin"));
    transition->typePicker()->setCurrentIndex(spin);
    // Setting the index in code does not send the signal for a choice by the user, so the test
    // sends it itself.
    emit transition->typePicker()->activated(spin);
    EXPECT_EQ(stored(clip.id).transition->name, QStringLiteral("Dissolve")) << "a turn later";
    QTest::qWait(0);
    EXPECT_EQ(stored(clip.id).transition, (SegmentTransitionModel{QStringLiteral("Spin"), 2.0}));

    // A stored further name offers 30 items; an agent's duration change keeps the switch on.
    edit(clip.id, [](SegmentModel &s) { s.transition = SegmentTransitionModel{QStringLiteral("Bounce_zoom"), 0.8}; });
    QTest::qWait(0);
    // The first turn brings the refresh. The second lets through any commit that the refresh put
    // off, so that the check on the stored value would notice it.
    QTest::qWait(0);
    // The 29 standard names and the stored further one.
    EXPECT_EQ(transition->typePicker()->count(), 30);
    EXPECT_EQ(transition->typePicker()->currentText(), QStringLiteral("Bounce Zoom"));
    EXPECT_TRUE(view->state().transitionEnabled);
    EXPECT_EQ(stored(clip.id).transition, (SegmentTransitionModel{QStringLiteral("Bounce_zoom"), 0.8}))
        << "the refreshed name stands as stored";

    // The next clip in native fit makes it inactive.
    const SegmentModel next = segmentOf(AssetModelType::video, 11);
    EXPECT_FALSE(transition->note()->isVisible());
    // The edit is made to the neighbouring clip, not to the one shown, so the note depends on the
    // section watching the next clip too.
    edit(next.id, [](SegmentModel &s) { s.fitMode = VideoFitMode::native; });
    QTest::qWait(0);
    EXPECT_TRUE(transition->note()->isVisible());
    EXPECT_EQ(transition->note()->text(), TransitionSection::inactiveNote);
    const QColor noteInk = transition->note()->palette().color(QPalette::WindowText);
    EXPECT_EQ(noteInk, SystemColors::red()) << "in the system red";
    EXPECT_LT(QFontInfo(transition->note()->font()).pointSizeF(), 11) << "in the caption size";

    transition->toggleTransition(false);
    EXPECT_TRUE(stored(clip.id).transition) << "removed a turn later";
    QTest::qWait(0);
    EXPECT_FALSE(stored(clip.id).transition);

    // An agent adds a transition: the switch follows; it removes it: off, with the defaults.
    edit(clip.id, [](SegmentModel &s) { s.transition = SegmentTransitionModel{QStringLiteral("Spin"), 1.0}; });
    QTest::qWait(0);
    EXPECT_TRUE(view->state().transitionEnabled);
    edit(clip.id, [](SegmentModel &s) { s.transition.reset(); });
    QTest::qWait(0);
    EXPECT_FALSE(view->state().transitionEnabled);
    // The last transition shown was Spin with 1 s. Removing it from outside returns the controls
    // to the starting values and does not leave the old ones for the next time the switch is used.
    EXPECT_EQ(view->state().transitionName, QStringLiteral("Dissolve"));
    EXPECT_DOUBLE_EQ(view->state().transitionDuration, 0.5);
    EXPECT_FALSE(transition->controls()->isVisible());
}

// Follows two things that depend on the committed transition: the note about a native-fit
// neighbour, and the write-back that happens when the shown type changes from outside.
TEST_F(LayoutSectionsStoreTest, TheTransitionNoteAndTheStoresRenamesFollowTheCommittedTransition)
{
    // A commit from the section shows the note as soon as the committed transition meets a
    // native-fit clip next on the track.
    const SegmentModel clip = segmentOf(AssetModelType::video, 10);
    // The neighbour is native before the inspector opens, so the commit below is the change that
    // brings the note up.
    edit(segmentOf(AssetModelType::video, 11).id, [](SegmentModel &s) { s.fitMode = VideoFitMode::native; });
    auto view = open(clip);
    auto *transition = view->findChild<TransitionSection *>();
    transition->toggleTransition(true);
    const int spin = transition->typePicker()->findData(QStringLiteral("Spin"));
    transition->typePicker()->setCurrentIndex(spin);
    emit transition->typePicker()->activated(spin);
    ASSERT_TRUE(processEventsUntil([&] { return stored(clip.id).transition.has_value(); }, 2s));
    QTest::qWait(0);
    EXPECT_TRUE(transition->note()->isVisible());

    // An outside rename of the shown transition is written back once, unchanged; an outside
    // edit that brings the type row in with a transition writes nothing back.
    struct Step {
        const char *name;
        std::optional<SegmentTransitionModel> outside;
        qsizetype writeBacks;
    };
    // Each step starts from the transition left by the one before. Spin becoming Glitch changes
    // the type row while it is shown, which commits once. A new duration leaves the type alone.
    // After the removal the row is gone, so adding Blinds brings it in anew and counts as no
    // change of type.
    const Step steps[] = {
        {"renamed to Glitch", SegmentTransitionModel{QStringLiteral("Glitch"), 0.7}, 1},
        {"only a new duration", SegmentTransitionModel{QStringLiteral("Glitch"), 0.9}, 0},
        {"removed", std::nullopt, 0},
        {"added again as Blinds", SegmentTransitionModel{QStringLiteral("Blinds"), 1.0}, 0},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        const qsizetype before = performs(QStringLiteral("Update Transition"));
        edit(clip.id, [&](SegmentModel &s) { s.transition = step.outside; });
        // First the inspector's copy has to match the outside edit; the turn after it lets a
        // put-off write-back run, so that it falls within the count.
        ASSERT_TRUE(processEventsUntil([&] { return view->state().segment.transition == step.outside; }, 2s));
        QTest::qWait(0);
        EXPECT_EQ(performs(QStringLiteral("Update Transition")) - before, step.writeBacks);
        // Even where a write-back happens, it stores the same transition that came from outside.
        EXPECT_EQ(stored(clip.id).transition, step.outside);
        EXPECT_EQ(transition->typePicker()->currentData().toString(), view->state().transitionName);
    }
}

// These edits are put off by one turn. Closing the inspector within that turn, as when another
// clip is selected right after a click, must not lose them.
TEST_F(LayoutSectionsStoreTest, AnEditAskedForJustBeforeItsInspectorGoesIsStillMade)
{
    using View = SegmentInspectorView;
    // The preparation may be empty. The last function tells whether the edit has reached the
    // stored segment, and it has to be false before the turn and true after it.
    struct Case {
        const char *name;
        AssetModelType type;
        qsizetype index;
        std::function<void(SegmentModel &)> before;
        std::function<void(View &)> act;
        std::function<bool(const SegmentModel &)> made;
    };
    // The returned function keeps just the pointer to the name. That holds because the callers
    // pass string literals, which live as long as the program.
    const auto transitionOf = [](const char *name) {
        return [name](SegmentModel &s) { s.transition = SegmentTransitionModel{QString::fromLatin1(name), 0.5}; };
    };
    // Each case has a segment of its own, so no earlier edit can make a later check true. The
    // cases that switch something off or pick another type store a starting value first, as
    // otherwise there would be nothing to change.
    const Case cases[] = {
        {"crop switched off", AssetModelType::video, 10,
         [](SegmentModel &s) { s.cropRect = SegmentCropRect{0.1, 0, 1, 1}; },
         [](View &view) { view.findChild<CropSection *>()->cropToggleChanged(false); },
         [](const SegmentModel &s) { return !s.cropRect; }},
        {"transition switched off", AssetModelType::video, 11, transitionOf("Spin"),
         [](View &view) { view.findChild<TransitionSection *>()->toggleTransition(false); },
         [](const SegmentModel &s) { return !s.transition; }},
        {"another transition type picked", AssetModelType::video, 12, transitionOf("Dissolve"),
         [](View &view) {
             QComboBox *picker = view.findChild<TransitionSection *>()->typePicker();
             const int glitch = picker->findData(QStringLiteral("Glitch"));
             picker->setCurrentIndex(glitch);
             emit picker->activated(glitch);
         },
         [](const SegmentModel &s) { return s.transition && s.transition->name == QStringLiteral("Glitch"); }},
        {"fit mode chosen", AssetModelType::video, 13, {},
         [](View &view) { view.findChild<VideoLayoutSection *>()->fitModeButton(VideoFitMode::fit)->click(); },
         [](const SegmentModel &s) { return s.fitMode == VideoFitMode::fit; }},
        {"mirrored", AssetModelType::video, 14, {},
         [](View &view) { view.findChild<TransformSection *>()->flipButton(true)->click(); },
         [](const SegmentModel &s) { return s.flipHorizontal; }},
        {"font family chosen", AssetModelType::text, 0, {},
         [](View &view) {
             // An inspector may hold several text style sections, and the font is set on one that
             // has a family picker.
             for (TextStyleSection *section : view.findChildren<TextStyleSection *>())
                 if (section->familyPicker())
                     section->setFontName(QStringLiteral("Courier"));
         },
         [](const SegmentModel &s) { return s.fontName == QStringLiteral("Courier"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentModel segment = segmentOf(c.type, c.index);
        if (c.before)
            edit(segment.id, c.before);
        // The segment is read again from the store, because the copy above was taken before the
        // preparation changed it.
        auto view = open(stored(segment.id));
        c.act(*view);
        EXPECT_FALSE(c.made(stored(segment.id))) << "never inside the call";
        // The inspector and its sections are destroyed before the event loop runs, so the edit
        // must not depend on them any more.
        view.reset();
        QTest::qWait(0);
        EXPECT_TRUE(c.made(stored(segment.id)));
    }
    saveAndSettle();
    const Project onDisk = reopened();
    EXPECT_FALSE(segmentIn(onDisk, segmentOf(AssetModelType::video, 10).id)->cropRect) << "saved without the crop";
}

// A drag end does not commit at once but starts a waiting time, and a new drag end within it
// starts the wait again with the newer rectangle. A direct commit repairs the edges first and then
// stores them, or stores no crop if they cover the whole frame.
TEST_F(LayoutSectionsStoreTest, CropDragEndsCollapseIntoOneRepairedCommit)
{
    // The drag ends' commit waits on this clock, which moves only when the test moves it.
    const auto clock = std::make_shared<ManualClock>();
    // The clock is in place before the inspector opens, so the section measures its wait by it
    // from the beginning.
    const ScopedSharedClock onTheTestsClock(clock);
    // Moving the clock makes a waiting commit due; the event loop then has to run for it to be
    // carried out.
    const auto passes = [&](std::chrono::milliseconds time) {
        clock->advance(time);
        QCoreApplication::processEvents();
    };
    const SegmentModel clip = segmentOf(AssetModelType::video, 12);
    auto view = open(clip);
    auto *crop = view->findChild<CropSection *>();
    ASSERT_NE(crop, nullptr);
    crop->cropToggleChanged(true);
    QTest::qWait(0);
    ASSERT_NE(crop->editor(), nullptr);
    EXPECT_EQ(crop->editor()->cropRect(), SegmentCropRect::full());
    EXPECT_EQ(performs(QStringLiteral("Update Crop")), 0) << "switching on stores nothing";

    crop->scheduleCropCommit({0.1, 0.1, 0.9, 0.9});
    passes(30ms);
    crop->scheduleCropCommit({0.2, 0.25, 0.8, 0.75});
    // Since the first drag end 30 ms plus the wait less 1 ms have gone by, which is 29 ms more
    // than the wait. A count of zero therefore shows that the second drag end restarted it.
    passes(CropSection::commitDebounce - 1ms);
    EXPECT_EQ(performs(QStringLiteral("Update Crop")), 0);
    // The last millisecond completes the wait counted from the second drag end.
    clock->advance(1ms);
    ASSERT_TRUE(processEventsUntil([&] { return performs(QStringLiteral("Update Crop")) > 0; }, 2s));
    // Past both drag ends' times: a second commit would have come by now.
    passes(100ms);
    EXPECT_EQ(performs(QStringLiteral("Update Crop")), 1) << "two drag ends 0.03 s apart";
    EXPECT_EQ(stored(clip.id).cropRect, (SegmentCropRect{0.2, 0.25, 0.8, 0.75}));
    EXPECT_EQ(crop->readouts().first()->text(), QStringLiteral("0.200"));

    struct Case {
        const char *name;
        SegmentCropRect edges;
        std::optional<SegmentCropRect> stored;
    };
    // A left edge of 1.2 is held at 0.99, which leaves 0.01 of width; the right edge is then
    // raised from 0.5 to 1. The top goes from -0.3 to 0 and the bottom from 0.004 to 0.01. In the
    // second case the edges are within 0.00005 of the full frame, which is close enough to count
    // as no crop.
    const Case cases[] = {
        {"edges past each other are repaired", {1.2, -0.3, 0.5, 0.004}, SegmentCropRect{0.99, 0, 1, 0.01}},
        {"the whole frame stores no crop", {0.00005, 0, 1, 0.99995}, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The edges are written straight into the inspector's state because the editor's own drags
        // are already held inside the picture and could not produce them.
        SegmentInspectorState &state = view->state();
        state.cropMinX = c.edges.minX;
        state.cropMinY = c.edges.minY;
        state.cropMaxX = c.edges.maxX;
        state.cropMaxY = c.edges.maxY;
        crop->commitCrop();
        const std::optional<SegmentCropRect> written = stored(clip.id).cropRect;
        // Stops here if one side has a crop and the other has none, so that the expected value is
        // not read when it is empty.
        ASSERT_EQ(written.has_value(), c.stored.has_value());
        if (written) {
            EXPECT_NEAR(written->minX, c.stored->minX, 1e-12);
            EXPECT_NEAR(written->minY, c.stored->minY, 1e-12);
            EXPECT_NEAR(written->maxX, c.stored->maxX, 1e-12);
            EXPECT_NEAR(written->maxY, c.stored->maxY, 1e-12);
        }
        // The switch shows that the user is cropping, not that a crop is stored, so it stays on
        // even when the whole frame is written as none.
        EXPECT_TRUE(view->state().cropEnabled) << "the switch stays on";
    }

    // Off stores no crop through a transaction (the segment has none now) and cancels a drag end
    // still pending.
    const qsizetype before = performs(QStringLiteral("Update Crop"));
    // A drag end is left waiting, so that switching off has something to cancel. Were it to run
    // later, it would bring the crop back.
    crop->scheduleCropCommit({0.3, 0.3, 0.6, 0.6});
    crop->cropToggleChanged(false);
    QTest::qWait(0);
    EXPECT_FALSE(crop->hasPendingCommit());
    EXPECT_EQ(performs(QStringLiteral("Update Crop")), before + 1);
    EXPECT_FALSE(stored(clip.id).cropRect);
    // Past the cancelled commit's time.
    passes(100ms);
    EXPECT_EQ(performs(QStringLiteral("Update Crop")), before + 1);
    EXPECT_FALSE(stored(clip.id).cropRect) << "the pending drag end was cancelled";
    EXPECT_EQ(crop->editor(), nullptr);

    // The inspector goes within 0.06 s of a drag end: nothing is stored for either segment.
    crop->cropToggleChanged(true);
    QTest::qWait(0);
    crop->scheduleCropCommit({0.4, 0.4, 0.6, 0.6});
    const qsizetype pending = performs(QStringLiteral("Update Crop"));
    // The guarded pointer becomes null when the section is destroyed, which proves that closing
    // the inspector really took the section with it.
    QPointer<CropSection> gone(crop);
    // A waiting drag end goes with its inspector, unlike the edits put off by a single turn in the
    // test before, which are still made.
    view.reset();
    EXPECT_TRUE(gone.isNull());
    // Past the drag end's time: nothing is stored.
    passes(150ms);
    EXPECT_EQ(performs(QStringLiteral("Update Crop")), pending);
    EXPECT_FALSE(stored(clip.id).cropRect);
}

// A zoom is stored either as two rectangles or as two levels. A commit keeps the form it finds,
// and it writes nothing if the store's zoom has changed since the inspector last read it.
TEST_F(LayoutSectionsStoreTest, FeatureZoomFormsClampsAndChangesElsewhere)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 14); // 2 s
    auto view = open(clip);
    auto *zoom = view->findChild<FeatureZoomSection *>();
    ASSERT_NE(zoom, nullptr);
    EXPECT_FALSE(zoom->controls()->isVisible());

    zoom->featureZoomToggleChanged(true);
    QTest::qWait(0);
    ASSERT_TRUE(zoom->controls()->isVisible());
    // The clip lasts 2 s, and a new zoom is offered at that full length.
    EXPECT_EQ(zoom->durationRow()->field()->text(), QStringLiteral("2.00"));
    EXPECT_TRUE(zoom->velocityButton(0)->isChecked());
    EXPECT_TRUE(zoom->frameButton(1)->isChecked()) << "editing the end frame";
    EXPECT_TRUE(zoom->aspectLock()->isChecked());
    EXPECT_TRUE(zoom->centerLock()->isChecked());
    for (QCheckBox *lock : {zoom->aspectLock(), zoom->centerLock()})
        EXPECT_NE(qobject_cast<InspectorSwitch *>(lock), nullptr) << "a mini switch";
    ASSERT_NE(zoom->editor(), nullptr);
    EXPECT_EQ(performs(QStringLiteral("Update Feature Zoom")), 0) << "the store keeps its zoom until a commit";

    QSlider *duration = zoom->durationRow()->slider();
    // Half of the 2 s range gives 1.0 s. This first commit also stores the easing and both
    // rectangles, still the full frame, and leaves the levels empty.
    drag(duration, duration->maximum() / 2);
    EXPECT_EQ(performs(QStringLiteral("Update Feature Zoom")), 1);
    SegmentModel now = stored(clip.id);
    EXPECT_EQ(now.zoomDuration, 1.0);
    EXPECT_EQ(now.zoomVelocity, ZoomVelocity::linear);
    EXPECT_EQ(now.zoomRectStart, SegmentCropRect::full());
    EXPECT_EQ(now.zoomRectEnd, SegmentCropRect::full());
    EXPECT_FALSE(now.zoomLevelStart);

    // The frame, the locks and the editor's frame choice commit nothing.
    zoom->frameButton(0)->click();
    // The start frame chosen above and this unlocked aspect are the inspector's own state. The end
    // of the test checks that both outlast switching the zoom off.
    zoom->aspectLock()->click();
    QTest::qWait(0);
    EXPECT_EQ(performs(QStringLiteral("Update Feature Zoom")), 1);

    // A level-form zoom of 7 and 0.4 is written back within 1…5 on its next commit; the easing
    // picker commits a turn later.
    edit(clip.id, [](SegmentModel &s) {
        // Without its rectangles the zoom is defined by the levels alone.
        s.zoomRectStart.reset();
        s.zoomRectEnd.reset();
        s.zoomDuration = 1.5;
        s.zoomLevelStart = 7;
        s.zoomLevelEnd = 0.4;
    });
    // The inspector must take in the outside edit first; otherwise the next commit would find a
    // zoom changed elsewhere and write nothing.
    QTest::qWait(0);
    zoom->velocityButton(1)->click();
    EXPECT_EQ(stored(clip.id).zoomVelocity, ZoomVelocity::linear);
    QTest::qWait(0);
    now = stored(clip.id);
    EXPECT_EQ(now.zoomVelocity, ZoomVelocity::quadratic);
    // 7 is lowered to 5 and 0.4 raised to 1. They were stored out of range until this commit,
    // which was made for the easing.
    EXPECT_EQ(now.zoomLevelStart, 5.0);
    EXPECT_EQ(now.zoomLevelEnd, 1.0);
    EXPECT_EQ(now.zoomDuration, 1.5);
    EXPECT_FALSE(now.zoomRectStart) << "level form kept";

    // Changed elsewhere before the refresh: nothing written, the toast, the stored values shown.
    const qsizetype before = performs(QStringLiteral("Update Feature Zoom"));
    edit(clip.id, [](SegmentModel &s) { s.zoomDuration = 0.75; });
    // With no turn since the edit, the inspector still believes in 1.5 s. The 1.9 stands for a
    // change by the user that has to give way to the stored 0.75.
    view->state().zoomDurationSeconds = 1.9;
    zoom->commitFeatureZoom();
    EXPECT_EQ(performs(QStringLiteral("Update Feature Zoom")), before);
    EXPECT_EQ(store.toasts().request()->message, FeatureZoomSection::updatedElsewhereToast);
    EXPECT_DOUBLE_EQ(view->state().zoomDurationSeconds, 0.75);

    // Off stores none of the six fields; the frame choice and the locks stay.
    zoom->featureZoomToggleChanged(false);
    QTest::qWait(0);
    now = stored(clip.id);
    EXPECT_FALSE(now.zoomDuration || now.zoomVelocity || now.zoomLevelStart || now.zoomLevelEnd || now.zoomRectStart
                 || now.zoomRectEnd);
    EXPECT_EQ(view->state().zoomPanActiveFrame, ZoomPanActiveFrame::start);
    EXPECT_FALSE(view->state().zoomPanAspectLocked);
    EXPECT_FALSE(zoom->controls()->isVisible());

    // A clip of no length shows the note and cannot be switched on.
    EditorStore other;
    // Just the copy has no length; the clip in the fixture's store keeps its 2 s.
    SegmentModel empty = clip;
    empty.duration = 0;
    // Declared after its store, so it is destroyed first and never outlives the store it refers
    // to.
    SegmentInspectorView emptyView(other, empty);
    showInspector(emptyView);
    auto *emptyZoom = emptyView.findChild<FeatureZoomSection *>();
    emptyZoom->setFeatureZoomEnabled(true);
    EXPECT_TRUE(emptyZoom->note()->isVisible());
    EXPECT_EQ(emptyZoom->note()->text(), FeatureZoomSection::zeroDurationNote);
    EXPECT_FALSE(emptyZoom->controls()->isVisible());
    // The request to switch on was refused in the state as well, not merely hidden in the
    // controls.
    EXPECT_FALSE(emptyView.state().zoomEnabled);
}

// An inspector can outlive its segment for a moment. Its commits then find no segment and must
// leave tracks, history and transaction counts as they are.
TEST_F(LayoutSectionsStoreTest, CommitsForASegmentGoneFromTheStoreChangeNothing)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 16);
    auto view = open(clip);
    // The delete comes after opening, so the inspector holds a segment that the store no longer
    // has.
    store.segmentEdits().deleteSegments({clip.id}, QStringLiteral("Delete"));
    const QList<TrackRowModel> tracks = store.tracks();
    const qsizetype history = store.history().editorHistory().undoStack().size();
    // The snapshots are taken after the delete, which is a step of its own and must not count as
    // one of the commits.
    const QHash<QString, qsizetype> performed = m_performed;

    // The commits are called directly, one after another, because what the controls would do for a
    // missing segment is not the point here.
    view->findChild<TransformSection *>()->commitTransform();
    view->findChild<TransformSection *>()->commitFlip();
    view->findChild<VideoLayoutSection *>()->commitVideoLayout();
    view->findChild<ChromaKeySection *>()->setChromaKeyEnabled(true);
    view->findChild<ClipEffectsSection *>()->addClipEffect(ClipEffectType::shake);
    view->findChild<TransitionSection *>()->commitTransition();
    view->findChild<CropSection *>()->commitCrop();
    view->findChild<FeatureZoomSection *>()->commitFeatureZoom();
    // Gives edits that were put off a chance to run, so that they too are covered by the checks.
    QTest::qWait(0);
    EXPECT_EQ(store.tracks(), tracks);
    EXPECT_EQ(store.history().editorHistory().undoStack().size(), history);
    EXPECT_EQ(m_performed, performed) << "no transaction at all";
    EXPECT_EQ(view->state().segment.id, clip.id) << "the inspector keeps its copy";
}

// The hook lets a test act on the sections and read their state without finding widgets. The test
// and the inspector share ownership of it.
TEST_F(LayoutSectionsStoreTest, TheTestingHookDrivesTheCropTransitionAndZoomSections)
{
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    const SegmentModel clip = segmentOf(AssetModelType::video, 20);
    select(clip);
    // The inspector is built here by hand because it has to be given the hook.
    auto view = std::make_unique<SegmentInspectorView>(store, clip, hook);
    showInspector(*view);

    hook->triggerTransitionToggle();
    EXPECT_TRUE(hook->currentTransitionEnabled());
    EXPECT_FALSE(hook->currentSegmentHasTransition()) << "on, not yet committed";

    hook->triggerZoomToggle();
    EXPECT_TRUE(hook->currentZoomEnabled());
    EXPECT_TRUE(hook->currentZoomControlsVisible());
    // The clip's length in seconds, as offered for a new zoom.
    EXPECT_DOUBLE_EQ(hook->currentZoomDurationSeconds(), 2);
    hook->triggerZoomCommit();
    EXPECT_EQ(stored(clip.id).zoomRectEnd, SegmentCropRect::full());

    hook->triggerCropToggle();
    QTest::qWait(0);
    EXPECT_TRUE(hook->currentCropEnabled());
    hook->triggerCropCommit({0.25, 0.25, 0.75, 0.75});
    // No test clock is installed here, so the crop commit waits for its real time and the check
    // allows up to 2 s for it.
    ASSERT_TRUE(processEventsUntil([&] { return stored(clip.id).cropRect.has_value(); }, 2s));
    EXPECT_EQ(hook->currentCropRect(), (SegmentCropRect{0.25, 0.25, 0.75, 0.75}));
    EXPECT_EQ(performs(QStringLiteral("Update Crop")), 1);
}

// A click in the gaps of a clip effect's rows stays on the row: the card behind it sees none.
TEST_F(LayoutSectionsStoreTest, ClicksBetweenAClipEffectRowsPartsStayOnTheRow)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 8);
    auto view = open(clip);
    auto *effects = view->findChild<ClipEffectsSection *>();
    ASSERT_NE(effects, nullptr);
    effects->addClipEffect(ClipEffectType::shake);
    // Carries out the pending layout now, since the click positions below are computed from where
    // the slider lies.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const QList<QWidget *> cards = effects->sectionView()->cards();
    ASSERT_EQ(cards.size(), 1);
    // A mouse press that a widget does not accept is passed on to its parent. The filter on the
    // card counts the presses that arrive there, and it returns false so that the events go on as
    // usual.
    struct PressesSeen : QObject {
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::MouseButtonPress ? 1 : 0;
            return false;
        }
    } seen;
    cards[0]->installEventFilter(&seen);
    for (const char *name : {"Start", "Duration", "Strength"}) {
        SCOPED_TRACE(name);
        auto *row = cards[0]->findChild<QWidget *>(QString::fromLatin1(name));
        ASSERT_NE(row, nullptr);
        // The slider's position is taken within the row, so 4 points to either side of it falls
        // into the gaps next to it.
        const QWidget *slider = row->findChild<QSlider *>();
        // Between the label and the slider, and between the slider and the number box.
        for (const int x : {slider->x() - 4, slider->geometry().right() + 4}) {
            QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(x, row->height() / 2));
            // The count is never reset, so a press that reached the card from an earlier row would
            // also show up here.
            EXPECT_EQ(seen.count, 0) << x;
        }
    }
}

} // namespace
} // namespace quorvel::testing
