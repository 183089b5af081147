/*
 * Drives a real SegmentInspectorView over the fixture's EditorStore and checks both the stored
 * data and the drawn pixels. Tests pick a clip with segmentOf, select it in the store and build a
 * view on it; edits then go in through the view or through store.perform. Changes travel between
 * store and view by way of the event loop, so QTest::qWait(0) marks the points where queued work
 * is allowed to run. Where persistence matters, saveAndSettle comes before reopened, and the clip
 * is read back from there.
 */
#include "InspectorProjectFixture.h"
#include "InspectorViewTestSupport.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorTextField.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/ui-kit/SystemColors.h"

#include <QFrame>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class SegmentInspectorViewTest : public InspectorProjectFixture {};

// Checks one view per segment type twice over: the list from visibleSections, then the child
// widget found under each section's name, with its position, labels and divider.
TEST_F(SegmentInspectorViewTest, EachSegmentTypeDrawsItsSectionsInCatalogueOrderWithTitles)
{
    // The index picks among the project's segments of that type, and the sections are listed top
    // to bottom. These strings serve as the expected raw values, as the object names to find and,
    // in upper case, as the titles.
    struct Case {
        const char *name;
        AssetModelType type;
        qsizetype index;
        QStringList sections;
        QString track;
    };
    // The two video rows differ only in Retouch, which the clip without faces lacks.
    const Case cases[] = {
        {"video of a face clip", AssetModelType::video, 0,
         {"Header", "Tools", "Video", "Location", "Zoom", "Transition", "Crop", "Filters", "Clip Effects", "Retouch", "Chroma Key"},
         "Main"},
        {"video without faces", AssetModelType::video, 1,
         {"Header", "Tools", "Video", "Location", "Zoom", "Transition", "Crop", "Filters", "Clip Effects", "Chroma Key"},
         "Main"},
        {"image: tools listed but not shown", AssetModelType::image, 0,
         {"Header", "Location", "Transition", "Clip Effects", "Crop", "Chroma Key", "Actions"}, "Pictures"},
        {"sticker", AssetModelType::sticker, 0, {"Header", "Location", "Crop"}, "Stickers"},
        {"audio", AssetModelType::audio, 0, {"Header", "Tools", "Audio"}, "Music"},
        {"text", AssetModelType::text, 0, {"Header", "Text", "Font", "Background", "Border", "Effects", "Location"}, "Titles"},
        {"caption", AssetModelType::caption, 0, {"Header", "Caption", "Font", "Background", "Border", "Effects", "Location"},
         "Captions"},
        {"subtitle", AssetModelType::subtitle, 0, {"Header", "Location"}, "Subtitles"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentModel segment = segmentOf(c.type, c.index);
        select(segment);
        SegmentInspectorView view(store, segment, nullptr, sectionsWithScaleRow());
        showInspector(view);
        // One picture serves all pixel checks of this case, so every rectangle below has to be
        // mapped into the view's coordinates first.
        const QImage grab = view.grab().toImage();

        QStringList shown;
        for (InspectorSection section : view.visibleSections())
            shown.append(rawValue(section));
        EXPECT_EQ(shown, c.sections);

        // Starts at -1 so that a first row at top 0 passes. QRect::bottom() is top + height - 1: a
        // row at 0 with height 40 ends at 39, and the next may start at 40 but not at 39.
        int previousBottom = -1;
        for (qsizetype i = 0; i < c.sections.size(); ++i) {
            SCOPED_TRACE(c.sections[i].toStdString());
            QWidget *row = view.findChild<QWidget *>(c.sections[i]);
            ASSERT_NE(row, nullptr);
            ASSERT_TRUE(row->isVisible());
            const QRect rect(row->mapTo(&view, QPoint(0, 0)), row->size());
            EXPECT_GT(rect.top(), previousBottom) << "drawn below the section before it";
            previousBottom = rect.bottom();
            // Each section draws its title: the header its two lines, the others their name (a
            // section with content of its own leads with it). Hidden labels draw nothing.
            QList<QLabel *> labels = row->findChildren<QLabel *>();
            // Visibility is judged relative to the view. Labels left in would add their text to
            // the comparison below and fail the ink check, since they leave no pixels.
            labels.removeIf([&](QLabel *label) { return !label->isVisibleTo(&view); });
            ASSERT_FALSE(labels.isEmpty());
            QStringList texts;
            for (QLabel *label : labels) {
                texts.append(label->text());
                const QRect labelRect(label->mapTo(&view, QPoint(0, 0)), label->size());
                // The point handed over for comparison lies at the label's own height, 20 pixels
                // in from the view's right edge.
                EXPECT_GT(inkPixels(grab, labelRect, QPoint(view.width() - 20, labelRect.center().y())), 10)
                    << label->text().toStdString() << " is drawn";
            }
            if (c.sections[i] == QStringLiteral("Location")) {
                // The section built over the state shows the clip's own value.
                auto *scale = row->findChild<InspectorSliderRow *>();
                // Stops here if the row is missing, because the lines below dereference it. The
                // row comes from sectionsWithScaleRow, passed to the view's constructor.
                ASSERT_NE(scale, nullptr);
                // The box shows two decimals, so a scale of 4 reads "4.00".
                EXPECT_EQ(scale->field()->text(), formatFixed(scaleOf(c.type), 2));
                const QRect field(scale->field()->mapTo(&view, QPoint(0, 0)), scale->field()->size());
                EXPECT_GT(inkPixels(grab, field, QPoint(view.width() - 4, field.center().y())), 10) << "the value is drawn";
                EXPECT_EQ(texts, (QStringList{QStringLiteral("Scale"), QStringLiteral("x")}));
            } else if (i == 0) {
                // The header is known by being first in the list, not by its name. Its second line
                // is built from the segment's own track name, which is then compared with the
                // table regardless of case.
                EXPECT_EQ(texts, (QStringList{QStringLiteral("Inspector"), QStringLiteral("Track: ") + segment.trackName}));
                EXPECT_EQ(segment.trackName.compare(c.track, Qt::CaseInsensitive), 0);
            } else if (c.sections[i] == QStringLiteral("Tools") || c.sections[i] == QStringLiteral("Caption")
                       || (c.sections[i] == QStringLiteral("Effects") && c.type == AssetModelType::caption)) {
                // These sections hold further labels, so only the first is compared; value(0)
                // gives an empty string instead of failing on an empty list.
                EXPECT_EQ(texts.value(0), c.sections[i].toUpper());
            } else {
                EXPECT_EQ(texts, QStringList{c.sections[i].toUpper()});
            }
            // A divider after every section but the last.
            QFrame *divider = row->findChild<QFrame *>(QStringLiteral("divider"));
            // For the last section i + 1 equals the size, so the right side is false and a divider
            // found there fails the test.
            EXPECT_EQ(divider != nullptr, i + 1 < c.sections.size());
            if (divider) {
                const QRect line(divider->mapTo(&view, QPoint(0, 0)), divider->size());
                // The separator colour over the pane's ground, across the row.
                EXPECT_EQ(line.height(), 1);
                EXPECT_EQ(line.width(), row->width());
                // The ground is sampled two pixels above the line, in the same column, so that it
                // comes from the same grab without touching the divider itself.
                const QColor ground = grab.pixelColor(line.center().x(), line.top() - 2);
                const QColor drawn = grab.pixelColor(line.center());
                const double a = SystemColors::separator().alphaF();
                // Expects white laid over the ground with the separator's alpha, per channel. With
                // a ground of 30 and an alpha of 0.1 that is 30 * 0.9 + 255 * 0.1 = 52.5, and a
                // drawn value within 2 of it passes.
                for (const auto &[g, d] : {std::pair{ground.red(), drawn.red()}, {ground.green(), drawn.green()},
                                           {ground.blue(), drawn.blue()}})
                    EXPECT_NEAR(d, g * (1 - a) + 255 * a, 2) << "the divider is drawn";
            }
        }
    }
}

TEST_F(SegmentInspectorViewTest, ABeautyFilterShowsRetouchForAClipWithoutFaces)
{
    // The same clip as "video without faces" in the table above, which has no Retouch section
    // until a beauty filter is set.
    const SegmentModel plain = segmentOf(AssetModelType::video, 1);
    store.perform(QStringLiteral("Update Retouch"), {plain.id}, {}, [&](EditorTransaction &transaction) {
        transaction.setSegmentBeautyFilters({BeautyFilterModel{BeautyFilterModel::BeautyEffectType::skinSmoothing, 0.4}},
                                            plain.id);
    });
    select(plain);
    // The segment is read from the store again, since plain was copied before the filter was
    // added.
    SegmentInspectorView view(store, *store.segment(plain.id));
    showInspector(view);
    EXPECT_TRUE(view.visibleSections().contains(InspectorSection::beautyFilters));
    ASSERT_NE(view.findChild<QWidget *>(QStringLiteral("Retouch")), nullptr);
}

// Follows one typed value through clamping, store, redraw, disk and undo. The order matters: the
// saved file is checked once before the undo and once after it.
TEST_F(SegmentInspectorViewTest, ATypedScaleIsClampedDrawnCommittedAsOneStepSavedAndUndone)
{
    const SegmentModel sticker = segmentOf(AssetModelType::sticker, 3);
    select(sticker);
    auto view = std::make_unique<SegmentInspectorView>(store, sticker, nullptr, sectionsWithScaleRow());
    showInspector(*view);
    auto *row = view->findChild<InspectorSliderRow *>();
    ASSERT_NE(row, nullptr);
    NumericMiniField *field = row->field();
    const double stored = sticker.transform.scaleX;
    ASSERT_EQ(field->text(), formatFixed(stored, 2));
    // Taken before the box gets focus, so that it can be compared with pictures taken after the
    // focus is gone again.
    const QImage before = regionOf(view->grab().toImage(), *view, *row);

    // Qt gives keyboard focus only within the active window, so the window is activated first and
    // the focus is waited for before keys are sent.
    QApplication::setActiveWindow(view.get());
    field->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
    // With the old text selected, the 9 replaces it; otherwise it would be typed into the existing
    // number.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("9"));
    QTest::keyClick(field, Qt::Key_Return);
    postInspectorGlobalBlurRequest(); // the user clicks away: no second commit
    // A box still holding focus could draw differently and spoil the pixel comparisons that
    // follow.
    ASSERT_FALSE(field->hasFocus());

    EXPECT_DOUBLE_EQ(store.segment(sticker.id)->transform.scaleX, 4) << "9 clamped into 0.1…4";
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Update Transform"));
    EXPECT_TRUE(store.history().canUndo());
    QTest::qWait(0); // the store's change comes back to the inspector
    EXPECT_DOUBLE_EQ(view->state().scale, 4);
    const QImage after = regionOf(view->grab().toImage(), *view, *row);
    EXPECT_NE(after, before);

    // The same row of an inspector opened on a clip stored at 4 draws the same pixels.
    SegmentModel storedAtFour = *store.segment(sticker.id);
    // This second store never receives the edit, so the reference row takes its 4.00 from the
    // segment passed in.
    EditorStore other;
    SegmentInspectorView reference(other, storedAtFour, nullptr, sectionsWithScaleRow());
    showInspector(reference);
    auto *referenceRow = reference.findChild<InspectorSliderRow *>();
    EXPECT_EQ(referenceRow->field()->text(), QStringLiteral("4.00"));
    EXPECT_EQ(regionOf(reference.grab().toImage(), reference, *referenceRow), after);

    saveAndSettle();
    std::optional<SegmentModel> onDisk = segmentIn(reopened(), sticker.id);
    ASSERT_TRUE(onDisk);
    EXPECT_DOUBLE_EQ(onDisk->transform.scaleX, 4);

    store.history().undo();
    // The restore may still be running when undo() returns, so events are processed until the
    // history reports that it is done.
    ASSERT_TRUE(processEventsUntil([&] { return !store.history().isRestoringFromHistory(); }));
    EXPECT_DOUBLE_EQ(store.segment(sticker.id)->transform.scaleX, stored);
    // Had the blur after Return committed a second time, one undo would leave another step and
    // canUndo() would still be true.
    EXPECT_FALSE(store.history().canUndo()) << "the edit was one step";
    QTest::qWait(0);
    EXPECT_EQ(field->text(), formatFixed(stored, 2));
    EXPECT_EQ(regionOf(view->grab().toImage(), *view, *row), before);
    saveAndSettle();
    onDisk = segmentIn(reopened(), sticker.id);
    ASSERT_TRUE(onDisk);
    EXPECT_DOUBLE_EQ(onDisk->transform.scaleX, stored);
}

// A deferred commit is bound to the segment the view was opened on: moving the selection or the
// tab must not redirect or drop it, and only deleting the segment does.
TEST_F(SegmentInspectorViewTest, ADeferredCommitLandsOnItsSegmentWhateverWasSelectedMeanwhile)
{
    struct Case {
        const char *name;
        // Runs after deferCommit and before the event loop, the gap in which a user's next action
        // could fall.
        std::function<void(const SegmentModel &)> between;
        bool writes;
    };
    const Case cases[] = {
        {"still selected on the Inspector tab", [](const SegmentModel &) {}, true},
        {"another segment selected",
         [this](const SegmentModel &) { select(segmentOf(AssetModelType::text)); }, true},
        {"the Assets tab shown",
         [this](const SegmentModel &) { store.setInspectorTab(EditorStore::InspectorTab::assets); },
         true},
        {"the Files tab shown",
         [this](const SegmentModel &) { store.setInspectorTab(EditorStore::InspectorTab::files); },
         true},
        {"its track selected",
         [this](const SegmentModel &) {
             store.selection().setSelectedTimelineElement(TimelineSelection::track(store.tracks().first().id));
         },
         true},
        {"the segment deleted",
         [this](const SegmentModel &s) { store.segmentEdits().deleteSegments({s.id}, QStringLiteral("Delete")); },
         false},
    };
    // Each case takes a clip of its own, 2 to 7 for the six cases, so a flip written by one case
    // cannot satisfy the next.
    qsizetype index = 2;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentModel video = segmentOf(AssetModelType::video, index++);
        select(video);
        SegmentInspectorView view(store, video);
        const std::optional<QString> labelBefore = store.lastPerformedActionLabel();
        view.deferCommit(QStringLiteral("Update Flip"), [](EditorTransaction &transaction, const QUuid &id) {
            transaction.updateSegment(id, [](SegmentModel &segment) { segment.flipHorizontal = true; });
        });
        EXPECT_FALSE(store.segment(video.id)->flipHorizontal) << "never inside the caller";
        c.between(video);
        // Gives the event loop its turn, in which the deferred commit runs.
        QTest::qWait(0);
        const std::optional<SegmentModel> now = store.segment(video.id);
        // For the deleted segment the optional is empty, so the left side is false without reading
        // the flag.
        EXPECT_EQ(now && now->flipHorizontal, c.writes);
        if (c.writes) {
            EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Update Flip"));
        } else if (c.name == std::string("the segment deleted")) {
            // The label is still that of the deletion, so no transaction with a label of its own
            // followed it.
            EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Delete"));
        } else {
            EXPECT_EQ(store.lastPerformedActionLabel(), labelBefore);
        }
        // Two cases leave another tab showing, so the Inspector tab is restored before the next
        // one.
        store.setInspectorTab(EditorStore::InspectorTab::inspector);
    }
}

