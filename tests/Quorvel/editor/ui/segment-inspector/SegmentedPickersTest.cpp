/*
 * Opens an inspector for each of four pickers and checks the picker's type, width, chosen segment
 * and painted plate, before and after a click. A table row supplies a find function that returns
 * the track widget with its segment buttons, after first bringing the picker on screen where
 * needed. The loop then judges the plate by pixels grabbed from the track, so it tests what is
 * drawn as well as which button is checked.
 */
#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/sections/FeatureZoomSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/MediaSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/TextStyleSections.h"
#include "shared/ui-kit/SegmentedControl.h"

#include <QPushButton>

namespace quorvel::testing {
namespace {

using SegmentedPickersTest = SectionStoreFixture;

// Sums the differences of the three colour channels and ignores alpha: (10, 20, 30) against (13,
// 18, 30) gives 3 + 2 + 0 = 5.
int distance(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The inspector's pickers of a few fixed choices are the platform's segmented control at their
// widths: one rounded track, the chosen segment on its lighter plate, a click moving the plate.
TEST_F(SegmentedPickersTest, EachPickerIsOneTrackWithTheChosenSegmentOnItsPlate)
{
    struct Case {
        const char *name;
        AssetModelType type;
        int width;
        // The picker, its segments in order, and the segment chosen when it opens.
        std::function<std::pair<QWidget *, QList<QPushButton *>>(SegmentInspectorView &)> find;
        int chosen;
    };
    const Case cases[] = {
        {"text alignment", AssetModelType::text, 220,
         [](SegmentInspectorView &view) {
             for (TextStyleSection *section : view.findChildren<TextStyleSection *>())
                 if (section->kind() == TextStyleSection::Kind::text)
                     return std::pair{section->alignmentPicker(), section->alignmentSegments()};
             // An empty pair makes the cast to SegmentedControl null, so the ASSERT in the loop
             // stops the test before a segment is indexed.
             return std::pair<QWidget *, QList<QPushButton *>>{};
         },
         1},
        {"trim drag mode", AssetModelType::video, 132,
         [](SegmentInspectorView &view) {
             MediaSection *media = view.findChild<MediaSection *>();
             QList<QPushButton *> segments;
             for (const auto mode : {SegmentDragModes::DragMode::clip, SegmentDragModes::DragMode::speed})
                 segments.append(qobject_cast<QPushButton *>(media->dragModeSegment(mode)));
             return std::pair{media->dragModePicker(), segments};
         },
         0},
        {"zoom speed", AssetModelType::video, 220,
         [](SegmentInspectorView &view) {
             FeatureZoomSection *zoom = view.findChild<FeatureZoomSection *>();
             // The zoom pickers are looked up after zoom is switched on, and the zero wait lets
             // posted events run before anything is measured.
             zoom->featureZoomToggleChanged(true);
             QTest::qWait(0);
             QList<QPushButton *> segments{zoom->velocityButton(0), zoom->velocityButton(1), zoom->velocityButton(2)};
             return std::pair{segments[0]->parentWidget(), segments};
         },
         0},
        {"zoom editing", AssetModelType::video, 120,
         [](SegmentInspectorView &view) {
             FeatureZoomSection *zoom = view.findChild<FeatureZoomSection *>();
             zoom->featureZoomToggleChanged(true);
             QTest::qWait(0);
             QList<QPushButton *> segments{zoom->frameButton(0), zoom->frameButton(1)};
             return std::pair{segments[0]->parentWidget(), segments};
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto view = open(stored(segmentOf(c.type, 3).id));
        const auto [picker, segments] = c.find(*view);
        ASSERT_NE(qobject_cast<SegmentedControl *>(picker), nullptr);
        EXPECT_EQ(picker->width(), c.width);
        ASSERT_GE(segments.size(), 2);
        const int other = c.chosen == 0 ? 1 : 0;
        // Grabs anew on each call, so it sees the current painting. The sample lies 3 pixels
        // inside the segment's left edge, away from a centred label. Segment geometry is used as
        // picker coordinates, which needs the segments to be direct children of the picker.
        const auto plateAt = [&](QPushButton *segment) {
            const QImage grab = picker->grab().toImage();
            return grab.pixelColor(segment->geometry().left() + 3, segment->geometry().center().y());
        };
        EXPECT_TRUE(segments[c.chosen]->isChecked());
        // A sum of 12 allows 4 steps per channel; the bare track must differ by more than 60, so
        // the two results cannot overlap.
        EXPECT_LE(distance(plateAt(segments[c.chosen]), SegmentedControl::selectionColour()), 12) << "on the plate";
        EXPECT_GT(distance(plateAt(segments[other]), SegmentedControl::selectionColour()), 60) << "bare on the track";
        QTest::mouseClick(segments[other], Qt::LeftButton);
        QTest::qWait(0);
        EXPECT_TRUE(segments[other]->isChecked());
        EXPECT_LE(distance(plateAt(segments[other]), SegmentedControl::selectionColour()), 12) << "the plate moved";
    }
}

} // namespace
} // namespace quorvel::testing
