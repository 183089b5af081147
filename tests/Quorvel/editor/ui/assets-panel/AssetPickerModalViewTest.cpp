/*
 * Tests the asset picker at two levels: its static functions for filtering, track names and
 * durations, and the live widget, driven through mouse, keyboard and a testing hook. The fixture
 * fills an EditorStore with four assets and their tracks, and a picker built on it reports choices
 * and cancels to a coordinator spy. Changes to the store or the hook reach an open picker at once,
 * so the tests read its state straight after each step. What is drawn is checked by counting
 * pixels in grabbed images, and the fades run on a manual clock.
 */
#include "Quorvel/editor/ui/assets-panel/AssetPickerModalView.h"

#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/assets-panel/AssetPlayerView.h"
#include "platform/foundation/ManualClock.h"
#include "tests/shared/ui-kit/TestWidgets.h"
#include "tests/testkit/WidgetPixels.h"
#include "tests/testkit/MediaFixtures.h"
#include "tests/testkit/SeparatorHairlines.h"
#include "tests/testkit/TestEnvironment.h"
#include "tests/Quorvel/editor/ui/assets-panel/SystemColourValues.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <limits>

namespace quorvel {
namespace {


using testing::pixelsNear;

// Records the key of each chosen asset in order and counts the cancels, so a test can tell one
// report from two.
struct PickerCoordinatorSpy : AssetPickerCoordinator {
    void assetPickerDidSelect(const AssetModel &asset) override { selected.append(asset.assetKey); }
    void assetPickerDidCancel() override { ++cancels; }
    QList<QUuid> selected;
    int cancels = 0;
};

// The segment carries its track's name as well as its asset's key; tracks() passes the same name
// to the row that holds it.
SegmentModel pickerSegment(AssetModelType type, const QString &track, const QUuid &assetKey)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = type;
    fields.trackName = track;
    fields.duration = 2;
    fields.assetKey = assetKey;
    return SegmentModel::make(fields);
}

// Four assets: a red still on the video tracks Roll2 and Roll1, an audio tone on the audio track
// Main, a blue still on the video track Main and a clip on no track.
class AssetPickerModalViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two stills are real image files because the preview test looks for their colours.
        // The audio and video paths are names without a file behind them, and their durations are
        // simply set.
        clip = asset(still(QStringLiteral("my_clip.png"), QStringLiteral("0xe02020")), AssetModelType::image, 0);
        tone = asset(scratch.filePath(QStringLiteral("tone take.wav")), AssetModelType::audio, 65);
        blue = asset(still(QStringLiteral("Blue-Sky.png"), QStringLiteral("0x2040f0")), AssetModelType::image, 0);
        spare = asset(scratch.filePath(QStringLiteral("spare.mp4")), AssetModelType::video, 3725);
        // This order is the one the expected lists follow; the filters drop assets but do not
        // reorder them.
        store.assetList().setAssets({clip, tone, blue, spare});
        store.setTracks(tracks());
    }
    // Rows and segments get new ids on every call, while the asset keys stay those from SetUp,
    // which must therefore have run first.
    QList<TrackRowModel> tracks() const
    {
        return {TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Roll2"), 0, std::nullopt,
                                    {pickerSegment(AssetModelType::image, QStringLiteral("Roll2"), clip.assetKey)}),
                TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Roll1"), 1, std::nullopt,
                                    {pickerSegment(AssetModelType::image, QStringLiteral("Roll1"), clip.assetKey)}),
                TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, QStringLiteral("Main"), 2, std::nullopt,
                                    {pickerSegment(AssetModelType::audio, QStringLiteral("Main"), tone.assetKey)}),
                TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Main"), 3, std::nullopt,
                                    {pickerSegment(AssetModelType::image, QStringLiteral("Main"), blue.assetKey)})};
    }
    // Has ffmpeg write one 320 by 240 frame of a single colour. The media tool's result must be an
    // empty string, otherwise the test is marked as failed but still goes on with the path.
    QString still(const QString &name, const QString &colour)
    {
        const QString path = scratch.filePath(name);
        EXPECT_EQ(testing::runMediaTool(QStringLiteral("ffmpeg"), {"-v", "error", "-f", "lavfi", "-i",
                                                                   QStringLiteral("color=c=%1:s=320x240").arg(colour),
                                                                   "-frames:v", "1", path}),
                  QString());
        return path;
    }
    static AssetModel asset(const QString &path, AssetModelType type, double duration)
    {
        AssetModel fields;
        fields.assetKey = QUuid::createUuid();
        fields.fileURL = QUrl::fromLocalFile(path);
        fields.type = type;
        fields.duration = duration;
        return AssetModel::make(fields);
    }
    // Hands the picker the store by reference and the spy and hook by address. All three are
    // fixture members, so they outlive a picker that a test body owns.
    std::unique_ptr<AssetPickerModalView> makePicker(std::optional<AssetModelType> type = std::nullopt)
    {
        auto picker = std::make_unique<AssetPickerModalView>(store, &spy, type, &hook);
        picker->move(700, 700); // away from the offscreen cursor at the origin
        picker->show();
        return picker;
    }
    // Moves the pointer onto the middle of the asset's row, or off the list for no asset.
    static void pointAt(AssetPickerModalView &picker, const std::optional<QUuid> &key)
    {
        QWidget *list = picker.assetList();
        // Without a key the target lies 40 pixels below the list, so the code further down sends a
        // Leave event instead of a move.
        const QPoint target = key ? picker.rowRect(*key).center() : QPoint(list->width() / 2, list->height() + 40);
        QMouseEvent move(QEvent::MouseMove, target, list->mapToGlobal(target), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        if (key || target.y() < list->height())
            QApplication::sendEvent(list, &move);
        else {
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(list, &leave);
        }
    }
    // A patch of the preview side, right of the left column. It holds at most 500 by 300, or
    // 150000, pixels, which is the scale for the pixel counts expected in the preview test.
    QRect previewRect(const AssetPickerModalView &picker) const
    {
        return QRect(AssetPickerModalView::leftColumnWidth + 40, 200, 500, 300).intersected(picker.rect());
    }

    testing::ScratchDir scratch;
    EditorStore store;
    PickerCoordinatorSpy spy;
    AssetPickerModalView::TestingHook hook;
    AssetModel clip, tone, blue, spare;
};

