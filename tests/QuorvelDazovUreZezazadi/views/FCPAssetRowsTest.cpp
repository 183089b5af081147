/*
 * Checks how asset groups and single assets are turned into titles, counts, state looks and
 * tooltips, and how their row widgets answer the mouse. Two helpers build the values, which go
 * either straight to the free functions or into a row. The rows report through callbacks, so the
 * tests count calls or collect ids after a click or a mouse event sent by hand.
 */
#include "QuorvelDazovUreZezazadi/views/FCPAssetRows.h"
#include "QuorvelDazovUreZezazadi/views/FCPStyledButton.h"
#include "tests/QuorvelDazovUreZezazadi/views/PanelViewsTestSupport.h"

#include <QMouseEvent>
#include <QVBoxLayout>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

using Item = QuorvelFinalCutAssetAnalysisReply::Item;

// The id is the name in lower case, which the double-click test relies on to tell an id from a
// name. Skipped wins over analyzed in the status label when both are set.
Item asset(const QString &name, bool analyzed, bool skipped, const QString &detail = QStringLiteral("Ready."))
{
    Item item;
    item.id = name.toLower();
    item.displayName = name;
    item.relativePath = QStringLiteral("assets/") + name;
    item.isAnalyzed = analyzed;
    item.isSkipped = skipped;
    item.statusLabel = skipped ? QStringLiteral("Skipped") : analyzed ? QStringLiteral("Analyzed") : QStringLiteral("Stale");
    item.detailText = detail;
    return item;
}

// The skipped flag and the two counts are taken as given and not worked out from the items, so the
// caller has to keep them in step with the list.
FCPAssetEventGroup group(const QString &name, std::optional<QString> path, QList<Item> items, bool skipped,
                         qint64 analyzed, qint64 total)
{
    return {path ? QStringLiteral("path:") + *path : QStringLiteral("ungrouped"), name, path, items, skipped, analyzed, total};
}

