#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/captions/CaptionEffectsBlock.h"
#include "Quorvel/editor/ui/segment-inspector/controls/InspectorEffectCard.h"
#include "Quorvel/editor/ui/segment-inspector/sections/MediaSection.h"
#include "Quorvel/editor/ui/segment-inspector/sections/RetouchSection.h"

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QPushButton>

namespace quorvel::testing {
namespace {

// The sections' edits that go through one of the store's own named edits (retouch, clip range,
// caption effects) take the same one way in as every other inspector edit: while the agent's
// YAML applies they are refused with the syncing toast, write nothing, and say nothing of a
// success; once the project has synced the same action lands.
class EditsWhileSyncingTest : public SectionStoreFixture {
protected:
    template <class Section>
    static Section &section(SegmentInspectorView &view)
    {
        auto *found = view.findChild<Section *>();
        EXPECT_NE(found, nullptr);
        return *found;
    }
};

TEST_F(EditsWhileSyncingTest, EachEditIsRefusedWithTheSyncingToastAndLandsOnceSynced)
{
    struct Case {
        const char *name;
        AssetModelType type;
        qsizetype index; // of the segments of its type
        QString label;
        // The user's edit in the open inspector.
        std::function<void(EditorStore &, SegmentInspectorView &)> act;
        // What the store and the inspector show: `landed` after the synced try.
        std::function<void(const SegmentModel &, SegmentInspectorView &, bool landed)> check;
    };
    const Case cases[] = {
        {"a retouch effect added from the menu", AssetModelType::video, 2, QStringLiteral("Update Beauty Filters"),
         [](EditorStore &, SegmentInspectorView &view) {
             section<RetouchSection>(view).addMenu()->actions()[0]->trigger();
         },
         [](const SegmentModel &stored, SegmentInspectorView &view, bool landed) {
             EXPECT_EQ(stored.beautyFilters.size(), landed ? 1 : 0);
             EXPECT_EQ(section<RetouchSection>(view).cards().size(), landed ? 1 : 0) << "the cards show what is stored";
         }},
        // A clip of the main track: its new length ripples through the clips after it.
        {"a clip end typed into its box", AssetModelType::video, 39, QStringLiteral("Update Segment Timing (Ripple)"),
         [](EditorStore &, SegmentInspectorView &view) {
             type(view, section<MediaSection>(view).clipOutField(), QStringLiteral("1.5"));
         },
         [](const SegmentModel &stored, SegmentInspectorView &view, bool landed) {
             EXPECT_NEAR(*stored.sourceEnd, landed ? 1.5 : 2, 1e-9);
             EXPECT_EQ(section<MediaSection>(view).clipOutField()->text(), landed ? QStringLiteral("1.50")
                                                                                  : QStringLiteral("2.00"));
         }},
        {"a caption effect applied", AssetModelType::caption, 2, QStringLiteral("Update Caption"),
         [](EditorStore &, SegmentInspectorView &view) {
             auto &effects = section<CaptionEffectsBlock>(view);
             QComboBox *picker = effects.presetPicker();
             picker->setCurrentIndex(picker->findData(QStringLiteral("pulse_on_hit")));
             emit picker->activated(picker->currentIndex());
             QTest::mouseClick(effects.applyButton(), Qt::LeftButton);
         },
         [](const SegmentModel &stored, SegmentInspectorView &view, bool landed) {
             auto &effects = section<CaptionEffectsBlock>(view);
             EXPECT_EQ(stored.caption->effects.size(), landed ? 1 : 0);
             EXPECT_EQ(effects.appliedLabel()->text(), landed ? QStringLiteral("Applied") : QString())
                 << "no confirmation of an edit that was not made";
             EXPECT_EQ(effects.applyButton()->isEnabled(), !landed) << "a refused preset stays to be applied";
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SegmentModel segment = segmentOf(c.type, c.index);
        auto view = open(stored(segment.id));
        const qsizetype before = performs(c.label);

        store.setApplyingYAML(true);
        c.act(store, *view);
        QApplication::processEvents();
        const std::optional<TimelineToastRequest> toast = store.toasts().request();
        store.setApplyingYAML(false);
        ASSERT_TRUE(toast);
        EXPECT_EQ(toast->message, TimelineToasts::syncingMessage);
        EXPECT_EQ(performs(c.label), before);
        c.check(stored(segment.id), *view, false);

        c.act(store, *view);
        QApplication::processEvents();
        EXPECT_EQ(performs(c.label), before + 1);
        c.check(stored(segment.id), *view, true);
    }
}

} // namespace
} // namespace quorvel::testing
