/*
 * Checks the track inspector from its widgets down to the EditorStore and back: an edit is made
 * through a slider, field, button or testing hook, then the stored track and the inspector's own
 * texts are read again. The inspector is built from a copy of a track, so tests look the track up
 * anew after an edit, by its new name if it was renamed. The help-tip flags and the locale are not
 * part of the store, so the tests that touch them set them up themselves. Tests that look at
 * visibility, focus or pixels show the view first, since those mean nothing on a widget that was
 * never shown.
 */
#include "PaneTestSupport.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/ScopedLocale.h"
#include "tests/testkit/SeparatorHairlines.h"

#include "Quorvel/editor/ui/inspector/InspectorPaneView.h"
#include "Quorvel/editor/ui/inspector/TrackRowInspectorView.h"
#include "Quorvel/editor/ui/settings/HelpTipPopover.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSlider>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

// The four tracks stand for the cases the inspector tells apart: audio with several segments,
// video with a single one, an image track without volume or tools, and an empty track without a
// type.
class TrackRowInspectorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Three clips of 2 s laid end to end, starting at 0, 2 and 4.
        QList<SegmentModel> dialog;
        for (int i = 0; i < 3; ++i)
            dialog.append(paneClip(AssetModelType::audio, QStringLiteral("Dialog"), i * 2.0, 2));
        // None of the tracks has a volume stored, so the inspector starts from its default of 1.0.
        loadTracks(store, {paneTrack(AssetModelType::audio, QStringLiteral("Dialog"), -1, dialog),
                           paneTrack(AssetModelType::video, QStringLiteral("main"), 0,
                                     {paneClip(AssetModelType::video, QStringLiteral("main"), 0, 4)}),
                           paneTrack(AssetModelType::image, QStringLiteral("Stills"), 1,
                                     {paneClip(AssetModelType::image, QStringLiteral("Stills"), 0, 1)}),
                           paneTrack(std::nullopt, QStringLiteral("Spare"), 2, {})});
    }
    // Returns a copy, which a test can keep to compare with later or write back. The name must
    // exist, because trackNamed gives null for an unknown one; where a track may be gone the tests
    // call trackNamed themselves.
    TrackRowModel trackOf(const QString &name) const { return *trackNamed(store, name); }
    // The view gets the track as the store holds it at this moment. Handing out a unique_ptr lets
    // a test end the inspector in the middle, which some of the checks depend on.
    std::unique_ptr<TrackRowInspectorView> inspector(const QString &name, std::shared_ptr<TrackRowInspectorTestingHook> hook = {})
    {
        return std::make_unique<TrackRowInspectorView>(store, trackOf(name), std::move(hook));
    }

    EditorStore store;
};

