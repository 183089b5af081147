/*
 * Drives a StorylineEdgeInspectorView against an EditorStore and checks both ends: the start
 * times, toast and last action label in the store, and the texts the view shows afterwards. The
 * fixture loads the same small project before each test, and a test that needs other clip times
 * fills a store of its own. Input goes in as typed keys followed by Return, and results are looked
 * up again by segment id. Edits need the magnetic timeline to be on, so the last test overrides
 * the launch arguments to see the view without it.
 */
#include "PaneTestSupport.h"

#include "Quorvel/editor/ui/inspector/StorylineEdgeInspectorView.h"
#include "shared/config/LaunchEnvironment.h"

#include <QLabel>
#include <QLineEdit>

namespace quorvel::testing {
namespace {

using Side = TimelineStorylineEdge::Side;

// A magnetic timeline: the spine A 0-2, a 2 s gap, B 4-6 touching C 6-8, and a title at 6.5.
class StorylineEdgeTest : public ::testing::Test {
protected:
    // The title sits on a second track just after the edit point at 6, so an insert there shows
    // whether tracks other than the spine shift too.
    void SetUp() override
    {
        a = paneClip(AssetModelType::video, QStringLiteral("main"), 0, 2);
        b = paneClip(AssetModelType::video, QStringLiteral("main"), 4, 2);
        c = paneClip(AssetModelType::video, QStringLiteral("main"), 6, 2);
        title = paneClip(AssetModelType::text, QStringLiteral("Titles"), 6.5, 0.5);
        loadTracks(store, {paneTrack(AssetModelType::video, QStringLiteral("main"), 0, {a, b, c}),
                           paneTrack(AssetModelType::text, QStringLiteral("Titles"), 1, {title})});
        // A fatal failure in SetUp keeps the test body from running. With the magnetic timeline
        // off the duration field is disabled, and typed edits would fail for that reason alone.
        ASSERT_TRUE(StorylineEdgeInspectorView::isMagneticTimelineOn());
    }
    // The members keep the times they were made with, so the present start is read from the store
    // by id. The segment must still be there, as the result is dereferenced directly.
    double startOf(const SegmentModel &segment) const { return store.segment(segment.id)->targetStart; }
    // Clearing first makes the typed text the whole content of the field, and Return commits it.
    // With an empty text no other key is sent, so the empty field itself is committed.
    static void type(StorylineEdgeInspectorView &view, const QString &text)
    {
        view.durationField()->clear();
        QTest::keyClicks(view.durationField(), text);
        QTest::keyClick(view.durationField(), Qt::Key_Return);
    }
    // No request gives nullopt, so one comparison with the expected message also fails when no
    // toast was raised.
    std::optional<QString> toast() const
    {
        const std::optional<TimelineToastRequest> &request = store.toasts().request();
        return request ? std::optional(request->message) : std::nullopt;
    }

