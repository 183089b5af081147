/*
 * Checks the small planning helpers that label and order clips for the FCPXML export, along with
 * the option defaults, error texts and equality of plans. Small builders make a segment, track or
 * asset in memory, and the tests feed these to the metadata, note, role, name, lane and sorting
 * functions and compare exact strings or positions. The segment and asset builders share a default
 * asset key, so the two belong together unless a test passes another key. One test pins the
 * collation locale and releases it at its end; the rest need no order among themselves.
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLClipMetadata.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLPlanConversions.h"
#include "Quorvel/editor/services/fcpxml-export/FCPXMLTrackLanes.h"

#include "platform/foundation/Collation.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/timeline-model/TrackRowModel.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace quorvel;
namespace Plan = quorvel::FCPXMLSemanticPlanning;

namespace {

// Given in lower case with braces, while the export writes ids in upper case without them, so the
// expected strings below also check that conversion.
const QUuid kSegmentID = QUuid::fromString(QStringLiteral("{1b4e28ba-2fa1-11d2-883f-0016d3cca427}"));
const QUuid kAssetKey = QUuid::fromString(QStringLiteral("{6fa459ea-ee8a-3ca4-894e-db77e160355e}"));

// Points at kAssetKey unless told otherwise, which is also the default key of assetOf(). The
// caption tests pass nullopt for a segment without media.
SegmentModel clipSegmentOf(AssetModelType type, std::optional<QUuid> assetKey = kAssetKey)
{
    SegmentModel fields;
    fields.id = kSegmentID;
    fields.type = type;
    fields.duration = 2;
    fields.assetKey = assetKey;
    return SegmentModel::make(fields);
}

// The id is random, so two tracks alike in name, type and z-index stay distinct where lanes are
// looked up by id.
TrackRowModel trackOf(const QString &name, std::optional<AssetModelType> type = AssetModelType::video, double zIndex = 0,
                      std::optional<double> volume = std::nullopt)
{
    return TrackRowModel::make(QUuid::createUuid(), type, name, zIndex, volume);
}

// Sets a URL under /media/ without creating a file there.
AssetModel assetOf(const QString &fileName, std::optional<QString> varName = std::nullopt, QUuid key = kAssetKey)
{
    AssetModel fields;
    fields.assetKey = key;
    fields.fileURL = QUrl::fromLocalFile(QStringLiteral("/media/") + fileName);
    fields.assetVarName = varName;
    return AssetModel::make(fields);
}

// Keeps the order and any duplicates, so comparing the result checks both which rows were written
// and their sequence.
QStringList keysOf(const QList<FCPXMLSemanticPlan::MetadataPair> &pairs)
{
    QStringList keys;
    for (const auto &pair : pairs)
        keys.append(pair.key);
    return keys;
}

TEST(FCPXMLClipMetadata, PairsInOrderWithConditionalRowsLeftOut)
{
    const auto segment = clipSegmentOf(AssetModelType::video);
    // QString() fills the optional with an empty name, which is not the same as nullopt: the row
    // for the variable name must still appear.
    const auto asset = assetOf(QStringLiteral("clip.mov"), QString());
    const auto full = Plan::segmentMetadata(segment, trackOf(QStringLiteral("Main"), AssetModelType::video, 2.25, 0.5), &asset);
    EXPECT_EQ(keysOf(full), (QStringList{"com.quorvel.segment-id", "com.quorvel.segment-type", "com.quorvel.track-name",
                                         "com.quorvel.track-z-index", "com.quorvel.track-volume", "com.quorvel.asset-key",
                                         "com.quorvel.asset-var-name", "com.quorvel.yaml-step"}));
    EXPECT_EQ(full.at(0).value, QStringLiteral("1B4E28BA-2FA1-11D2-883F-0016D3CCA427"));
    EXPECT_EQ(full.at(1).value, QStringLiteral("video"));
    EXPECT_EQ(full.at(3).value, QStringLiteral("2.25"));
    EXPECT_EQ(full.at(4).value, QStringLiteral("0.5"));
    EXPECT_EQ(full.at(6).value, QString()); // an empty variable name is still written

    // A track without a volume and a null asset leave out three rows: volume, asset key and
    // variable name. The segment still has its assetKey, so the asset-key row depends on the asset
    // passed in, not on the segment.
    const auto bare = Plan::segmentMetadata(segment, trackOf(QStringLiteral("Main")), nullptr);
    EXPECT_EQ(keysOf(bare), (QStringList{"com.quorvel.segment-id", "com.quorvel.segment-type", "com.quorvel.track-name",
                                         "com.quorvel.track-z-index", "com.quorvel.yaml-step"}));
}

TEST(FCPXMLClipMetadata, StepIsCompactSortedJsonWithTheResolvedResource)
{
    const auto segment = clipSegmentOf(AssetModelType::video);
    const auto asset = assetOf(QStringLiteral("clip.mov"));
    const auto withAsset = Plan::segmentMetadata(segment, trackOf(QStringLiteral("Main")), &asset).last().value;
    // Holds because none of the values used here contains a space, so a space could come from the
    // JSON layout alone.
    EXPECT_FALSE(withAsset.contains(QLatin1Char(' ')));
    EXPECT_FALSE(withAsset.contains(QLatin1Char('\n')));
    const auto object = QJsonDocument::fromJson(withAsset.toUtf8()).object();
    EXPECT_EQ(object.value(QStringLiteral("resource")).toString(), asset.workspaceRelativePath());
    // Keys sorted: the compact text of the parsed object is the text itself.
    EXPECT_EQ(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)), withAsset);

    // This asset's key differs from the segment's, so its path must not be used as the resource.
    // The step falls back to the segment's own asset key, in upper case.
    const auto other = assetOf(QStringLiteral("other.mov"), std::nullopt, QUuid::createUuid());
    const auto unmatched = Plan::segmentMetadata(segment, trackOf(QStringLiteral("Main")), &other).last().value;
    EXPECT_EQ(QJsonDocument::fromJson(unmatched.toUtf8()).object().value(QStringLiteral("resource")).toString(),
              QStringLiteral("6FA459EA-EE8A-3CA4-894E-DB77E160355E"));
}

TEST(FCPXMLClipMetadata, Note)
{
    EXPECT_EQ(Plan::segmentNote(clipSegmentOf(AssetModelType::video), trackOf(QStringLiteral("Main"))),
              QStringLiteral("Quorvel segment_id=1B4E28BA-2FA1-11D2-883F-0016D3CCA427 type=video track=Main z_index=0"));
}

TEST(FCPXMLClipMetadata, DisplayNamesCutAtGraphemes)
{
    const QString accented = QStringLiteral("e\u0301"); // one character, two code units
    // The limit is 48 visible characters: 49 are cut to 45 plus three dots, which makes 48 again.
    // The accented rows hold 96 and 98 code units but count as 48 and 49, so a count by code units
    // would wrongly cut the first of them and could part a letter from its accent. Whitespace at
    // the ends is dropped, and a candidate left empty gives the fallback.
    const struct {
        QString candidate;
        QString name;
    } cases[] = {
        {QString(48, QLatin1Char('a')), QString(48, QLatin1Char('a'))},
        {QString(49, QLatin1Char('a')), QString(45, QLatin1Char('a')) + QStringLiteral("...")},
        {accented.repeated(48), accented.repeated(48)},
        {accented.repeated(49), accented.repeated(45) + QStringLiteral("...")},
        {QStringLiteral("  clip.mov \n"), QStringLiteral("clip.mov")},
        {QStringLiteral(" \t\n"), QStringLiteral("Fallback")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Plan::displayName(c.candidate, QStringLiteral("Fallback")), c.name) << c.candidate.toStdString();
}

TEST(FCPXMLClipMetadata, RoleSafeNames)
{
    // Unsafe characters turn into one underscore apiece without being merged, so " & " becomes
    // three. Hyphens and underscores are then stripped from the ends but kept inside, as in
    // "B-Roll_2". Letters beyond ASCII stay. If nothing is left, the name is "main".
    const struct {
        QString track;
        QString safe;
    } cases[] = {{QStringLiteral("-Main-"), QStringLiteral("Main")},   {QStringLiteral("Ton & Bild"), QStringLiteral("Ton___Bild")},
                 {QStringLiteral("Müll"), QStringLiteral("Müll")},     {QString(), QStringLiteral("main")},
                 {QStringLiteral("__"), QStringLiteral("main")},       {QStringLiteral("B-Roll 2"), QStringLiteral("B-Roll_2")},
                 {QStringLiteral("\U0001F3AC x"), QStringLiteral("x")}};
    for (const auto &c : cases)
        EXPECT_EQ(Plan::roleSafeName(c.track), c.safe) << c.track.toStdString();
}

TEST(FCPXMLClipMetadata, RolesPerSegmentType)
{
    using T = AssetModelType;
    // Typed as an optional so that the rows can mix it with strings and a missing role is not
    // confused with an empty one.
    const auto none = std::optional<QString>();
    const struct {
        T type;
        std::optional<QString> video, audio, role;
    } cases[] = {
        {T::video, QStringLiteral("video.B_Roll"), none, none},
        {T::audio, none, QStringLiteral("dialogue.B_Roll"), none},
        {T::text, none, none, QStringLiteral("titles.B_Roll")},
        {T::caption, none, none, QStringLiteral("Quorvel B Roll Captions?captionFormat=ITT.en")},
        {T::image, none, none, QStringLiteral("video.B_Roll")},
        {T::sticker, none, none, QStringLiteral("video.B_Roll")},
        {T::subtitle, none, none, none},
    };
    // The dot would start a subrole, so it becomes an underscore in the video, dialogue and titles
    // roles and a space in the caption role.
    const auto track = trackOf(QStringLiteral("B.Roll"));
    // All three functions are asked for each type, so a role turning up in the wrong one fails
    // too. Video and audio segments answer through their own function and leave role() empty; a
    // subtitle has no role at all.
    for (const auto &c : cases) {
        const auto segment = clipSegmentOf(c.type);
        EXPECT_EQ(Plan::videoRole(segment, track), c.video) << toRaw(c.type).toStdString();
        EXPECT_EQ(Plan::audioRole(segment, track), c.audio) << toRaw(c.type).toStdString();
        EXPECT_EQ(Plan::role(segment, track), c.role) << toRaw(c.type).toStdString();
    }
    // The safe name of "__" is empty, so "main" takes its place after the dialogue prefix.
    EXPECT_EQ(Plan::audioRole(clipSegmentOf(T::audio), trackOf(QStringLiteral("__"))), QStringLiteral("dialogue.main"));
    // A track named as Final Cut writes one of its audio roles exports as that role.
    const struct {
        const char *track;
        const char *role;
    } named[] = {{"music", "music"},
                 {"effects.foley steps", "effects.foley_steps"},
                 {"dialogue", "dialogue"},
                 {"Music", "dialogue.Music"},
                 {"musical", "dialogue.musical"},
                 {"Ambience", "dialogue.Ambience"}};
    // The part before the dot has to match a known role in full and in lower case: "Music" and
    // "musical" are ordinary names and go under dialogue. The part after the dot is still made
    // safe, so "foley steps" becomes "foley_steps".
    for (const auto &c : named)
        EXPECT_EQ(Plan::audioRole(clipSegmentOf(T::audio), trackOf(QString::fromUtf8(c.track))), QString::fromUtf8(c.role)) << c.track;
}

TEST(FCPXMLClipMetadata, CaptionRoles)
{
    // Names with nothing usable in them leave out the middle part, without a doubled space.
    for (const char *name : {"_", ".", "?", ""})
        EXPECT_EQ(Plan::captionRoleName(QString::fromLatin1(name)), QStringLiteral("Quorvel Captions")) << name;
    EXPECT_EQ(Plan::captionRoleName(QStringLiteral("Subs.EN")), QStringLiteral("Quorvel Subs EN Captions"));

    auto caption = clipSegmentOf(AssetModelType::caption, std::nullopt);
    EXPECT_EQ(Plan::captionRole(caption, trackOf(QStringLiteral("Subs.EN"))),
              QStringLiteral("Quorvel Subs EN Captions?captionFormat=ITT.en"));
    // An empty language code counts like a missing transcript: both give "en". The next step sets
    // "de", which is passed on.
    caption.caption = CaptionTranscriptModel{};
    caption.caption->languageCode = QString();
    EXPECT_EQ(Plan::captionRole(caption, trackOf(QStringLiteral("Subs"))), QStringLiteral("Quorvel Subs Captions?captionFormat=ITT.en"));
    caption.caption->languageCode = QStringLiteral("de");
    EXPECT_EQ(Plan::captionRole(caption, trackOf(QStringLiteral("Subs"))), QStringLiteral("Quorvel Subs Captions?captionFormat=ITT.de"));
}

TEST(FCPXMLClipMetadata, CaptionText)
{
    auto segment = clipSegmentOf(AssetModelType::caption, std::nullopt);
    // With neither text nor transcript the result is an empty string, not an error.
    EXPECT_EQ(Plan::captionText(segment), QString());
    segment.caption = CaptionTranscriptModel{};
    segment.caption->words = {CaptionWordModel{QStringLiteral("Hello"), 0, 1}, CaptionWordModel{QStringLiteral("world"), 1, 2}};
    // Blank text counts as none, so the words are joined with spaces instead.
    segment.text = QStringLiteral("  ");
    EXPECT_EQ(Plan::captionText(segment), QStringLiteral("Hello world"));
    // The words are still set, so this shows that real text goes before them. It comes back
    // untrimmed.
    segment.text = QStringLiteral(" Hi ");
    EXPECT_EQ(Plan::captionText(segment), QStringLiteral(" Hi "));
}

TEST(FCPXMLTrackLanes, AudioBelowOthersAboveByZIndexThenName)
{
    using T = AssetModelType;
    // Tracks that are not audio, including the one without a type, count up from 1 by z-index:
    // Main 0, B 1, Loose 1.5, Titles 2, then the twins at 5. Audio counts down from -1, highest
    // z-index first: Dialog and Music at 0 in name order, then audio_main at -1 and audio_2 at -2.
    // The twins tie in name as well and take lanes in list order.
    const QList<TrackRowModel> tracks{
        trackOf(QStringLiteral("Main"), T::video, 0), trackOf(QStringLiteral("Titles"), T::text, 2),
        trackOf(QStringLiteral("B"), T::image, 1),    trackOf(QStringLiteral("Music"), T::audio, 0),
        trackOf(QStringLiteral("Dialog"), T::audio, 0), trackOf(QStringLiteral("Loose"), std::nullopt, 1.5),
        trackOf(QStringLiteral("Twin"), T::video, 5),  trackOf(QStringLiteral("Twin"), T::video, 5),
        // Below the storyline the nearest is the highest, as the editor stacks them.
        trackOf(QStringLiteral("audio_2"), T::audio, -2), trackOf(QStringLiteral("audio_main"), T::audio, -1),
    };
    const auto lanes = Plan::connectedLanesByTrackID(tracks);
    // Runs parallel to the track list, so a track added there needs its lane at the same position
    // here.
    const qint64 expected[] = {1, 4, 2, -2, -1, 3, 5, 6, -4, -3};
    for (qsizetype index = 0; index < tracks.size(); ++index)
        EXPECT_EQ(lanes.value(tracks.at(index).id), expected[index]) << tracks.at(index).trackName.toStdString();
}

TEST(FCPXMLTrackLanes, EventAssetsSortByNameCaseInsensitivelyThenKey)
{
    // The expected order is that of en_US. The pin is released at the end of the test so that it
    // does not carry over into later ones.
    Collation::pinLocale(QLocale(QStringLiteral("en_US")));
    const QUuid low = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
    const QUuid high = QUuid::fromString(QStringLiteral("{F0000000-0000-0000-0000-000000000001}"));
    // The two clips of the same name are listed with the high key first, so they have to change
    // places, which shows that the key breaks the tie.
    QList<AssetModel> assets{assetOf(QStringLiteral("b.mov"), {}, QUuid::createUuid()),
                             assetOf(QStringLiteral("clip.mov"), {}, high),
                             assetOf(QStringLiteral("A.mov"), {}, QUuid::createUuid()),
                             assetOf(QStringLiteral("clip.mov"), {}, low),
                             assetOf(QStringLiteral("c.mov"), {}, QUuid::createUuid())};
    Plan::sortEventAssets(assets);
    QStringList names;
    for (const auto &asset : assets)
        names.append(asset.displayFileName());
    EXPECT_EQ(names, (QStringList{"A.mov", "b.mov", "c.mov", "clip.mov", "clip.mov"}));
    EXPECT_EQ(assets.at(3).assetKey, low);

    // Names that differ in case are not a tie: by key the second would come first, yet the order
    // stays, so the key did not decide.
    QList<AssetModel> cased{assetOf(QStringLiteral("Clip.mov"), {}, high), assetOf(QStringLiteral("clip.mov"), {}, low)};
    Plan::sortEventAssets(cased);
    EXPECT_EQ(cased.at(0).assetKey, high);
    Collation::unpinLocale();
}

TEST(FCPXMLExportOptions, DefaultsRawValuesAndErrorTexts)
{
    using O = FCPXMLSemanticExportOptions;
    const O options;
    EXPECT_EQ(options.captions, O::CaptionsMode::styledTitles);
    EXPECT_EQ(options.retouch, O::RetouchMode::drop);
    EXPECT_TRUE(options.includeEventAssetClips);
    EXPECT_EQ(O::captionsMode(QStringLiteral("faithful_overlay")), O::CaptionsMode::faithfulOverlay);
    // Raw values must match exactly: no folding of case, no trimming, and no space for the
    // underscore. Anything else gives nullopt rather than a default.
    for (const char *raw : {"FAITHFUL_OVERLAY", "faithful overlay", "", " faithful_overlay"})
        EXPECT_EQ(O::captionsMode(QString::fromLatin1(raw)), std::nullopt) << raw;
    EXPECT_EQ(O::retouchMode(QStringLiteral("bake")), O::RetouchMode::bake);
    EXPECT_EQ(O::bestEffortMode(QStringLiteral("best_effort")), O::BestEffortMode::bestEffort);
    EXPECT_EQ(O::bestEffortMode(QStringLiteral("bestEffort")), std::nullopt);

    // Several messages are joined by line breaks, and an empty list gives an empty text.
    EXPECT_EQ(FCPXMLExportError::preflightFailed({QStringLiteral("A"), QStringLiteral("B")}).description(), QStringLiteral("A\nB"));
    EXPECT_EQ(FCPXMLExportError::preflightFailed({}).description(), QString());
    EXPECT_EQ(FCPXMLExportError::invalidSegmentTiming(kSegmentID).description(),
              QStringLiteral("Segment 1B4E28BA-2FA1-11D2-883F-0016D3CCA427 has invalid timing for FCPXML export."));
    EXPECT_EQ(FCPXMLExportError::unresolvedAsset(kSegmentID).description(),
              QStringLiteral("Could not resolve the media file for segment 1B4E28BA-2FA1-11D2-883F-0016D3CCA427."));
    EXPECT_EQ(FCPXMLExportError::noExportableItems().description(), QStringLiteral("The draft has no FCPXML-exportable Quorvel segments."));
    EXPECT_EQ(FCPXMLExportError::xmlEncodingFailed().description(), QStringLiteral("Failed to encode the FCPXML document as UTF-8."));
    EXPECT_EQ(FCPXMLExportError::assetPreparationFailed(QStringLiteral("x")).description(), QStringLiteral("x"));
    // Both carry the same text, so the difference has to come from the kind of error.
    EXPECT_NE(FCPXMLExportError::assetPreparationFailed(QStringLiteral("x")), FCPXMLExportError::xmlWriteFailed(QStringLiteral("x")));
}

TEST(FCPXMLSemanticPlan, PlansDifferingInOneWarningDiffer)
{
    FCPXMLSemanticPlan a;
    a.warnings = {QStringLiteral("one")};
    FCPXMLSemanticPlan b = a;
    EXPECT_EQ(a, b);
    b.warnings = {QStringLiteral("two")};
    EXPECT_NE(a, b);

    // The parameters are compared as a list, so the same two in another order make a different
    // mapping.
    FCPXMLNativeMappingRegistry::TransitionMapping first{QStringLiteral("Dissolve"), QStringLiteral("Cross Dissolve"), std::nullopt,
                                                          {{QStringLiteral("a"), QStringLiteral("1"), QStringLiteral("1")},
                                                           {QStringLiteral("b"), QStringLiteral("2"), QStringLiteral("2")}},
                                                          std::nullopt};
    auto swapped = first;
    std::swap(swapped.parameters[0], swapped.parameters[1]);
    EXPECT_NE(first, swapped);
    auto warned = first;
    // An empty warning is still a warning: an optional holding an empty string is not equal to
    // nullopt.
    warned.warning = QString();
    EXPECT_NE(first, warned);
}

} // namespace