// Uses the view's copied state as the witness: the store takes every volume, but the copy follows
// only while the Inspector tab is shown and the clip is selected.
TEST_F(SegmentInspectorViewTest, StoreChangesReachOnlyTheActiveInspector)
{
    const SegmentModel video = segmentOf(AssetModelType::video, 8);
    select(video);
    SegmentInspectorView view(store, video);
    showInspector(view);
    auto setVolume = [&](double volume) {
        store.perform(QStringLiteral("Update Volume"), {video.id}, {}, [&](EditorTransaction &transaction) {
            transaction.updateSegment(video.id, [&](SegmentModel &segment) { segment.volume = volume; });
        });
    };
    // Set by hand as a marker. It stays true as long as the view ignores changes and is cleared
    // once a change is taken in.
    view.state().shouldNukeAnchoredCaptions = true;
    store.setInspectorTab(EditorStore::InspectorTab::assets);
    setVolume(0.4);
    QTest::qWait(0);
    EXPECT_DOUBLE_EQ(view.state().segmentVolume, 1) << "the Assets tab is shown";
    EXPECT_TRUE(view.state().shouldNukeAnchoredCaptions);

    store.setInspectorTab(EditorStore::InspectorTab::inspector);
    setVolume(0.6);
    QTest::qWait(0);
    EXPECT_DOUBLE_EQ(view.state().segmentVolume, 0.6);
    EXPECT_FALSE(view.state().shouldNukeAnchoredCaptions) << "no caption is anchored to the clip";
    EXPECT_EQ(view.state().segment, *store.segment(video.id));

    // A change queued before the selection moved is dropped when it runs.
    setVolume(0.8);
    // No qWait stands between the write of 0.8 and this selection, so the change is still queued
    // when the selection moves. The view therefore keeps 0.6.
    select(segmentOf(AssetModelType::video, 9));
    QTest::qWait(0);
    EXPECT_DOUBLE_EQ(view.state().segmentVolume, 0.6);
}