    // The views take the store in their constructor and are locals of the test bodies, so they are
    // gone before the fixture destroys it.
    EditorStore store;
    SegmentModel a, b, c, title;
};

// The inserted length moves what starts at or after the edge: c goes from 6 to 6 + 1.5 = 7.5 and
// the title from 6.5 to 8, while b, which ends at the edge, stays at 4. The view still looks at
// the same two clips and now finds a gap between them.
TEST_F(StorylineEdgeTest, TypingAtAnEditPointInsertsSpaceOnEveryTrack)
{
    StorylineEdgeInspectorView view(store, {Side::internalBoundary, 6, b.id, c.id});
    const QImage before = shownAndGrabbed(view, {360, 420});
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Edit Point"));
    EXPECT_EQ(view.subtitleLabel()->text(), QStringLiteral("Storyline edge on the primary track."));
    EXPECT_EQ(view.leftValueLabel()->text(), QStringLiteral("Video"));
    EXPECT_EQ(view.durationInput(), QStringLiteral("0.00"));
    EXPECT_EQ(view.hintLabel()->text(), QStringLiteral("Type a duration to insert a gap at this edit point."));

    type(view, QStringLiteral("1.5"));
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Insert Space"));
    EXPECT_DOUBLE_EQ(startOf(c), 7.5);
    EXPECT_DOUBLE_EQ(startOf(title), 8.0) << "every track shifts";
    EXPECT_DOUBLE_EQ(startOf(b), 4.0);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Gap"));
    EXPECT_EQ(view.durationInput(), QStringLiteral("1.50"));

    // The same format as shownAndGrabbed gives, because images of different formats compare
    // unequal whatever they show.
    const QImage after = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Both copies use the rectangle the title covers now, so they have one size and a difference
    // comes from the pixels.
    EXPECT_NE(before.copy(areaOf(view, *view.titleLabel())), after.copy(areaOf(view, *view.titleLabel())))
        << "the title is drawn anew";
    EXPECT_NE(before.copy(areaOf(view, *view.durationField())), after.copy(areaOf(view, *view.durationField())));

    // An undo elsewhere brings the unfocused field back to the edit point's 0.
    view.durationField()->clearFocus();
    store.history().undo();
    // The wait runs the event loop until c is back at 6, so the checks do not rely on the undo
    // being complete when the call returns.
    ASSERT_TRUE(processEventsUntil([&] { return startOf(c) == 6.0; }, std::chrono::seconds(10)));
    EXPECT_EQ(view.durationInput(), QStringLiteral("0.00"));
    type(view, QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(startOf(c), 6.0) << "0 at an edit point edits nothing";
}

// The typed number is the new length of the gap, not an addition to it. With a ending at 2, typing
// 3 puts b at 2 + 3 = 5 and c, 2 s behind it, at 7; typing 0 puts them at 2 and 4.
TEST_F(StorylineEdgeTest, AGapResizesClosesAndIgnoresTinyChanges)
{
    StorylineEdgeInspectorView view(store, {Side::internalBoundary, 2, a.id, b.id});
    shownAndGrabbed(view, {360, 420});
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Gap"));
    EXPECT_EQ(view.durationInput(), QStringLiteral("2.00"));

    type(view, QStringLiteral("2.00005"));
    // No action has been performed in this store yet, so a missing label shows that nothing was
    // edited. That works as long as it is checked before the first real edit below.
    EXPECT_FALSE(store.lastPerformedActionLabel()) << "within 1e-4: no edit";
    EXPECT_EQ(view.durationInput(), QStringLiteral("2.00"));

    type(view, QStringLiteral("  3  "));
    EXPECT_EQ(store.lastPerformedActionLabel(), QStringLiteral("Resize Gap"));
    EXPECT_DOUBLE_EQ(startOf(b), 5.0);
    EXPECT_DOUBLE_EQ(startOf(c), 7.0);
    EXPECT_EQ(view.durationInput(), QStringLiteral("3.00"));

    type(view, QStringLiteral("0"));
    EXPECT_DOUBLE_EQ(startOf(b), 2.0) << "0 closes the gap";
    EXPECT_DOUBLE_EQ(startOf(c), 4.0);
    EXPECT_EQ(view.titleLabel()->text(), QStringLiteral("Edit Point"));
    EXPECT_EQ(view.durationInput(), QStringLiteral("0.00"));
}

// A decimal comma, a negative number, a unit and the non-finite "inf" and "nan" are refused just
// like plain words and an empty field.
TEST_F(StorylineEdgeTest, InputThatIsNoDurationGetsTheToastAndTheCurrentValue)
{
    StorylineEdgeInspectorView view(store, {Side::internalBoundary, 2, a.id, b.id});
    for (const char *input : {"1,5", "-1", "abc", "", "inf", "nan", "2s"}) {
        SCOPED_TRACE(input);
        // A toast left by the round before would satisfy the check for this one.
        store.toasts().clear();
        type(view, QString::fromLatin1(input));
        EXPECT_EQ(toast(), StorylineEdgeInspectorView::invalidDurationToast);
        EXPECT_EQ(view.durationInput(), QStringLiteral("2.00"));
        EXPECT_DOUBLE_EQ(startOf(b), 4.0);
    }
    // The label stays set once an action is performed, so one look after the loop covers all the
    // rounds.
    EXPECT_FALSE(store.lastPerformedActionLabel());
}

TEST_F(StorylineEdgeTest, LeadingAndTrailingEdgesMeasureToTheStorylineEnds)
{
    EditorStore late;
    const SegmentModel first = paneClip(AssetModelType::video, QStringLiteral("main"), 3, 2);
    loadTracks(late, {paneTrack(AssetModelType::video, QStringLiteral("main"), 0, {first})});
    // No clip comes before the first one, so the gap is measured from 0: 3 - 0 = 3.
    StorylineEdgeInspectorView leading(late, {Side::leading, 3, std::nullopt, first.id});
    EXPECT_EQ(leading.titleLabel()->text(), QStringLiteral("Gap"));
    EXPECT_EQ(leading.durationInput(), QStringLiteral("3.00"));
    EXPECT_EQ(leading.leftValueLabel()->text(), QStringLiteral("Storyline start"));

    StorylineEdgeInspectorView trailing(store, {Side::trailing, 8, c.id, std::nullopt});
    EXPECT_EQ(trailing.titleLabel()->text(), QStringLiteral("Edit Point"));
    EXPECT_EQ(trailing.durationInput(), QStringLiteral("0.00"));
    EXPECT_EQ(trailing.rightValueLabel()->text(), QStringLiteral("Storyline end"));

    // An earlier clip reaching 1e-6 past the right clip's start still touches it; one reaching
    // further into it is passed over for the latest end before.
    EditorStore overlapping;
    const SegmentModel early = paneClip(AssetModelType::video, QStringLiteral("main"), 0, 1);
    // Ends at 1 + 2.0000005 = 3.0000005, which is 5e-7 past the right clip's start and so within
    // the tolerance: the gap is exactly 0.
    const SegmentModel touching = paneClip(AssetModelType::video, QStringLiteral("main"), 1, 2.0000005);
    const SegmentModel right = paneClip(AssetModelType::video, QStringLiteral("main"), 3, 1);
    loadTracks(overlapping, {paneTrack(AssetModelType::video, QStringLiteral("main"), 0, {early, touching, right})});
    EXPECT_EQ(StorylineEdgeInspectorView(overlapping, {Side::leading, 3, std::nullopt, right.id}).existingGapDuration(), 0);
    EditorStore reaching;
    // Ends at 1 + 2.5 = 3.5, well past 3, so the end of the clip before it counts instead: 3 - 1 =
    // 2.
    const SegmentModel into = paneClip(AssetModelType::video, QStringLiteral("main"), 1, 2.5);
    loadTracks(reaching, {paneTrack(AssetModelType::video, QStringLiteral("main"), 0, {early, into, right})});
    EXPECT_DOUBLE_EQ(StorylineEdgeInspectorView(reaching, {Side::leading, 3, std::nullopt, right.id}).existingGapDuration(), 2.0);

    // A fresh id matches no segment in the store; the view must still build, with a placeholder
    // name and a gap of 0.
    StorylineEdgeInspectorView unknown(store, {Side::internalBoundary, 0, QUuid::createUuid(), std::nullopt});
    EXPECT_EQ(unknown.leftValueLabel()->text(), QStringLiteral("Unknown clip"));
    EXPECT_EQ(unknown.durationInput(), QStringLiteral("0.00"));
}

// The three rows' labels, "Left", "Right" and "Duration", share one look: 12-pixel text in the
// regular weight, 88 points wide.
TEST_F(StorylineEdgeTest, TheRowLabelsShareTheRegularTwelvePointLook)
{
    StorylineEdgeInspectorView view(store, {Side::internalBoundary, 4, a.id, b.id});
    for (const QString &title : {QStringLiteral("Left"), QStringLiteral("Right"), QStringLiteral("Duration")}) {
        SCOPED_TRACE(title.toStdString());
        const QList<QLabel *> labels = view.findChildren<QLabel *>();
        const auto found = std::find_if(labels.cbegin(), labels.cend(), [&](QLabel *label) { return label->text() == title; });
        // Fatal, because the iterator is dereferenced right after.
        ASSERT_NE(found, labels.cend());
        EXPECT_EQ((*found)->font().pixelSize(), 12);
        EXPECT_EQ((*found)->font().weight(), QFont::Normal);
        EXPECT_EQ((*found)->width(), 88);
    }
}

TEST_F(StorylineEdgeTest, WithoutTheMagneticTimelineTheDurationIsReadOnly)
{
    const LaunchEnvironment::ScopedOverride classic({QStringLiteral("app"), QStringLiteral("--disable-magnetic-timeline-reskin")});
    StorylineEdgeInspectorView gap(store, {Side::internalBoundary, 2, a.id, b.id});
    const QImage grab = shownAndGrabbed(gap, {360, 420});
    EXPECT_FALSE(gap.durationField()->isEnabled());
    EXPECT_EQ(gap.hintLabel()->text(), QStringLiteral("Gap duration is read-only while the magnetic timeline is off."));
    // A disabled field takes no typed keys, so the text is set and committed through the view's
    // own methods. The commit itself has to refuse, and it does so without a toast.
    gap.setDurationInput(QStringLiteral("5"));
    gap.commitDuration();
    EXPECT_DOUBLE_EQ(startOf(b), 4.0);
    EXPECT_FALSE(store.toasts().request());
    StorylineEdgeInspectorView point(store, {Side::internalBoundary, 6, b.id, c.id});
    EXPECT_EQ(point.hintLabel()->text(), QStringLiteral("Gap insertion requires the magnetic timeline."));

    // The faded field draws its text with less contrast than an enabled one.
    const LaunchEnvironment::ScopedOverride magnetic({QStringLiteral("app"), QStringLiteral("--enable-magnetic-timeline-reskin")});
    // Built under the second override, which was declared later and so ends first. The grab of the
    // read-only view dates from before 5 was put in, so the difference does not come from that
    // number.
    StorylineEdgeInspectorView editable(store, {Side::internalBoundary, 2, a.id, b.id});
    const QImage enabled = shownAndGrabbed(editable, {360, 420});
    const QRect fadedArea = areaOf(gap, *gap.durationField());
    const QRect enabledArea = areaOf(editable, *editable.durationField());
    EXPECT_NE(grab.copy(fadedArea), enabled.copy(enabledArea));
}

} // namespace
} // namespace quorvel::testing
