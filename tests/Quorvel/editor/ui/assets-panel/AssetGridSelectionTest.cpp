/*
 * Drives AssetGridSelection without a widget: clicks, select all, marquee drags and drag payloads
 * are plain calls with keys, modifiers and frames. The selection keeps a set of keys and an anchor
 * between calls, so the steps within a test build on each other and their order matters. The
 * caller passes in the shown keys or tile frames each time, which lets the tests hide a tile or
 * drop its frame between two steps.
 */
#include "Quorvel/editor/ui/assets-panel/AssetGridSelection.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace quorvel {
namespace {

class AssetGridSelectionTest : public ::testing::Test {
protected:
    // The frames span x 10 to 110, 122 to 222, 234 to 334, 346 to 446 and 458 to 558; the marquee
    // coordinates in the tests are chosen against these.
    AssetGridSelectionTest()
    {
        for (int i = 0; i < 5; ++i)
            keys.append(QUuid::createUuid());
        // One row of 100-point tiles 12 points apart.
        for (int i = 0; i < 5; ++i)
            frames.insert(keys[i], QRectF(10 + i * 112, 10, 100, 100));
    }
    QSet<QUuid> keysAt(std::initializer_list<int> indexes) const
    {
        QSet<QUuid> result;
        for (int i : indexes)
            result.insert(keys[i]);
        return result;
    }
    QList<QUuid> keys;
    QHash<QUuid, QRectF> frames;
    AssetGridSelection selection;
};

TEST_F(AssetGridSelectionTest, ClicksWithAndWithoutModifiers)
{
    // tap returns true when the click is handled as a plain one and false when a modifier toggles
    // or extends the selection.
    EXPECT_TRUE(selection.tap(keys[1], Qt::NoModifier, keys));
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({1}));

    EXPECT_FALSE(selection.tap(keys[3], Qt::ControlModifier, keys));
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({1, 3}));
    // With both modifiers held Ctrl wins: tile 3 is toggled off instead of a range being added. It
    // still becomes the anchor although it is no longer selected.
    EXPECT_FALSE(selection.tap(keys[3], Qt::ControlModifier | Qt::ShiftModifier, keys));
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({1}));
    EXPECT_EQ(selection.lastSelectionAnchorKey, keys[3]);

    // Shift from the anchor back to an earlier tile adds the inclusive range; the anchor stays.
    EXPECT_FALSE(selection.tap(keys[0], Qt::ShiftModifier, keys));
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0, 1, 2, 3}));
    EXPECT_EQ(selection.lastSelectionAnchorKey, keys[3]);

    // A plain click while several are selected keeps only the clicked tile.
    EXPECT_TRUE(selection.tap(keys[4], Qt::NoModifier, keys));
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({4}));
}

TEST_F(AssetGridSelectionTest, ShiftWithoutAShownAnchorIsAPlainClick)
{
    struct Case {
        const char *name;
        std::optional<int> anchor;
        QList<QUuid> shown;
    };
    // In the second case the anchor is tile 0 but the shown list starts at tile 2, so there is no
    // range to span from it.
    const Case cases[] = {
        {"no anchor", std::nullopt, keys},
        {"anchor hidden by a search", 0, keys.mid(2)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        AssetGridSelection fresh;
        if (c.anchor)
            fresh.tap(keys[*c.anchor], Qt::NoModifier, keys);
        // The true result, the single selected key and the moved anchor together show that Shift
        // was ignored.
        EXPECT_TRUE(fresh.tap(keys[3], Qt::ShiftModifier, c.shown));
        EXPECT_EQ(fresh.selectedAssetKeys, keysAt({3}));
        EXPECT_EQ(fresh.lastSelectionAnchorKey, keys[3]);
    }
}

TEST_F(AssetGridSelectionTest, SelectAllAndEmptySpace)
{
    // Selecting all of an empty list must leave no anchor; with tiles, the last key becomes the
    // anchor.
    selection.selectAll({});
    EXPECT_TRUE(selection.selectedAssetKeys.isEmpty());
    EXPECT_FALSE(selection.lastSelectionAnchorKey);
    selection.selectAll(keys);
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0, 1, 2, 3, 4}));
    EXPECT_EQ(selection.lastSelectionAnchorKey, keys[4]);
    selection.backgroundTap();
    EXPECT_TRUE(selection.selectedAssetKeys.isEmpty());
    EXPECT_FALSE(selection.lastSelectionAnchorKey);
}