TEST(FCPAssetRowsTest, GroupHeaderTextsAndCheckbox)
{
    struct Case {
        const char *name;
        FCPAssetEventGroup group;
        bool hasEvent;
        QString title;
        QString count;
    };
    // One analyzed, two stale and two skipped assets. Skipped ones are left out of the total
    // passed with this list, which is why the header reads 1/3 and not 1/5.
    const QList<Item> five{asset("A", true, false), asset("B", false, false), asset("C", false, false),
                           asset("D", false, true), asset("E", false, true)};
    // The path decides whether there is an event, not the name, and a path of nothing but white
    // space counts as none. With a total of 0 the count falls back to the number of items, as in
    // "1 asset", unless the whole group is skipped.
    const Case cases[] = {
        {"no event at all", group("", std::nullopt, {asset("A", false, false)}, false, 0, 0), false, "Other media",
         "1 asset"},
        {"path but no name", group("", QStringLiteral("/lib/Day 1"), {}, false, 0, 0), true, "Other media", "0 assets"},
        {"blank path", group("", QStringLiteral(" \n"), {}, false, 0, 0), false, "Other media", "0 assets"},
        {"partly skipped", group("Day 1", QStringLiteral("/lib/Day 1"), five, false, 1, 3), true, "Day 1", "1/3"},
        {"fully skipped", group("Day 2", QStringLiteral("/lib/Day 2"), {asset("D", false, true)}, true, 0, 0), true,
         "Day 2", "Skipped"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(eventGroupHasEvent(c.group), c.hasEvent);
        EXPECT_EQ(eventGroupTitle(c.group), c.title);
        EXPECT_EQ(eventGroupCountText(c.group), c.count);
        FCPEventGroupRow row(c.group, false, {}, {});
        // A group without an event gets no checkbox, so inclusionButton() may be null and has to
        // be checked before use.
        EXPECT_EQ(row.inclusionButton() != nullptr, c.hasEvent);
    }
}

TEST(FCPAssetRowsTest, CheckboxIncludesWithoutFoldingAndTheRowFolds)
{
    int folds = 0;
    int inclusions = 0;
    FCPEventGroupRow row(group("Day 2", QStringLiteral("/lib/Day 2"), {asset("D", false, true)}, true, 0, 0), true,
                         [&folds] { ++folds; }, [&inclusions] { ++inclusions; });
    row.inclusionButton()->click();
    EXPECT_EQ(inclusions, 1);
    EXPECT_EQ(folds, 0);
    row.foldButton()->click();
    EXPECT_EQ(folds, 1);
    row.resize(300, 24);
    // sendEvent hands the release straight to the row without looking for a child under the point.
    // The release alone folds the row; no press comes before it.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(200, 10), QPointF(200, 10), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(&row, &release);
    EXPECT_EQ(folds, 2) << "a click elsewhere on the row folds it too";
}

// The fold button and the checkbox are plain buttons: under the pointer and pressed they look as at rest.
TEST(FCPAssetRowsTest, TheFoldButtonAndTheCheckboxAreDrawnPlain)
{
    FCPEventGroupRow row(group("Day 2", QStringLiteral("/lib/Day 2"), {asset("D", false, true)}, false, 0, 0), true, {},
                         {});
    for (FCPStyledButton *button : {row.foldButton(), row.inclusionButton()}) {
        SCOPED_TRACE(button == row.foldButton() ? "fold" : "checkbox");
        const FCPButtonLook rest = buttonLook(button->buttonStyle(), {}, panelAccent());
        // The flags are enabled, pressed and hovered, so the first input is a hover and the second
        // a press.
        for (const FCPButtonInput input : {FCPButtonInput{true, false, true}, FCPButtonInput{true, true, true}}) {
            const FCPButtonLook look = buttonLook(button->buttonStyle(), input, panelAccent());
            EXPECT_EQ(look.labelOpacity, 1.0);
            EXPECT_EQ(look.labelOpacity, rest.labelOpacity);
            EXPECT_EQ(look.scale, 1.0);
            EXPECT_EQ(look.shadow.opacity, 0.0);
            EXPECT_EQ(look.fill.alpha(), 0);
        }
    }
}

TEST(FCPAssetRowsTest, AssetRowsShowTheirStateAndOpenOnDoubleClick)
{
    struct Case {
        Item item;
        FCPAssetStateLook look;
    };
    // The first asset is both analyzed and skipped, and the skipped look wins, with 0.6 where the
    // others have 1.
    const Case cases[] = {
        {asset("Skip.mov", true, true), {"minus.circle.fill", FCPAssetStateLook::Tone::skipped, 0.6}},
        {asset("Done.mov", true, false), {"checkmark.circle.fill", FCPAssetStateLook::Tone::analyzed, 1}},
        {asset("New.mov", false, false), {"circle.dashed", FCPAssetStateLook::Tone::pending, 1}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(assetStateLook(c.item), c.look) << c.item.displayName.toStdString();
    // With an empty detail text its paragraph is dropped whole, leaving one blank line between the
    // path and the hint instead of two gaps.
    EXPECT_EQ(assetRowTooltip(asset("A.mov", false, false, QString())),
              QStringLiteral("assets/A.mov\n\nDouble-click to open in QuickTime."));

    QStringList opened;
    QWidget list;
    auto *column = new QVBoxLayout(&list);
    for (const Case &c : cases)
        column->addWidget(new FCPAssetRow(c.item, QStringLiteral("/ws"), [&opened](const QString &id) { opened.append(id); }));
    // Children are found in the order they were added, so this is the skipped Skip.mov, and the
    // hover and double-click below are tested on a skipped asset.
    auto *row = list.findChildren<FCPAssetRow *>().first();
    hover(row, true);
    EXPECT_TRUE(row->isHovering()) << "a skipped asset still highlights";
    QMouseEvent doubleClick(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                            Qt::NoModifier);
    QApplication::sendEvent(row, &doubleClick);
    // The callback receives the id, in lower case here, and not the display name.
    EXPECT_EQ(opened, QStringList{"skip.mov"});
    list.resize(320, list.sizeHint().height());
    EXPECT_TRUE(saveGrab(&list, QStringLiteral("asset-rows")));
}

} // namespace