// Names are compared after trimming and with regard to case, so "  main " collides with "main"
// while "MAIN" does not. The track's own name does not count as taken.
TEST_F(TrackRowInspectorTest, RenamingTrimsRefusesTakenNamesAndRenamesTheSegments)
{
    auto view = inspector(QStringLiteral("Dialog"));
    struct Case {
        const char *name;
        QString proposed;
        std::optional<QString> error;
    };
    const Case cases[] = {
        {"three spaces", QStringLiteral("   "), QStringLiteral("Name cannot be empty")},
        {"empty", QString(), QStringLiteral("Name cannot be empty")},
        {"another track's name with spaces", QStringLiteral("  main "), QStringLiteral("A track named 'main' already exists")},
        {"another's name in other letters", QStringLiteral("MAIN"), std::nullopt},
        {"its own name padded", QStringLiteral(" Dialog "), std::nullopt},
    };
    view->beginRename();
    EXPECT_EQ(view->proposedName(), QStringLiteral("Dialog"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->setProposedName(c.proposed);
        EXPECT_EQ(view->nameError(), c.error);
        // The confirm button has to follow the same verdict as the error text, at each change and
        // before anything is committed.
        EXPECT_EQ(view->confirmRenameButton()->isEnabled(), !c.error && !c.proposed.isEmpty());
    }
    // The commit is called directly, past the disabled button, so it has to check the name by
    // itself.
    view->setProposedName(QStringLiteral("main"));
    view->commitRename();
    EXPECT_TRUE(view->isEditingName()) << "a refused commit stays in edit mode";
    EXPECT_EQ(trackOf(QStringLiteral("Dialog")).trackName, QStringLiteral("Dialog"));

    // With the old proposal selected, the typed text replaces it. The spaces around the new name
    // are typed too and have to be gone from the stored one.
    view->nameField()->selectAll();
    QTest::keyClicks(view->nameField(), QStringLiteral(" Voice  "));
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    EXPECT_FALSE(view->isEditingName());
    EXPECT_TRUE(view->proposedName().isEmpty());
    // This points into the store's own list, so it is read before the store is edited again.
    const TrackRowModel *renamed = trackNamed(store, QStringLiteral("Voice"));
    ASSERT_TRUE(renamed);
    // Each segment carries the name of its track, so a rename that changed the track alone would
    // leave its segments on the old name.
    for (const SegmentModel &segment : renamed->segments)
        EXPECT_EQ(segment.trackName, QStringLiteral("Voice"));
    EXPECT_EQ(view->nameLabel()->text(), QStringLiteral("Voice"));

    view->beginRename();
    view->setProposedName(QStringLiteral("Other"));
    view->cancelRename();
    EXPECT_TRUE(trackNamed(store, QStringLiteral("Voice")));
}

TEST_F(TrackRowInspectorTest, VolumeAndTheRowsOfEachTrackType)
{
    // The track-volume tip is due once an audio track exists and a track inspector opened twice;
    // the tool-pick tip, ranked ahead of it, is done once a tool family was picked.
    GenerateToolPickTip::hasPickedToolFamily.set(true);
    // One opening is counted beforehand, which makes the inspector shown below the second.
    TrackVolumeTip::trackInspectorOpenCount.set(1);
    auto view = inspector(QStringLiteral("Dialog"));
    shownAndGrabbed(*view, {360, 600});
    // The last condition comes true when the view is already on screen, so the popover has a
    // laid-out row to point at.
    TrackVolumeTip::hasAudioTrack.set(true);
    // The volume row carries the tip: its popover opens beneath the row and the first use of the
    // volume retires it.
    QWidget *volumeRow = view->volumeSlider()->parentWidget();
    // Looking at direct children alone makes sure that the tip hangs on the row itself and not on
    // a widget deeper inside it.
    auto *tip = volumeRow->findChild<HelpTipPopoverModifier *>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ(tip->tip().id, TrackVolumeTip::tip().id);
    EXPECT_EQ(tip->priority(), 10);
    // The popover comes up later through the event loop, and until then there may be none, hence
    // the null check in the condition.
    ASSERT_TRUE(processEventsUntil([&] { return tip->popover() && tip->popover()->isVisible(); }, 5s));
    // The anchor is the middle of the row's bottom edge in screen coordinates. It is worked out at
    // each call, so the same check holds after the window has moved. A failed ASSERT in here
    // leaves the lambda, not the test.
    const auto expectBeneathTheRow = [&] {
        const QPoint anchor = volumeRow->mapToGlobal(QPoint(volumeRow->width() / 2, volumeRow->height()));
        HelpTipPopoverWindow *frame = tip->popoverWindow();
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->mapToGlobal(frame->arrowTip()), anchor) << "the arrow's tip touches the row's centre";
        EXPECT_EQ(tip->popover()->mapToGlobal(QPoint(0, 0)).y(), anchor.y() + HelpTipPopoverWindow::arrowHeight);
    };
    expectBeneathTheRow();
    view->move(view->pos() + QPoint(40, 30)); // the window moves: the popover follows it
    QCoreApplication::processEvents();
    expectBeneathTheRow();
    // With nothing stored the volume counts as 1.0. The slider works in hundredths, so it stands
    // at 100, and setting it to 50 below stores 0.5.
    EXPECT_DOUBLE_EQ(view->volume(), 1.0);
    EXPECT_EQ(view->volumeSlider()->value(), 100);
    EXPECT_EQ(view->volumeField()->text(), QStringLiteral("1.00"));
    view->volumeSlider()->setValue(50);
    EXPECT_EQ(trackOf(QStringLiteral("Dialog")).volume, 0.5);
    EXPECT_EQ(TipStore::shared().invalidationReason(TrackVolumeTip::tip().id), TipInvalidationReason::actionPerformed);
    EXPECT_TRUE(processEventsUntil([&] { return !tip->constrainedPopoverPresented(); }, 5s));
    // These flags are static and outlive the fixture, so they are cleared by hand before the test
    // goes on to plain volume edits.
    GenerateToolPickTip::hasPickedToolFamily.set(false);
    TrackVolumeTip::hasAudioTrack.set(false);
    view->volumeField()->setFocus();
    view->volumeField()->selectAll();
    QTest::keyClicks(view->volumeField(), QStringLiteral("3"));
    QTest::keyClick(view->volumeField(), Qt::Key_Return);
    EXPECT_EQ(trackOf(QStringLiteral("Dialog")).volume, 3.0) << "typed values are stored as typed";
    // 3.0 would be 300 on the slider, which ends at 200. The knob stops there without writing its
    // own value back, so the store keeps 3.0.
    EXPECT_EQ(view->volumeSlider()->value(), 200);

    struct Case {
        const char *track;
        const char *type;
        bool media;
    };
    // Audio and video tracks have the volume and the tools; image tracks and the empty track hide
    // both.
    for (const Case &c : {Case{"Dialog", "AUDIO", true}, Case{"main", "VIDEO", true}, Case{"Stills", "IMAGE", false},
                          Case{"Spare", "EMPTY", false}}) {
        SCOPED_TRACE(c.track);
        auto shown = inspector(QString::fromLatin1(c.track));
        // isVisible() is false for a child of a window that is not shown, so without this the two
        // media cases would fail and the others would pass for the wrong reason.
        shownAndGrabbed(*shown, {360, 600});
        EXPECT_EQ(shown->typeLabel()->text(), QString::fromLatin1(c.type));
        EXPECT_EQ(shown->volumeSlider()->isVisible(), c.media);
        EXPECT_EQ(shown->toolsSection()->isVisible(), c.media);
    }
    // The temporary inspector lives until the end of the whole expression, long enough for its
    // label to be read.
    EXPECT_EQ(inspector(QStringLiteral("Stills"))->segmentCountLabel()->text(), QStringLiteral("1"));
}