TEST_F(AssetGridSelectionTest, MarqueeReplacesOrAddsAndNeedsAltAndDistance)
{
    selection.tap(keys[4], Qt::NoModifier, keys);
    // Without Alt, or within the threshold, nothing starts.
    selection.marqueeChanged({5, 5}, {300, 60}, Qt::NoModifier, frames);
    // This drag is about 2.8 points long, too short to count as a marquee even with Alt held.
    selection.marqueeChanged({5, 5}, {7, 7}, Qt::AltModifier, frames);
    EXPECT_FALSE(selection.marqueeRect());
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({4}));

    // Touching a tile partly is enough; the replacing marquee drops what was selected.
    selection.marqueeChanged({5, 5}, {130, 20}, Qt::AltModifier, frames);
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0, 1}));
    EXPECT_EQ(selection.marqueeRect(), QRectF(5, 5, 125, 15));
    // Shrinking deselects again; a change without Alt leaves everything as it is.
    selection.marqueeChanged({5, 5}, {60, 20}, Qt::AltModifier, frames);
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0}));
    selection.marqueeChanged({5, 5}, {500, 20}, Qt::NoModifier, frames);
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0}));
    selection.marqueeEnded();
    EXPECT_FALSE(selection.marqueeRect());
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0}));

    // Alt-Ctrl adds to the selection the marquee started from, dragged right to left.
    selection.marqueeChanged({460, 100}, {350, 50}, Qt::AltModifier | Qt::ControlModifier, frames);
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0, 3, 4}));
    // Tiles that never reported a frame cannot be hit.
    frames.remove(keys[2]);
    // Tile 2 lies inside x 250 to 460 but has no frame any more. Tile 0 stays although Ctrl is now
    // released, because this marquee, not yet ended, started as an adding one.
    selection.marqueeChanged({460, 100}, {250, 50}, Qt::AltModifier, frames);
    EXPECT_EQ(selection.selectedAssetKeys, keysAt({0, 3, 4}));
}

TEST_F(AssetGridSelectionTest, DragsCarryTheTileOrEverySelectedShownTile)
{
    QList<AssetModel> shown;
    for (int i = 0; i < 4; ++i) {
        AssetModel asset;
        asset.assetKey = keys[i];
        asset.type = i == 1 ? AssetModelType::image : AssetModelType::video;
        shown.append(asset);
    }
    // Key 4 is selected but absent from the shown list, so it must not travel with a drag.
    selection.selectedAssetKeys = keysAt({3, 1, 4});
    const auto keysOf = [](const AssetDragPayload &payload) {
        QList<QUuid> result;
        for (const auto &item : payload.items)
            result.append(item.assetKey);
        return result;
    };
    // Dragging a tile outside the selection carries that tile alone and ignores the selected ones.
    EXPECT_EQ(keysOf(selection.dragPayload(shown[0], shown)), QList<QUuid>{keys[0]});
    const AssetDragPayload all = selection.dragPayload(shown[3], shown);
    // The payload follows the shown order, 1 before 3, and not the order in which the keys were
    // selected.
    EXPECT_EQ(keysOf(all), (QList<QUuid>{keys[1], keys[3]}));
    EXPECT_EQ(all.items[0].assetType, AssetModelType::image);

    selection.selectedAssetKeys = keysAt({1});
    // Reads the encoded payload back as JSON, which pins the field names and the asset type
    // written as text.
    const QJsonDocument json = QJsonDocument::fromJson(selection.dragPayload(shown[1], shown).encoded());
    EXPECT_EQ(json.object().value("items").toArray().size(), 1);
    EXPECT_EQ(json["items"][0]["assetType"].toString(), QStringLiteral("image"));
}

} // namespace
} // namespace quorvel
