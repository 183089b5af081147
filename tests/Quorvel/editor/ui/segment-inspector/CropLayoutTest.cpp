// The crop section's layout beside its readouts, for an upright picture and a clip without an
// asset, on a real editor store under the offscreen platform.
#include "SectionStoreFixture.h"

#include "Quorvel/editor/ui/segment-inspector/sections/CropEditorView.h"
#include "Quorvel/editor/ui/segment-inspector/sections/CropSection.h"

#include <QLabel>
#include <QTest>

namespace quorvel::testing {
namespace {

// The project's photo is a phone picture standing upright (1080 × 1920 by its metadata).
class CropLayoutTest : public SectionStoreFixture {
protected:
    // Only the asset whose key matches the photo's gets the upright size; every other asset keeps
    // the metadata it had.
    void extendProject(Project &project) override
    {
        for (AssetModel &asset : project.draft.timeline.assets)
            if (asset.assetKey == photo.assetKey)
                asset.metadata = QMap<QString, QString>{{QStringLiteral("width"), QStringLiteral("1080")},
                                                        {QStringLiteral("height"), QStringLiteral("1920")}};
    }

    // Maps the widget's top-left corner into the coordinates of `in`, so widgets with different
    // parents can be compared. `in` must be an ancestor of `widget`, as mapTo requires.
    static QRect placed(const QWidget *widget, const QWidget *in) { return {widget->mapTo(in, QPoint(0, 0)), widget->size()}; }

    // The four readout cells of the section, in order: X Min, X Max, Y Min, Y Max.
    static QList<QRect> cells(const CropSection *crop)
    {
        QList<QRect> rects;
        // A readout is the value label; its parent widget is the cell the layout places, so the
        // parent is measured.
        for (const QLabel *value : crop->readouts())
            rects.append(placed(value->parentWidget(), crop));
        return rects;
    }

    static void settle()
    {
        // One pass can post further layout events, so a single turn of the event loop may leave
        // geometry half updated.
        for (int i = 0; i < 3; ++i)
            QTest::qWait(0);
    }
};

TEST_F(CropLayoutTest, AnUprightAssetSitsBesideItsReadoutsWhileThereIsRoomAndOtherwiseAboveThem)
{
    const SegmentModel picture = segmentOf(AssetModelType::image, 1);
    auto view = open(picture);
    auto *crop = view->findChild<CropSection *>();
    ASSERT_NE(crop, nullptr);
    crop->cropToggleChanged(true);
    settle();
    ASSERT_NE(crop->editor(), nullptr);

    struct Case {
        const char *name;
        int inspectorWidth;
        bool sideBySide;
    };
    // Beside each other the row needs 88 + 12 + 1 + 12 + 220 × 1080 / 1920 points.
    const Case cases[] = {{"a 360-point pane", 360, true}, {"a narrow pane", 220, false}, {"wide again", 360, true}};
    // The cases run in order on one open view, so the third also proves that the stacked layout
    // goes back to the row. The row needs 113 + 123.75 = 236.75 points: 360 has room for it, 220
    // does not.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view->resize(c.inspectorWidth, view->height());
        settle();
        const QRect editor = placed(crop->editor(), crop);
        const QList<QRect> readouts = cells(crop);
        // Must stop the test here on failure, as the checks below index the cells.
        ASSERT_EQ(readouts.size(), 4);
        EXPECT_EQ(editor.height(), CropSection::editorHeight);
        if (c.sideBySide) {
            for (const QRect &cell : readouts) {
                EXPECT_EQ(cell.left(), readouts[0].left()) << "one column";
                EXPECT_LE(cell.width(), 88);
                EXPECT_LT(cell.right(), editor.left()) << "the readouts lead";
            }
            EXPECT_EQ(readouts[0].top(), editor.top()) << "both from the row's top";
            EXPECT_LT(readouts[0].bottom(), readouts[1].top());
            // 220 × 1080 / 1920 is 123.75, so the editor must be at least 124 wide.
            EXPECT_GE(editor.width(), int(std::ceil(220.0 * 1080 / 1920)));
        } else {
            EXPECT_EQ(readouts[0].top(), readouts[1].top()) << "two columns";
            EXPECT_LT(readouts[0].right(), readouts[1].left());
            // QRect::bottom() is the last row inside the rectangle, hence the + 1: an editor 220
            // high from 0 has its bottom at 219, and the cell starts at 230.
            EXPECT_EQ(readouts[0].top(), editor.bottom() + 1 + 8 + 2) << "8 below the editor, 2 of top padding";
        }
    }
}

TEST_F(CropLayoutTest, AClipWithoutAnAssetShowsItsNoteInAnEightyPointBoxAboveTheReadouts)
{
    const SegmentModel clip = segmentOf(AssetModelType::video, 4);
    edit(clip.id, [](SegmentModel &s) {
        s.assetKey.reset();
        // Four different values, so a swapped edge shows up: the rectangle takes both minimums
        // before the maximums, while the readouts pair them by axis.
        s.cropRect = SegmentCropRect{0.1, 0.2, 0.9, 0.7};
    });
    auto view = open(clip);
    auto *crop = view->findChild<CropSection *>();
    ASSERT_NE(crop, nullptr);
    // The toggle is not touched in this test: the stored crop rectangle alone turns cropping on.
    ASSERT_TRUE(view->state().cropEnabled);
    EXPECT_EQ(crop->editor(), nullptr);
    auto *note = crop->findChild<QLabel *>(QStringLiteral("noAsset"));
    ASSERT_NE(note, nullptr);
    ASSERT_TRUE(note->isVisible());
    EXPECT_EQ(note->text(), QStringLiteral("No asset linked for this segment."));
    EXPECT_EQ(note->height(), 80);
    QStringList shown;
    for (const QLabel *value : crop->readouts()) {
        EXPECT_TRUE(value->isVisible());
        shown.append(value->text());
    }
    EXPECT_EQ(shown, (QStringList{"0.100", "0.900", "0.200", "0.700"}));
    const QList<QRect> readouts = cells(crop);
    EXPECT_GT(readouts[0].top(), placed(note, crop).bottom());
}

} // namespace
} // namespace quorvel::testing