// The volume goes to the track as the user sets it while playback goes on: every slider value,
// and a number typed into the field as typed; a text that is no number gives the stored one back.
TEST_F(TrackRowInspectorTest, TheTracksEditsAreStoredAsSetWhilePlaybackGoesOn)
{
    auto view = inspector(QStringLiteral("Dialog"));
    shownAndGrabbed(*view, {360, 600});
    // Set before the first edit, so that each later look at the mode shows whether that edit ended
    // playback.
    store.setCanvasMode(EditorStore::CanvasMode::playback);
    view->volumeSlider()->setValue(50);
    EXPECT_EQ(trackOf(QStringLiteral("Dialog")).volume, 0.5);
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::playback) << "playback goes on while the slider moves";

    struct Case {
        const char *name;
        const char *typed;
        double stored;
        const char *shown;
        int slider;
    };
    // The rounds build on each other, so their order counts. 0.255 is shown as 0.26 and puts the
    // slider at 25.5, rounded to 26, yet is stored in full. The refused texts after it must leave
    // 0.255 in the store, which would read 0.26 if the field's rounded text had been taken back.
    const Case cases[] = {
        {"beyond the slider", "1500", 1500, "1500.00", 200},
        {"below zero", "-1", -1, "-1.00", 0},
        {"more digits than shown", "0.255", 0.255, "0.26", 26},
        {"no number", "loud", 0.255, "0.26", 26},
        {"no finite number", "inf", 0.255, "0.26", 26},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Focus and selection are set anew in each round, so the typed keys replace the text the
        // last commit left in the field.
        view->volumeField()->setFocus();
        view->volumeField()->selectAll();
        QTest::keyClicks(view->volumeField(), QString::fromLatin1(c.typed));
        QTest::keyClick(view->volumeField(), Qt::Key_Return);
        EXPECT_EQ(trackOf(QStringLiteral("Dialog")).volume, c.stored);
        EXPECT_EQ(view->volumeField()->text(), QString::fromLatin1(c.shown));
        EXPECT_EQ(view->volumeSlider()->value(), c.slider);
        EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::playback);
    }

    // A rename and the deletion of an empty track leave playback running too.
    view->beginRename();
    view->setProposedName(QStringLiteral("Narration"));
    view->commitRename();
    // Looked up under the new name, and all three segments have come along.
    EXPECT_EQ(trackOf(QStringLiteral("Narration")).segments.size(), 3);
    auto spare = inspector(QStringLiteral("Spare"));
    // An empty track is deleted without a question, so there is no dialog to answer here.
    spare->requestDeleteTrack();
    EXPECT_FALSE(trackNamed(store, QStringLiteral("Spare")));
    EXPECT_EQ(store.canvasMode(), EditorStore::CanvasMode::playback);
}