TEST_F(SegmentInspectorViewTest, LeavingATextSegmentCommitsItsTypedTextOnce)
{
    // Shared by both views in turn; a view fills in setCurrentText, through which the test enters
    // text without key presses.
    auto hook = std::make_shared<SegmentInspectorView::TestingHook>();
    const SegmentModel title = segmentOf(AssetModelType::text, 4);
    select(title);
    {
        // The inner block ends the view's life, and that is what commits the pending text; the
        // checks after the block rely on it.
        SegmentInspectorView view(store, title, hook);
        showInspector(view);
        ASSERT_TRUE(hook->setCurrentText);
        hook->setCurrentText(QStringLiteral("Typed, not yet committed"));
    }
    EXPECT_EQ(store.segment(title.id)->text, QStringLiteral("Typed, not yet committed"));
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Update Text"));
    const QList<YAMLHistoryEntry> history = store.history().yamlHistory();
    {
        // Opened on the segment as now stored, because title still holds the text from before the
        // edit.
        SegmentInspectorView again(store, *store.segment(title.id), hook);
        showInspector(again);
    }
    EXPECT_EQ(store.history().yamlHistory().size(), history.size()) << "text equal to the store's commits nothing";
    saveAndSettle();
    EXPECT_EQ(segmentIn(reopened(), title.id)->text, QStringLiteral("Typed, not yet committed"));
}

