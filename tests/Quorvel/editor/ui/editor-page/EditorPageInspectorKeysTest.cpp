#include "EditorPageFixture.h"

#include "Quorvel/editor/ui/segment-inspector/controls/InspectorRows.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TransformSection.h"

#include <QApplication>
#include <QSlider>

namespace quorvel::testing {
namespace {

using namespace std::chrono_literals;

class EditorPageInspectorKeysTest : public EditorPageFixture {
protected:
    // The first main clip selected and its inspector's Rotation slider shown and focused.
    QSlider *focusRotationOfFirstClip()
    {
        clipID = trackNamed(QStringLiteral("main")).segments.first().id;
        store.selection().setSelectedTimelineElement(TimelineSelection::segment(clipID));
        QSlider *slider = nullptr;
        const bool shown = processEventsUntil(
            [&] {
                for (TransformSection *section : page->findChildren<TransformSection *>())
                    if (InspectorSliderRow *row = section->row(QStringLiteral("Rotation")); row && row->isVisible())
                        slider = row->slider();
                return slider != nullptr;
            },
            10s);
        if (!shown)
            return nullptr;
        QApplication::setActiveWindow(page.get());
        slider->setFocus();
        if (!QTest::qWaitFor([&] { return slider->hasFocus(); }))
            return nullptr;
        return slider;
    }

    double rotation() const { return store.segment(clipID)->transform.rotation; }

    QUuid clipID;
};

TEST_F(EditorPageInspectorKeysTest, AFocusedSliderTakesItsKeysEachAsOneSavedUndoableEditAndThePlayheadStays)
{
    showPage(makeProject(QStringLiteral("Keys"), 1920, 1080), QSize(1400, 900));
    ASSERT_FALSE(HasFatalFailure());
    store.setPlayhead(3.0);
    QSlider *slider = focusRotationOfFirstClip();
    ASSERT_NE(slider, nullptr) << "the Rotation slider of the selected clip is shown and focused";

    const Qt::Key keys[] = {Qt::Key_Right, Qt::Key_Left, Qt::Key_Up, Qt::Key_PageUp, Qt::Key_End,
                            Qt::Key_PageDown, Qt::Key_Down, Qt::Key_Home};
    for (const Qt::Key key : keys) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        const int tick = slider->value();
        const double was = rotation();
        const qsizetype steps = store.history().yamlHistory().size();
        QTest::keyClick(slider, key);
        ASSERT_TRUE(processEventsUntil([&] { return rotation() != was; }, 5s)) << "the key edited the clip";
        EXPECT_NE(slider->value(), tick);
        EXPECT_EQ(store.history().yamlHistory().size(), steps + 1) << "one key, one undo step";
        EXPECT_DOUBLE_EQ(store.playhead(), 3.0) << "the playhead stays where it was";
    }

    // Undo takes back one key alone.
    const double last = rotation();
    QTest::keyClick(slider, Qt::Key_Right);
    ASSERT_TRUE(processEventsUntil([&] { return rotation() != last; }, 5s));
    const double afterRight = rotation();
    store.history().undo();
    ASSERT_TRUE(processEventsUntil([&] { return rotation() == last; }, 5s)) << "undo restores the value before the key";
    store.history().redo();
    ASSERT_TRUE(processEventsUntil([&] { return rotation() == afterRight; }, 5s));

    runTask(model->saveCurrentProject());
    ASSERT_TRUE(processEventsUntil([&] { return !model->saveInFlight(); }, 10s));
    const Project disk = reopened(saved.id);
    bool found = false;
    for (const TrackRowModel &track : disk.draft.timeline.tracks)
        for (const SegmentModel &segment : track.segments)
            if (segment.id == clipID) {
                found = true;
                EXPECT_DOUBLE_EQ(segment.transform.rotation, afterRight) << "the project on disk holds the key's value";
                EXPECT_NE(segment.transform.rotation, 0.0);
            }
    EXPECT_TRUE(found);

    // With the slider no longer focused the arrow steps the playhead again and edits nothing.
    slider->clearFocus();
    page->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !slider->hasFocus(); }));
    const qsizetype steps = store.history().yamlHistory().size();
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : page.get(), Qt::Key_Right);
    EXPECT_TRUE(processEventsUntil([&] { return store.playhead() > 3.0; }, 5s));
    EXPECT_EQ(store.history().yamlHistory().size(), steps);
    EXPECT_DOUBLE_EQ(rotation(), afterRight);
}

} // namespace
} // namespace quorvel::testing