// The volume field shows the volume as the user's locale writes it and reads that form back; a
// number written with a point is still read.
TEST_F(TrackRowInspectorTest, TheVolumeFieldShowsAndReadsTheUsersLocale)
{
    struct Case {
        const char *name;
        const char *locale;
        QString shownFirst;
        QString typed;
        double stored;
        QString shown;
    };
    // In German both the comma and the point are decimal marks: "1.500" is stored as 1.5 and shown
    // as "1,50", not read as fifteen hundred. In English "0,5" is refused, so the volume stays at
    // 1.0 and the field returns to "1.00".
    const Case cases[] = {
        {"German decimal comma", "de_DE.UTF-8", QStringLiteral("1,00"), QStringLiteral("0,5"), 0.5, QStringLiteral("0,50")},
        {"German with a point", "de_DE.UTF-8", QStringLiteral("1,00"), QStringLiteral("1.25"), 1.25, QStringLiteral("1,25")},
        {"German minus", "de_DE.UTF-8", QStringLiteral("1,00"), QStringLiteral("-0,75"), -0.75, QStringLiteral("-0,75")},
        {"German group separator is no grouping", "de_DE.UTF-8", QStringLiteral("1,00"), QStringLiteral("1.500"), 1.5,
         QStringLiteral("1,50")},
        {"English comma is no number", "en_US.UTF-8", QStringLiteral("1.00"), QStringLiteral("0,5"), 1.0, QStringLiteral("1.00")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Declared before the view and so destroyed after it: the locale holds while the inspector
        // is built, used and taken down, and ends with the round.
        const ScopedLocale locale(c.locale);
        TrackRowModel dialog = trackOf(QStringLiteral("Dialog"));
        // Each round starts without a stored volume, so that the first text shown is the default
        // 1.0 and not the result of the round before. The copy keeps the track's id, by which the
        // store replaces its own.
        dialog.volume.reset();
        store.trackEdits().upsertTrack(dialog);
        auto view = inspector(QStringLiteral("Dialog"));
        shownAndGrabbed(*view, {360, 600});
        EXPECT_EQ(view->volumeField()->text(), c.shownFirst);
        view->volumeField()->setFocus();
        view->volumeField()->selectAll();
        QTest::keyClicks(view->volumeField(), c.typed);
        QTest::keyClick(view->volumeField(), Qt::Key_Return);
        // A refused text leaves no volume stored at all, which counts as 1.0.
        EXPECT_EQ(trackOf(QStringLiteral("Dialog")).volume.value_or(1.0), c.stored);
        EXPECT_EQ(view->volumeField()->text(), c.shown);
    }
}

// An inspector that goes while its volume field holds the focus (another selection, the pane
// closed) commits what was typed there, as the focus leaving the field does; a committed one
// stays as it was, and a track deleted meanwhile stays deleted.
TEST_F(TrackRowInspectorTest, AVolumeTypedWhenTheInspectorGoesIsKept)
{
    // The three ways differ in what happens between typing 0.25 and the end of the view. If it
    // just goes, 0.25 must be stored. If Return committed it and the volume was then cleared
    // elsewhere, the result must stay at the default 1.0. If the track was deleted, the late
    // commit must not bring it back.
    enum class Then { goes, committedFirst, trackDeleted };
    for (const Then then : {Then::goes, Then::committedFirst, Then::trackDeleted}) {
        SCOPED_TRACE(int(then));
        TrackRowModel dialog = trackOf(QStringLiteral("Dialog"));
        dialog.volume.reset();
        store.trackEdits().upsertTrack(dialog);
        auto view = inspector(QStringLiteral("Dialog"));
        shownAndGrabbed(*view, {360, 600});
        view->volumeField()->setFocus();
        // What is under test is text pending in a focused field; without the focus the round would
        // show nothing.
        ASSERT_TRUE(view->volumeField()->hasFocus());
        view->volumeField()->selectAll();
        QTest::keyClicks(view->volumeField(), QStringLiteral("0.25"));
        if (then == Then::committedFirst) {
            QTest::keyClick(view->volumeField(), Qt::Key_Return);
            // The copy has no volume, so writing it back clears the 0.25 that Return has just
            // stored. A second commit by the closing view would show up as 0.25 again.
            store.trackEdits().upsertTrack(dialog); // changed since, elsewhere: no later commit writes over it
        } else if (then == Then::trackDeleted) {
            ASSERT_TRUE(store.trackEdits().deleteTrack(dialog.id));
        }
        // Destroying the view is the step under test; the text is still in the field at this
        // point.
        view.reset();
        // Searched by id and not through trackOf, which needs the track to exist and one of the
        // rounds deletes it.
        const auto stored = std::find_if(store.tracks().cbegin(), store.tracks().cend(),
                                         [&](const TrackRowModel &track) { return track.id == dialog.id; });
        if (then == Then::trackDeleted) {
            EXPECT_EQ(stored, store.tracks().cend()) << "the deleted track came back";
            // Puts the track back for whatever round follows, as each begins by looking it up by
            // name.
            store.trackEdits().upsertTrack(dialog);
            // The iterator stands at the end here, so the checks below must not dereference it.
            continue;
        }
        ASSERT_NE(stored, store.tracks().cend());
        EXPECT_EQ(stored->volume.value_or(1.0), then == Then::committedFirst ? 1.0 : 0.25);
    }
}

TEST_F(TrackRowInspectorTest, TheGrabShowsTheNameAndTheVolume)
{
    auto view = inspector(QStringLiteral("Dialog"));
    const QImage before = shownAndGrabbed(*view, {360, 600});
    const QRect nameArea = areaOf(*view, *view->nameLabel());
    const QRect fieldArea = areaOf(*view, *view->volumeField());
    const QRect sliderArea = areaOf(*view, *view->volumeSlider());
    // A pixel near the top right corner of the label serves as the background. inkIn counts a
    // pixel when its differences in red, green and blue add up to more than 90: on white, a grey
    // of 220 counts with 3 * 35 = 105, one of 230 with 75 does not.
    EXPECT_GT(inkIn(before, nameArea, before.pixelColor(nameArea.right() - 1, nameArea.top())), 10) << "the name is drawn";
    // In a pane taller than its rows the rows keep their own heights, one under the other: the
    // name row's height is its field's, the type row follows it closely.
    const QWidget *nameRow = view->nameLabel()->parentWidget()->parentWidget()->parentWidget();
    EXPECT_LE(nameRow->height(), 32);
    // The distance is taken from the name row's last pixel row to the top of the type label, so a
    // layout that spread the rows over the tall pane would exceed it.
    EXPECT_LE(areaOf(*view, *view->typeLabel()).top() - areaOf(*view, *nameRow).bottom(), 24);
    // Under the header, after the volume and after the tools: hairlines in the separator colour.
    EXPECT_EQ(separatorHairlines(*view, before), 3);
    view->beginRename();
    view->setProposedName(QStringLiteral("Narration"));
    view->commitRename();
    view->volumeSlider()->setValue(25);
    const QImage after = view->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The label's area is measured again, since another name can give it another width; the field
    // and the slider are compared in the rectangles they had before.
    EXPECT_NE(before.copy(nameArea), after.copy(areaOf(*view, *view->nameLabel()))) << "the new name is drawn";
    EXPECT_NE(before.copy(fieldArea), after.copy(fieldArea)) << "0.25 is drawn in the field";
    EXPECT_NE(before.copy(sliderArea), after.copy(sliderArea)) << "the knob moved";
    EXPECT_EQ(view->volumeField()->text(), QStringLiteral("0.25"));
}

// Blocks stand 8 points apart; only the divider under the header has 4 points of its own above
// and below it.
TEST_F(TrackRowInspectorTest, OnlyTheHeadersDividerHasPaddingOfItsOwn)
{
    auto view = inspector(QStringLiteral("Dialog"));
    shownAndGrabbed(*view, {360, 600});
    // The dividers are recognised by their shape: visible, 1 pixel high and more than 20 wide,
    // which leaves out small or hidden helpers.
    QList<QRect> hairlines;
    for (const QWidget *child : view->findChildren<QWidget *>())
        if (child->isVisible() && child->height() == 1 && child->width() > 20)
            hairlines.append(areaOf(*view, *child));
    // findChildren follows the object tree, not the screen. Sorted by height, the first is the
    // divider under the header and the second the one after the volume.
    std::sort(hairlines.begin(), hairlines.end(), [](const QRect &a, const QRect &b) { return a.top() < b.top(); });
    ASSERT_EQ(hairlines.size(), 3);
    const QWidget *volumeRow = view->volumeSlider()->parentWidget();
    // QRect::bottom() is the last row inside the rectangle, hence the extra 1: with a bottom at 99
    // and a divider at 108, the rows 100 to 107 are free, which makes 8.
    EXPECT_EQ(hairlines[1].top() - areaOf(*view, *volumeRow).bottom() - 1, 8) << "after the volume";
    // The header's divider: 8 between blocks, then its own 4.
    const QList<QLabel *> labels = view->findChildren<QLabel *>();
    // The header is found by how its text begins, which no track name of this fixture shares.
    const auto header = std::find_if(labels.cbegin(), labels.cend(),
                                     [](const QLabel *label) { return label->text().startsWith(QStringLiteral("Track: ")); });
    ASSERT_NE(header, labels.cend());
    EXPECT_EQ(hairlines[0].top() - areaOf(*view, **header).bottom() - 1, 8 + 4);
}

TEST_F(TrackRowInspectorTest, TheRenamePencilLightsOnGreyUnderThePointerAndRenamesOnAClick)
{
    auto view = inspector(QStringLiteral("Dialog"));
    shownAndGrabbed(*view, {360, 600});
    auto *pencil = view->findChild<QPushButton *>(QStringLiteral("renameTrack"));
    ASSERT_TRUE(pencil);
    // A corner of its plate, clear of the symbol.
    const QPoint corner = pencil->mapTo(view.get(), QPoint(2, pencil->height() / 2));
    // Grabs the view anew at each call, so the three readings show the button before, during and
    // after the hover. The lightness is a single number from 0 to 255, which makes a small change
    // of grey easy to compare.
    const auto plate = [&] { return view->grab().toImage().pixelColor(corner).lightness(); };
    const int rest = plate();
    pointerEnters(pencil);
    EXPECT_GT(std::abs(plate() - rest), 10) << "grey at 25 % under the pointer";
    pointerLeaves(pencil);
    // Exact equality is possible because nothing else at this pixel changes between the two grabs.
    EXPECT_EQ(plate(), rest) << "nothing behind it at rest";
    QTest::mouseClick(pencil, Qt::LeftButton);
    EXPECT_TRUE(view->isEditingName());

    // Edit mode: the plain field on its grey plate, a green confirm and a red cancel.
    QCoreApplication::processEvents();
    // One image taken after the edit mode was laid out; both colour counts below read from it.
    const QImage editing = view->grab().toImage();
    auto *field = view->findChild<QLineEdit *>(QStringLiteral("trackNameField"));
    auto *confirm = view->findChild<QPushButton *>(QStringLiteral("confirmRename"));
    auto *cancel = view->findChild<QPushButton *>(QStringLiteral("cancelRename"));
    ASSERT_TRUE(field && confirm && cancel);
    // Counts the pixels of one widget's area that pass a test. The tests ask for one channel to
    // lead the others by a clear margin, so greys, whose channels are equal, never count and the
    // plate or the background cannot pass for the symbol.
    const auto count = [&](QWidget *widget, auto &&test) {
        int n = 0;
        const QRect area = areaOf(*view, *widget);
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                n += test(editing.pixelColor(x, y)) ? 1 : 0;
        return n;
    };
    EXPECT_GT(count(confirm, [](QColor c) { return c.green() > c.red() + 60 && c.green() > c.blue() + 40; }), 5) << "green";
    EXPECT_GT(count(cancel, [](QColor c) { return c.red() > c.green() + 60 && c.red() > c.blue() + 60; }), 5) << "red";
}

TEST_F(TrackRowInspectorTest, DeletingAsksWithTheSegmentCountAndAnEmptyTrackGoesAtOnce)
{
    auto spare = inspector(QStringLiteral("Spare"));
    // With no segments to lose, the track goes at once and the confirmation state is never
    // entered.
    spare->requestDeleteTrack();
    EXPECT_FALSE(trackNamed(store, QStringLiteral("Spare")));
    EXPECT_FALSE(spare->showDeleteConfirmation());

    // A single segment switches both the noun and the pronoun to the singular; the message for
    // three, below, has the plural of both.
    EXPECT_EQ(inspector(QStringLiteral("main"))->deleteConfirmationMessage(),
              QStringLiteral("Track main contains 1 segment. Deleting the track would also delete this segment. Proceed?"));
    auto view = inspector(QStringLiteral("Dialog"));
    EXPECT_EQ(view->deleteConfirmationMessage(),
              QStringLiteral("Track Dialog contains 3 segments. Deleting the track would also delete these segments. Proceed?"));
    shownAndGrabbed(*view, {360, 600});
    // The click returns while the dialog is open, so the test can examine it and press its buttons
    // from the same thread. A dialog that ran its own blocking loop would stop the test here.
    QTest::mouseClick(view->deleteTrackButton(), Qt::LeftButton);
    EXPECT_TRUE(view->showDeleteConfirmation());
    auto *alert = view->findChild<QMessageBox *>(QStringLiteral("deleteTrackConfirmation"));
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->text(), QStringLiteral("Delete Track?"));
    EXPECT_EQ(alert->informativeText(), view->deleteConfirmationMessage());
    QAbstractButton *cancel = nullptr;
    QAbstractButton *confirm = nullptr;
    // The buttons are told apart by their text, and the check after the loop makes sure both were
    // found before either is used.
    for (QAbstractButton *button : alert->buttons()) {
        if (button->text() == QStringLiteral("Cancel"))
            cancel = button;
        if (button->text() == QStringLiteral("Delete Track"))
            confirm = button;
    }
    ASSERT_TRUE(cancel && confirm);
    EXPECT_EQ(alert->buttonRole(confirm), QMessageBox::DestructiveRole);
    // Cancelling has to reset the flag as well as close the dialog, and the track stays.
    cancel->click();
    EXPECT_FALSE(view->showDeleteConfirmation());
    EXPECT_TRUE(trackNamed(store, QStringLiteral("Dialog")));

    QTest::mouseClick(view->deleteTrackButton(), Qt::LeftButton);
    // Looked up again for the second opening, as the earlier pointer may belong to a dialog that
    // is gone.
    alert = view->findChild<QMessageBox *>(QStringLiteral("deleteTrackConfirmation"));
    ASSERT_TRUE(alert);
    for (QAbstractButton *button : alert->buttons())
        if (button->text() == QStringLiteral("Delete Track"))
            button->click();
    EXPECT_FALSE(trackNamed(store, QStringLiteral("Dialog")));
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Delete Track"));
    EXPECT_EQ(view->track().trackName, QStringLiteral("Dialog")) << "the last copy stays until the pane replaces it";
}