TEST_F(AssetPickerModalViewTest, TheListFollowsTypeTrackFilterAndSearchInTheStoresOrder)
{
    const QList<AssetModel> assets = store.assetList().assets();
    const QList<TrackRowModel> &tracks = store.tracks();
    // The clip is on Roll2 first and Roll1 second, yet the names come back sorted.
    EXPECT_EQ(AssetPickerModalView::trackNamesByAssetKey(tracks).value(clip.assetKey),
              QStringList({QStringLiteral("Roll1"), QStringLiteral("Roll2")}));
    EXPECT_EQ(AssetPickerModalView::trackNamesByAssetKey(tracks).value(blue.assetKey), QStringList({QStringLiteral("Main")}));
    EXPECT_FALSE(AssetPickerModalView::trackNamesByAssetKey(tracks).contains(spare.assetKey));

    struct Case {
        const char *name;
        std::optional<AssetModelType> type;
        std::optional<QString> filter;
        QString search;
        QList<QUuid> expected;
    };
    // A track filter goes by name and not by row, so Main keeps the tone on the audio track and
    // the blue still on the video track. In the last case png alone would find both stills, and
    // the filter leaves only the blue one.
    const Case cases[] = {
        {"everything", std::nullopt, std::nullopt, {}, {clip.assetKey, tone.assetKey, blue.assetKey, spare.assetKey}},
        {"images only", AssetModelType::image, std::nullopt, {}, {clip.assetKey, blue.assetKey}},
        {"two tracks of one name", std::nullopt, QStringLiteral("Main"), {}, {tone.assetKey, blue.assetKey}},
        {"one name, audio only", AssetModelType::audio, QStringLiteral("Main"), {}, {tone.assetKey}},
        {"unused", std::nullopt, AssetPickerModalView::unusedTrackFilter, {}, {spare.assetKey}},
        {"a track that is gone", std::nullopt, QStringLiteral("Roll9"), {}, {}},
        {"capitals find lowercase", std::nullopt, std::nullopt, QStringLiteral("CLIP"), {clip.assetKey}},
        {"lowercase finds capitals", std::nullopt, std::nullopt, QStringLiteral("blue-s"), {blue.assetKey}},
        {"one space is searched as is", std::nullopt, std::nullopt, QStringLiteral(" "), {tone.assetKey}},
        {"hyphen is not underscore", std::nullopt, std::nullopt, QStringLiteral("my-clip"), {}},
        {"search within the filter", std::nullopt, QStringLiteral("Main"), QStringLiteral("png"), {blue.assetKey}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUuid> keys;
        for (const AssetModel &kept : AssetPickerModalView::filteredAssets(assets, tracks, c.type, c.filter, c.search))
            keys.append(kept.assetKey);
        EXPECT_EQ(keys, c.expected);
    }

    // Main names two tracks but is listed once, and the names are sorted.
    EXPECT_EQ(AssetPickerModalView::availableTrackNames(store, std::nullopt),
              QStringList({QStringLiteral("Main"), QStringLiteral("Roll1"), QStringLiteral("Roll2")}));
    EXPECT_EQ(AssetPickerModalView::availableTrackNames(store, AssetModelType::audio), QStringList({QStringLiteral("Main")}));
    // Track names follow the type of the assets placed, not the type of the track: three of the
    // tracks are video tracks, but they hold only stills.
    EXPECT_TRUE(AssetPickerModalView::availableTrackNames(store, AssetModelType::video).isEmpty())
        << "the only video asset is on no track";
    EXPECT_EQ(AssetPickerModalView::filteredAssets(store, AssetModelType::video).size(), 1);
}

// Both sides lowercased, then matched by the characters a reader sees: an accent stored
// decomposed (as macOS writes names) or typed so is the same letter, and no match ends inside one.
TEST_F(AssetPickerModalViewTest, TheSearchMatchesLowercasedCharactersNotCodeUnits)
{
    // The first name stores its accent as a separate combining mark after the e, the second as one
    // character. Both read the same to a user, so a query in either form has to find them alike.
    const AssetModel decomposed = asset(scratch.filePath(QString::fromUtf8("Cafe\u0301 clip.mov")), AssetModelType::video, 2);
    const AssetModel composed = asset(scratch.filePath(QString::fromUtf8("Caf\u00E9 take.mov")), AssetModelType::video, 2);
    // The escape takes exactly four hex digits, so the e after it is a letter of the name and not
    // part of the code.
    const AssetModel street = asset(scratch.filePath(QString::fromUtf8("Stra\u00DFe.mov")), AssetModelType::video, 2);
    // The decomposed query ends in a t, which leaves only the take; the clip has a c there.
    // Lowercasing STRASSE gives a double s, which is not the sharp s in the file name; full case
    // folding would have made them equal.
    const struct {
        const char *name;
        QString search;
        QList<QUuid> expected;
    } cases[] = {
        {"composed query", QString::fromUtf8("CAF\u00C9"), {decomposed.assetKey, composed.assetKey}},
        {"decomposed query", QString::fromUtf8("cafe\u0301 t"), {composed.assetKey}},
        {"a letter's base is not the letter", QStringLiteral("cafe "), {}},
        {"lowercasing is no case folding", QStringLiteral("STRASSE"), {}},
        {"the same letter in capitals", QString::fromUtf8("STRA\u00DFE"), {street.assetKey}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QUuid> keys;
        for (const AssetModel &kept : AssetPickerModalView::filteredAssets({decomposed, composed, street}, {}, std::nullopt,
                                                                           std::nullopt, c.search))
            keys.append(kept.assetKey);
        EXPECT_EQ(keys, c.expected);
    }
}

TEST_F(AssetPickerModalViewTest, ChipsAndEmptyStatesAsTheUserMeetsThem)
{
    auto picker = makePicker();
    using Chips = QList<std::pair<QString, bool>>;
    // The two fixed chips come first and the sorted track names after them, so index 2 is Main in
    // the checks that follow.
    EXPECT_EQ(picker->chips(), Chips({{"All", true}, {"Unused", false}, {"Main", false}, {"Roll1", false}, {"Roll2", false}}));
    EXPECT_FALSE(picker->emptyState());

    hook.triggerTrackFilterSelection(QStringLiteral("Main"));
    EXPECT_EQ(picker->chips()[2], std::pair(QStringLiteral("Main"), true));
    EXPECT_EQ(hook.currentFilteredAssetKeys(), QList<QUuid>({tone.assetKey, blue.assetKey}));
    const QImage drawn = picker->grab().toImage();
    // Counts accent pixels inside one chip's area of the grab. A title without a chip gives -1, so
    // the check for exactly 0 on an unchosen chip cannot pass because the chip is missing.
    const auto accentIn = [&](const QString &title) {
        for (const QAbstractButton *chip : picker->findChildren<QAbstractButton *>())
            if (chip->text() == title)
                return pixelsNear(drawn, testing::rectIn(picker.get(), chip), testing::kSystemAccent, 30);
        return -1;
    };
    EXPECT_GT(accentIn(QStringLiteral("Main")), 200) << "the chosen chip is filled with the accent";
    EXPECT_EQ(accentIn(QStringLiteral("All")), 0);
    for (const QAbstractButton *chip : picker->findChildren<QAbstractButton *>()) {
        SCOPED_TRACE(chip->text().toStdString());
        EXPECT_FALSE(chip->testAttribute(Qt::WA_SetCursor)) << "a plain button keeps the arrow";
    }

    // The track leaves the timeline while the picker is open: the filter stays.
    QList<TrackRowModel> rest = tracks().mid(0, 2);
    store.setTracks(rest);
    EXPECT_EQ(hook.currentSelectedTrackFilter(), std::optional(QStringLiteral("Main")));
    EXPECT_EQ(picker->emptyState(), std::pair(QStringLiteral("No assets on this track"),
                                              QStringLiteral("Track \"Main\" has no matching assets")));
    // The title and the texts in the platform's headline and caption styles (pixels as points).
    struct Style {
        const char *text;
        int pixelSize;
        QFont::Weight weight;
    };
    for (const Style style : {Style{"Select Asset", 13, QFont::DemiBold}, Style{"No assets on this track", 13, QFont::DemiBold},
                              Style{"Track \"Main\" has no matching assets", 10, QFont::Normal}}) {
        SCOPED_TRACE(style.text);
        const QLabel *label = nullptr;
        // Keeps the current label when the text differs, so the last match wins and a missing text
        // leaves a null pointer for the assertion below.
        for (const QLabel *candidate : picker->findChildren<QLabel *>())
            label = candidate->text() == QString::fromUtf8(style.text) ? candidate : label;
        ASSERT_TRUE(label);
        EXPECT_EQ(label->font().pixelSize(), style.pixelSize);
        EXPECT_EQ(label->font().weight(), style.weight);
    }
    // Under the header, above the list and between the list and the preview.
    EXPECT_EQ(testing::separatorHairlines(*picker, picker->grab().toImage()), 3);

    struct Case {
        const char *name;
        std::optional<QString> filter;
        QString search;
        QString title, subtitle;
    };
    store.setTracks(tracks());
    // Place the spare clip too, so that nothing is unused.
    QList<TrackRowModel> allPlaced = tracks();
    allPlaced.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::video, QStringLiteral("Extra"), 4, std::nullopt,
                                         {pickerSegment(AssetModelType::video, QStringLiteral("Extra"), spare.assetKey)}));
    store.setTracks(allPlaced);
    const Case cases[] = {
        {"nothing unused", AssetPickerModalView::unusedTrackFilter, {}, "No unused assets", "All assets are placed on a track"},
        {"a search wins over the filter", AssetPickerModalView::unusedTrackFilter, QStringLiteral("zzz"), "No results",
         "Try a different search term"},
        {"a search alone", std::nullopt, QStringLiteral("zzz"), "No results", "Try a different search term"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both settings are given in each case, so nothing is left over from the case before.
        hook.triggerTrackFilterSelection(c.filter);
        hook.setSearchQuery(c.search);
        EXPECT_TRUE(hook.currentFilteredAssetKeys().isEmpty());
        EXPECT_EQ(picker->emptyState(), std::pair(c.title, c.subtitle));
        // A query set through the hook must also show in the search field, not only act on the
        // list.
        EXPECT_EQ(picker->findChild<QLineEdit *>()->text(), c.search);
    }
    hook.triggerClearTrackFilter();
    EXPECT_EQ(hook.currentSelectedTrackFilter(), std::nullopt);

    // A track named like the reserved value selects both chips.
    allPlaced.append(TrackRowModel::make(QUuid::createUuid(), AssetModelType::audio, AssetPickerModalView::unusedTrackFilter, 5,
                                         std::nullopt, {pickerSegment(AssetModelType::audio, AssetPickerModalView::unusedTrackFilter, tone.assetKey)}));
    store.setTracks(allPlaced);
    // The filter is held as a name, so the fixed chip and the chip of the real track both compare
    // equal to it.
    hook.triggerTrackFilterSelection(AssetPickerModalView::unusedTrackFilter);
    int selectedChips = 0;
    for (const auto &[title, selected] : picker->chips())
        selectedChips += selected ? 1 : 0;
    EXPECT_EQ(selectedChips, 2);

    // No track holds an asset: no bar at all; the empty project names the type filter.
    store.setTracks({});
    store.assetList().setAssets({});
    EXPECT_TRUE(picker->chips().isEmpty());
    // The last case left zzz as the query, and a search wins over other empty states; it has to be
    // cleared before the empty project's own text can show.
    hook.setSearchQuery({});
    hook.triggerClearTrackFilter();
    EXPECT_EQ(picker->emptyState(), std::pair(QStringLiteral("No assets available"), QString()));
    auto audioOnly = std::make_unique<AssetPickerModalView>(store, nullptr, AssetModelType::audio);
    EXPECT_EQ(audioOnly->emptyState(), std::pair(QStringLiteral("No assets available"), QStringLiteral("No audio assets in project")));
}

TEST_F(AssetPickerModalViewTest, AChosenChipCrossfadesToTheAccentOverAFifteenthOfASecondAndALeftOneBack)
{
    // The fade is measured on a clock that the test moves by hand, so the colours do not depend on
    // how fast the test runs. Clock and effects are set up before the picker and, as earlier
    // locals, outlive it.
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock useClock(clock);
    const testing::ScopedEffects motion(true);
    auto picker = makePicker();
    const auto chipNamed = [&](const QString &title) -> QAbstractButton * {
        for (QAbstractButton *chip : picker->findChildren<QAbstractButton *>())
            if (chip->text() == title)
                return chip;
        return nullptr;
    };
    QAbstractButton *main = chipNamed(QStringLiteral("Main"));
    QAbstractButton *all = chipNamed(QStringLiteral("All"));
    ASSERT_TRUE(main && all);
    const QColor accent = testing::kSystemAccent;
    const auto fillOf = [&](QAbstractButton *chip) {
        // Inside the rounded shape, left of the title.
        return chip->grab().toImage().pixelColor(4, chip->height() / 2);
    };
    EXPECT_LT(testing::colourDistance(fillOf(all), accent), 30) << "the first chip starts chosen, without a fade";

    QTest::mouseClick(main, Qt::LeftButton);
    EXPECT_EQ(picker->chips()[2], std::pair(QStringLiteral("Main"), true)) << "the choice is made at once";
    // The distance of an unchosen fill from the accent serves as the yardstick for the later
    // checks, as it varies with the chip's own colour.
    const int startDistance = testing::colourDistance(fillOf(main), accent);
    EXPECT_GT(startDistance, 100) << "the fill has not moved yet";
    // At 75 ms the fill must lie clearly between both ends, at least 30 away from each. Another
    // 100 ms brings the total to 175, by which time the fade has to be over.
    clock->advance(std::chrono::milliseconds(75));
    const int halfway = testing::colourDistance(fillOf(main), accent);
    EXPECT_LT(halfway, startDistance - 30);
    EXPECT_GT(halfway, 30) << "half way through the fade";
    EXPECT_GT(testing::colourDistance(fillOf(all), accent), 30) << "the left chip fades back at the same time";
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_LT(testing::colourDistance(fillOf(main), accent), 10);
    // The chip that was left must end about as far from the accent as Main was before it was
    // chosen.
    EXPECT_GT(testing::colourDistance(fillOf(all), accent), startDistance - 10);
}

TEST_F(AssetPickerModalViewTest, ClicksChooseEscapeCancelsAndTheHookLivesWhileShown)
{
    auto picker = makePicker();
    // The hook's members are callables that are set only while a picker is shown, so testing one
    // as a bool tells whether the hook is connected.
    ASSERT_TRUE(hook.triggerAssetSelection);
    QTest::mouseClick(picker->assetList(), Qt::LeftButton, {}, picker->rowRect(tone.assetKey).center());
    EXPECT_EQ(spy.selected, QList<QUuid>({tone.assetKey}));
    EXPECT_EQ(hook.currentSelectedAssetKey(), tone.assetKey);

    // A key that the filter hides changes nothing and reports nothing.
    hook.triggerTrackFilterSelection(QStringLiteral("Roll1"));
    // The blue still is on Main only, so the Roll1 filter hides it. The spy must stay at one
    // entry, the tone chosen by the click.
    hook.triggerAssetSelection(blue.assetKey);
    EXPECT_EQ(spy.selected.size(), 1);
    EXPECT_EQ(hook.currentSelectedAssetKey(), std::nullopt) << "the filter took the chosen tone out of the list";
    hook.triggerAssetSelection(clip.assetKey);
    EXPECT_EQ(spy.selected, QList<QUuid>({tone.assetKey, clip.assetKey}));

    // Escape from the search field cancels once and changes no state.
    QLineEdit *search = picker->findChild<QLineEdit *>();
    search->setFocus();
    // The key goes to the search field and not to the picker, so this also checks that a focused
    // field does not keep Escape to itself.
    QTest::keyClick(search, Qt::Key_Escape);
    EXPECT_EQ(spy.cancels, 1);
    EXPECT_EQ(hook.currentSelectedAssetKey(), clip.assetKey);
    EXPECT_EQ(hook.currentSelectedTrackFilter(), std::optional(QStringLiteral("Roll1")));
    hook.triggerCancel();
    EXPECT_EQ(spy.cancels, 2);

    // Typing reaches the list; the picker never closes itself.
    QTest::keyClicks(search, QStringLiteral("zz"));
    EXPECT_EQ(hook.currentSearchQuery(), QStringLiteral("zz"));
    EXPECT_TRUE(picker->isVisible());

    // Hiding empties the hook but not the picker: after it is shown again, the hook is filled anew
    // and still reads the zz typed before.
    picker->hide();
    EXPECT_FALSE(hook.currentSearchQuery) << "emptied when the picker leaves the screen";
    picker->show();
    ASSERT_TRUE(hook.currentSearchQuery);
    EXPECT_EQ(hook.currentSearchQuery(), QStringLiteral("zz"));
    picker.reset();
    EXPECT_FALSE(hook.triggerAssetSelection);

    // A coordinator that changes the store as it takes the asset still gets it whole.
    struct LinkingCoordinator : AssetPickerCoordinator {
        EditorStore *store = nullptr;
        QString taken;
        void assetPickerDidSelect(const AssetModel &asset) override
        {
            // Clears the store before reading the asset, which removes the record the choice came
            // from. The name can only be read afterwards if the reference does not point into a
            // list that this call empties.
            store->assetList().setAssets({});
            taken = asset.displayFileName();
        }
        void assetPickerDidCancel() override {}
    } linking;
    linking.store = &store;
    {
        AssetPickerModalView linked(store, &linking, std::nullopt);
        linked.show();
        QTest::mouseClick(linked.assetList(), Qt::LeftButton, {}, linked.rowRect(blue.assetKey).center());
        EXPECT_EQ(linking.taken, QStringLiteral("Blue-Sky.png"));
        EXPECT_TRUE(linked.shownAssets().isEmpty());
    }
    // The coordinator above emptied the store, and the next picker needs its rows back to be
    // clicked.
    store.assetList().setAssets({clip, tone, blue, spare});

    // Without a coordinator a click only chooses.
    AssetPickerModalView alone(store, nullptr, std::nullopt);
    alone.show();
    QTest::mouseClick(alone.assetList(), Qt::LeftButton, {}, alone.rowRect(spare.assetKey).center());
    EXPECT_EQ(alone.selectedAsset(), std::optional(spare));
    // Cancelling with no coordinator must do nothing harmful, and the spy of the earlier picker
    // must not hear of it.
    alone.cancel();
    EXPECT_EQ(spy.cancels, 2);
}

TEST_F(AssetPickerModalViewTest, ThePreviewShowsTheHoveredRowElseTheChosenOne)
{
    auto picker = makePicker();
    const QColor placeholderFill = QColor::fromRgbF(0.1f, 0.11f, 0.13f);
    EXPECT_FALSE(picker->previewPlayer());
    // With nothing chosen or hovered, at least two thirds of the patch shows the placeholder's
    // fill.
    EXPECT_GT(pixelsNear(picker->grab().toImage(), previewRect(*picker), placeholderFill, 20), 100000);

    // One asset is chosen and another hovered, so the checks can tell which of the two the preview
    // follows.
    hook.triggerAssetSelection(blue.assetKey);
    pointAt(*picker, clip.assetKey);
    EXPECT_EQ(picker->hoveredAsset(), std::optional(clip));
    EXPECT_EQ(picker->previewedAssetKey(), clip.assetKey);
    // Waits until a player exists and has left its loading state; a grab taken earlier could miss
    // the picture.
    const auto stillShown = [&] {
        return testing::processEventsUntil(
            [&] { return picker->previewPlayer() && picker->previewPlayer()->content() != AssetPlayerView::Content::loading; });
    };
    ASSERT_TRUE(stillShown());
    QImage grab = picker->grab().toImage();
    EXPECT_GT(pixelsNear(grab, previewRect(*picker), QColor(0xe0, 0x20, 0x20)), 50000) << "the hovered red still";
    // rowRect is in the list's coordinates while the grab covers the whole picker, so the row is
    // moved by the list's position.
    const QRect hoveredRow =
        picker->rowRect(clip.assetKey).translated(testing::rectIn(picker.get(), picker->assetList()).topLeft());
    EXPECT_GT(pixelsNear(grab, hoveredRow.adjusted(2, 2, -2, -2), QColor(63, 99, 139), 30), 4000) << "the system's selected-control colour";

    // From one row to the next: the new row stays hovered.
    pointAt(*picker, tone.assetKey);
    EXPECT_EQ(picker->hoveredAsset(), std::optional(tone));
    // Once the pointer leaves the list, the preview must fall back to the chosen blue still
    // instead of going empty.
    pointAt(*picker, std::nullopt);
    EXPECT_FALSE(picker->hoveredAsset());
    EXPECT_EQ(picker->previewedAssetKey(), blue.assetKey);
    ASSERT_TRUE(stillShown());
    EXPECT_GT(pixelsNear(picker->grab().toImage(), previewRect(*picker), QColor(0x20, 0x40, 0xf0)), 50000) << "the chosen blue still";

    // A refreshed record of the chosen asset keeps its player; a search that hides it ends the preview.
    const QPointer<AssetPlayerView> player = picker->previewPlayer();
    // The copy keeps the asset key and changes only the file name, so the picker has to see it as
    // the same asset and keep the same player.
    AssetModel renamed = blue;
    renamed.originalFileName = QStringLiteral("renamed.png");
    store.assetList().setAssets({clip, tone, renamed, spare});
    EXPECT_EQ(picker->previewPlayer(), player.data());
    // The query matches only the tone. The blue still drops out of the list, and the choice, the
    // preview and the player all go with it.
    hook.setSearchQuery(QStringLiteral("tone"));
    EXPECT_FALSE(picker->selectedAsset());
    EXPECT_FALSE(picker->previewPlayer());
    EXPECT_TRUE(player.isNull());
    EXPECT_GT(pixelsNear(picker->grab().toImage(), previewRect(*picker), placeholderFill, 20), 100000);
}

TEST_F(AssetPickerModalViewTest, RowsShowBadgesAndDurations)
{
    struct Case {
        const char *name;
        double seconds;
        QString text;
    };
    // Seconds are rounded before the form is chosen: 3599.6 becomes 3600 and takes the hour form,
    // while 3599.4 becomes 3599 and stays 59:59. For 3725 that is one hour, two minutes and five
    // seconds.
    const Case cases[] = {
        {"minutes and seconds", 65, "01:05"},
        {"hours from an hour on", 3725, "01:02:05"},
        {"just under a minute", 59.4, "00:59"},
        {"rounds up to an hour", 3599.6, "01:00:00"},
        {"just under an hour", 3599.4, "59:59"},
        {"no number", std::numeric_limits<double>::infinity(), "inf sec"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AssetPickerModalView::durationText(c.seconds), c.text);
    }

    auto picker = makePicker();
    const QImage grab = picker->grab().toImage();
    const QPoint listOrigin = testing::rectIn(picker.get(), picker->assetList()).topLeft();
    // A point near the top of the list stands for its plain background; ink is then whatever
    // differs from this colour.
    const QColor background = grab.pixelColor(listOrigin + QPoint(280, 4));
    // Two badges on the red still, one on the blue one, none on the clip on no track.
    const auto badgeInk = [&](const QUuid &key) {
        // Cuts 40 pixels from each side and 26 from the top, leaving the lower strip of the row
        // with its badges and duration.
        const QRect row = picker->rowRect(key).translated(listOrigin).adjusted(40, 26, -40, -4);
        return testing::inkIn(grab, row, background);
    };
    EXPECT_GT(badgeInk(clip.assetKey), badgeInk(blue.assetKey));
    EXPECT_GT(badgeInk(blue.assetKey), 30);
    EXPECT_GT(badgeInk(spare.assetKey), 30) << "its duration text";
    EXPECT_GT(badgeInk(tone.assetKey), badgeInk(blue.assetKey)) << "a duration and a badge";
}

// Uses no fixture because the store has to be destroyed in the middle of the test, while the
// picker still exists.
TEST(AssetPickerModalViewLifetimeTest, APickerWindowDeletedAfterItsProjectsStoreWentGoesQuietly)
{
    // A picker window taken off is deleted later; closing the project can take its store first.
    auto store = std::make_unique<EditorStore>();
    QPointer<AssetPickerModalView> picker =
        new AssetPickerModalView(*store, static_cast<AssetPickerCoordinator *>(nullptr), AssetModelType::video);
    // Only queues the deletion, so the picker is still alive when the store is destroyed on the
    // next line. Its destructor then runs without a store to go back to.
    picker->deleteLater();
    store.reset();
    // No event loop runs here, so the queued deletion is delivered by hand; a null receiver means
    // the events of all objects.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(picker.isNull());
}


TEST_F(AssetPickerModalViewTest, AChosenChipFadesTheListOverAFifteenthOfASecond)
{
    const auto clock = std::make_shared<ManualClock>();
    const ScopedSharedClock useClock(clock);
    const testing::ScopedEffects motion(true);
    auto picker = makePicker();
    const QPoint listOrigin = testing::rectIn(picker.get(), picker->assetList()).topLeft();
    // Taken before the filter changes, because the tone has no row afterwards. The rectangle keeps
    // marking the place where it stood.
    const QRect toneRow = picker->rowRect(tone.assetKey).translated(listOrigin);
    const QColor background = picker->grab().toImage().pixelColor(listOrigin + QPoint(280, 4));
    // Grabs the picker anew on each call, so every reading shows the fade at the clock's current
    // time.
    const auto inkWhereToneWas = [&] { return testing::inkIn(picker->grab().toImage(), toneRow.adjusted(8, 4, -8, -4), background); };
    const int before = inkWhereToneWas();
    ASSERT_GT(before, 40) << "the tone's row is drawn";

    // Roll1 leaves just the clip, which already stood in the first row. The tone's old place is
    // therefore empty at the end, and ink there can only come from the fading rows.
    hook.triggerTrackFilterSelection(QStringLiteral("Roll1"));
    EXPECT_EQ(hook.currentFilteredAssetKeys(), QList<QUuid>({clip.assetKey})) << "the list changes at once";
    EXPECT_GT(inkWhereToneWas(), before * 8 / 10) << "and shows its old rows as the fade starts";
    // The fade must have started by 75 ms and be over at 175 ms in total, where less than a tenth
    // of the first ink may remain.
    clock->advance(std::chrono::milliseconds(75));
    const int halfway = inkWhereToneWas();
    EXPECT_LT(halfway, before);
    clock->advance(std::chrono::milliseconds(100));
    EXPECT_LT(inkWhereToneWas(), before / 10) << "the row that left is gone";
    EXPECT_LE(inkWhereToneWas(), halfway);
}

} // namespace
} // namespace quorvel