TEST_F(SegmentInspectorViewTest, OutsideEditModeTheFiltersRetouchAndChromaKeyAreDisabled)
{
    // The face clip is needed here, since a video without faces would have no Retouch row to find.
    const SegmentModel video = segmentOf(AssetModelType::video, 0);
    select(video);
    SegmentInspectorView view(store, video);
    showInspector(view);
    const QList<QString> gated{QStringLiteral("Filters"), QStringLiteral("Retouch"), QStringLiteral("Chroma Key")};
    // Holds each row as drawn in edit mode, keyed by section name, for comparison with the
    // playback picture.
    QHash<QString, QImage> editing;
    for (const QString &name : gated) {
        QWidget *row = view.findChild<QWidget *>(name);
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isEnabled());
        editing.insert(name, regionOf(view.grab().toImage(), view, *row));
    }
    // Nothing waits between the switch and the checks, so rows that were disabled only on a later
    // pass of the event loop would fail.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    const QImage playing = view.grab().toImage();
    for (const QString &name : gated) {
        SCOPED_TRACE(name.toStdString());
        QWidget *row = view.findChild<QWidget *>(name);
        EXPECT_FALSE(row->isEnabled());
        EXPECT_NE(regionOf(playing, view, *row), editing.value(name)) << "drawn as disabled";
    }
    // Location is the counterexample: playback must disable the listed sections, not the whole
    // inspector.
    EXPECT_TRUE(view.findChild<QWidget *>(QStringLiteral("Location"))->isEnabled());
    store.setCanvasMode(EditorStore::CanvasMode::edit);
    for (const QString &name : gated)
        EXPECT_TRUE(view.findChild<QWidget *>(name)->isEnabled());
}

} // namespace
} // namespace quorvel::testing