// Covers the ways an edit can start, through the rename field, the slider, a direct delete and a
// confirmed one. Each has to leave the store unchanged and say why with the toast.
TEST_F(TrackRowInspectorTest, WhileTheAgentsYAMLAppliesTheTrackEditsAreRefusedWithTheSyncingToast)
{
    // Kept from before the first round, so a change slipping through in any round is still seen in
    // the later ones.
    const TrackRowModel dialogBefore = trackOf(QStringLiteral("Dialog"));
    struct Case {
        const char *name;
        const char *track;
        std::function<void(TrackRowInspectorView &)> act;
    };
    const Case cases[] = {
        {"a rename", "Dialog",
         [](TrackRowInspectorView &view) {
             view.beginRename();
             view.nameField()->selectAll();
             QTest::keyClicks(view.nameField(), QStringLiteral("Voice"));
             QTest::keyClick(view.nameField(), Qt::Key_Return);
         }},
        {"a volume", "Dialog", [](TrackRowInspectorView &view) { view.volumeSlider()->setValue(40); }},
        {"deleting an empty track", "Spare", [](TrackRowInspectorView &view) { view.requestDeleteTrack(); }},
        {"confirming a delete", "Dialog", [](TrackRowInspectorView &view) { view.confirmDeleteTrack(); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = inspector(QString::fromLatin1(c.track));
        // Cleared first, so that the toast found afterwards must come from this round's edit.
        store.toasts().clear();
        // The flag is on just around the edit: the inspector is built before, and the checks run
        // after it is off again.
        store.setApplyingYAML(true);
        c.act(*view);
        const std::optional<TimelineToastRequest> toast = store.toasts().request();
        store.setApplyingYAML(false);
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->message, TimelineToasts::syncingMessage);
        // Fatal, because trackOf below dereferences the track.
        ASSERT_TRUE(trackNamed(store, QStringLiteral("Dialog")));
        EXPECT_TRUE(trackNamed(store, QStringLiteral("Spare")));
        // Neither side has a volume stored, and two empty optionals compare equal.
        EXPECT_EQ(trackOf(QStringLiteral("Dialog")).volume, dialogBefore.volume);
        EXPECT_EQ(trackOf(QStringLiteral("Dialog")).segments.size(), dialogBefore.segments.size());
        // This holds for the empty track as well: its slider is hidden but still stands at the
        // default.
        EXPECT_EQ(view->volumeSlider()->value(), 100) << "the slider is back on the stored volume";
    }

    // A refused rename keeps the field open; once the apply is over the same Return renames.
    auto view = inspector(QStringLiteral("Dialog"));
    view->beginRename();
    view->setProposedName(QStringLiteral("Voice"));
    store.setApplyingYAML(true);
    view->commitRename();
    EXPECT_TRUE(view->isEditingName());
    EXPECT_EQ(view->proposedName(), QStringLiteral("Voice"));
    store.setApplyingYAML(false);
    // Nothing is typed again: the refused commit kept the proposal in the field, and this Return
    // sends the same text.
    QTest::keyClick(view->nameField(), Qt::Key_Return);
    EXPECT_FALSE(view->isEditingName());
    EXPECT_TRUE(trackNamed(store, QStringLiteral("Voice")));
}

// The hook is a set of callbacks shared by the test and the inspectors. Appearing installs an
// inspector's callbacks together with its token, and disappearing clears them if they are still
// its own.
TEST_F(TrackRowInspectorTest, TheHookFollowsTheInspectorThatAppearedLast)
{
    auto hook = std::make_shared<TrackRowInspectorTestingHook>();
    {
        TrackRowInspectorView silent(store, trackOf(QStringLiteral("main")));
        shownAndGrabbed(silent, {360, 600});
        // Without parentheses this asks whether the callback is set; the calls further down, with
        // parentheses, run it.
        EXPECT_FALSE(hook->currentTrackName) << "no hook given, nothing installed";
    }
    auto first = inspector(QStringLiteral("Dialog"), hook);
    shownAndGrabbed(*first, {360, 600});
    // The token tells which inspector owns the callbacks at the moment.
    EXPECT_EQ(hook->installationToken, first->hookInstallationToken());
    EXPECT_EQ(hook->currentTrackName(), QStringLiteral("Dialog"));
    EXPECT_EQ(hook->currentSegmentCount(), 3);
    EXPECT_FALSE(hook->currentVolume()) << "no volume stored while 1.00 shows";

    hook->triggerRenameStart();
    EXPECT_TRUE(hook->currentIsEditingName());
    hook->setProposedName(QStringLiteral("main"));
    EXPECT_EQ(hook->currentRenameError(), QStringLiteral("A track named 'main' already exists")) << "at once, before a commit";
    hook->setProposedName(QStringLiteral("Narration"));
    EXPECT_EQ(hook->currentEditingName(), QStringLiteral("Narration"));
    // After the commit the same callback reports the new name, so it reads the current track and
    // not a value caught at installation.
    hook->triggerRenameCommit();
    EXPECT_EQ(hook->currentTrackName(), QStringLiteral("Narration"));

    // B appears before A disappears: B keeps the hook.
    auto second = inspector(QStringLiteral("main"), hook);
    shownAndGrabbed(*second, {360, 600});
    // The first inspector goes while the second one's callbacks are in place. If it cleared the
    // hook without comparing tokens, the next call would run into an empty callback.
    first->hide();
    first.reset();
    EXPECT_EQ(hook->currentTrackName(), QStringLiteral("main"));
    EXPECT_FALSE(hook->currentDeleteConfirmationPresented());
    hook->triggerDeleteConfirm();
    EXPECT_FALSE(trackNamed(store, QStringLiteral("main"))) << "deleted without the dialog";

    const QUuid token = second->hookInstallationToken();
    // The second inspector still owns the hook, so hiding it empties the callbacks. The token is
    // left as it was, which is why it was read beforehand.
    second->hide();
    EXPECT_FALSE(hook->currentTrackName);
    EXPECT_FALSE(hook->triggerDeleteTapped);
    EXPECT_EQ(hook->installationToken, token);
}

TEST_F(TrackRowInspectorTest, ThePaneHandsItsHookToEveryTrackInspector)
{
    InspectorPaneView::Options options;
    // The test and the pane share this one object, so whatever an inspector installs in it can be
    // read here through the options.
    options.trackRowInspectorTestingHook = std::make_shared<TrackRowInspectorTestingHook>();
    InspectorPaneView pane(store, options);
    shownAndGrabbed(pane, {360, 700});
    store.selection().setSelectedTimelineElement(TimelineSelection::track(trackOf(QStringLiteral("Dialog")).id));
    // Read straight after the selection, with no events processed in between, so the pane must
    // have the new inspector in place by the time the call returns.
    EXPECT_EQ(options.trackRowInspectorTestingHook->currentTrackName(), QStringLiteral("Dialog"));
    store.selection().setSelectedTimelineElement(TimelineSelection::track(trackOf(QStringLiteral("main")).id));
    EXPECT_EQ(options.trackRowInspectorTestingHook->currentTrackName(), QStringLiteral("main"));
    // With nothing selected the inspector goes and takes its callbacks along.
    store.selection().setSelectedTimelineElement(std::nullopt);
    EXPECT_FALSE(options.trackRowInspectorTestingHook->currentTrackName);
    // Runs the events still waiting while the pane and the store exist.
    QCoreApplication::processEvents();
}

// A track name an agent wrote with markup in it is shown as the text it is: no picture is
// loaded (a PNG, /dev/zero or a FIFO named by an <img> tag), and the label keeps one line's height.
// A name longer than the row stays on its one line, cut at its end: the pencil after it stays in
// the inspector, where a click reaches it; the header's copy of it wraps or is cut, never widening
// the inspector, with or without spaces to break at.
TEST_F(TrackRowInspectorTest, ALongNameIsCutOnItsLineAndThePencilStaysInView)
{
    // One name has spaces to break at and one has none, as a layout may handle the first well and
    // still be stretched by the second. Trimming drops the space that the last repetition leaves.
    for (const QString &name : {QStringLiteral("Interview with the harbour master, second camera, take two ").repeated(4).trimmed(),
                                QStringLiteral("interview_harbour_master_second_camera_take_two_").repeated(4)}) {
        SCOPED_TRACE(name.toStdString());
        loadTracks(store, {paneTrack(AssetModelType::text, name, 0, {paneClip(AssetModelType::text, name, 0, 2)})});
        auto view = inspector(name);
        view->resize(320, 600);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        // A top-level window is kept at least as wide as its layout's minimum, so a label that
        // insisted on its full text would push it past 320.
        EXPECT_EQ(view->width(), 320) << "the name does not widen the inspector";
        const auto *pencil = view->findChild<QPushButton *>(QStringLiteral("renameTrack"));
        ASSERT_TRUE(pencil);
        const QRect pencilArea = areaOf(*view, *pencil);
        EXPECT_LE(pencilArea.right(), view->width() - 10) << "inside the inspector's padding";
        const QRect nameArea = areaOf(*view, *view->nameLabel());
        // The name ends before the pencil begins, so the two never overlap however long the text
        // is.
        EXPECT_LE(nameArea.right(), pencilArea.left());
        EXPECT_LT(view->nameLabel()->height(), 30) << "one line";
        EXPECT_EQ(view->nameLabel()->text(), name) << "the whole name is kept";
        const QLabel *header = nullptr;
        // The header has no accessor and is found by its full text, the prefix plus the uncut
        // name.
        for (const QLabel *label : view->findChildren<QLabel *>())
            header = label->text() == QStringLiteral("Track: ") + name ? label : header;
        ASSERT_TRUE(header);
        EXPECT_GE(header->height(), 2 * header->fontMetrics().height()) << "the header's line wraps";
        EXPECT_LE(areaOf(*view, *header).right(), view->width() - 10);
        QTest::mouseClick(const_cast<QPushButton *>(pencil), Qt::LeftButton);
        EXPECT_TRUE(view->isEditingName());
    }
}

TEST_F(TrackRowInspectorTest, AnAgentsMarkupInATrackNameIsShownAsText)
{
    ScratchDir scratch;
    const QString picture = scratch.filePath(QStringLiteral("tall.png"));
    QImage tall(40, 304, QImage::Format_RGB32);
    tall.fill(Qt::red);
    // The picture must really be on disk and loadable, or the absence of red below would prove
    // nothing.
    ASSERT_TRUE(tall.save(picture));
    // The tag carries the real path, so a label that read the name as rich text would find the
    // picture and draw it.
    const QString name = QStringLiteral("<img src=%1> Titles").arg(picture);
    loadTracks(store, {paneTrack(AssetModelType::text, name, 0, {paneClip(AssetModelType::text, name, 0, 2)})});
    auto view = inspector(name);
    view->resize(320, 600);
    view->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    const QImage grabbed = view->nameLabel()->grab().toImage();
    EXPECT_EQ(view->nameLabel()->text(), name);
    EXPECT_LT(view->nameLabel()->sizeHint().height(), 60) << "one line of text, not the 304 px picture";
    // Pure red is the picture's one colour. The fatal check stops at the first such pixel instead
    // of reporting thousands.
    for (int y = 0; y < grabbed.height(); ++y)
        for (int x = 0; x < grabbed.width(); ++x)
            ASSERT_NE(grabbed.pixelColor(x, y), QColor(Qt::red)) << "the picture was drawn at " << x << "," << y;
    // The name is shown in more places than the name label, so each label with a "<" in its text
    // is checked. QLabel's default format guesses from the text and could take such a name for
    // rich text; plain text has to be set.
    for (const QLabel *label : view->findChildren<QLabel *>())
        if (label->text().contains(u'<')) {
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
}

} // namespace
} // namespace quorvel::testing
