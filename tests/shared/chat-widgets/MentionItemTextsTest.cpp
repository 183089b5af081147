/*
 * Checks the two texts derived from a mention item: the token that mentionSyntax puts into a
 * message and the label that typeLabel shows for its kind. Small builders make items of the
 * various kinds, a table compares both texts for them, and a second test covers overrides and
 * awkward names. Both functions read the item alone, so no workspace or files are needed.
 */
#include "shared/chat-widgets/MentionItem.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// The display name matters to tracks, whose token is built from it; the default is what appears in
// the table as [track:Music].
MentionItem itemOf(MentionItemType type, QString name = QStringLiteral("Music"))
{
    MentionItem item;
    item.id = QUuid::createUuid();
    item.type = std::move(type);
    item.displayName = std::move(name);
    return item;
}

// Takes an absolute path, as an asset stores it. The token is expected to start at the assets
// folder: /w/assets/video/intro.mov gives [assets/video/intro.mov].
AssetModel asset(AssetModelType type, const QString &path)
{
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(path);
    fields.type = type;
    return AssetModel::make(fields);
}

// The row's own title differs from the item's display name on purpose of the check: the token must
// show Music, not Some track.
TrackRowModel track(std::optional<AssetModelType> type)
{
    return TrackRowModel::make(QUuid::createUuid(), type, QStringLiteral("Some track"));
}

SlashCommandDefinition command()
{
    SlashCommandDefinition definition;
    // The token is this text plus one space and has no brackets, unlike the file and track tokens.
    definition.command = QStringLiteral("/clip");
    // Serves as the label, where other kinds have a fixed word.
    definition.blurb = QStringLiteral("Cut a clip");
    return definition;
}

} // namespace

// Two rules are easy to miss in the table. A text file counts as a script when its path begins
// with scripts/, so docs/scripts/old.py is a document despite its extension. A track takes its
// label from its type and falls back to Track when it has none.
TEST(MentionItemTexts, tokenAndLabelOfEveryKind)
{
    using T = MentionItemType;
    struct Case {
        const char *name;
        MentionItem item;
        // Empty for the editor selection and the playhead, which have no token unless an override
        // supplies one.
        QString syntax;
        QString label;
    } cases[] = {
        {"video asset", itemOf({T::Asset{asset(AssetModelType::video, "/w/assets/video/intro.mov")}}), "[assets/video/intro.mov]", "Video"},
        {"audio asset", itemOf({T::Asset{asset(AssetModelType::audio, "/w/assets/audio/beat.wav")}}), "[assets/audio/beat.wav]", "Audio"},
        {"image asset", itemOf({T::Asset{asset(AssetModelType::image, "/w/assets/image/a b.png")}}), "[assets/image/a b.png]", "Image"},
        {"text asset", itemOf({T::Asset{asset(AssetModelType::text, "/w/assets/other/t.txt")}}), "[assets/other/t.txt]", "Text"},
        {"subtitle asset", itemOf({T::Asset{asset(AssetModelType::subtitle, "/w/assets/other/s.srt")}}), "[assets/other/s.srt]", "Subtitle"},
        {"sticker asset", itemOf({T::Asset{asset(AssetModelType::sticker, "/w/assets/sticker/x.gif")}}), "[assets/sticker/x.gif]", "Sticker"},
        {"caption asset", itemOf({T::Asset{asset(AssetModelType::caption, "/w/assets/other/c.json")}}), "[assets/other/c.json]", "Caption"},
        {"script", itemOf({T::WorkspaceTextFile{{"scripts/cut.py"}}}), "[scripts/cut.py]", "Script"},
        {"document", itemOf({T::WorkspaceTextFile{{"docs/brief.md"}}}), "[docs/brief.md]", "Document"},
        {"document under a scripts folder further on", itemOf({T::WorkspaceTextFile{{"docs/scripts/old.py"}}}), "[docs/scripts/old.py]",
         "Document"},
        {"typed track", itemOf({T::Track{track(AssetModelType::audio)}}), "[track:Music]", "Audio"},
        {"track without a type", itemOf({T::Track{track(std::nullopt)}}), "[track:Music]", "Track"},
        {"track named with a bracket", itemOf({T::Track{track(std::nullopt)}}, "A]B"), "[track:A]B]", "Track"},
        {"slash command", itemOf({T::SlashCommand{command()}}), "/clip ", "Cut a clip"},
        {"editor selection", itemOf({T::EditorSelection{}}), "", "Editor"},
        {"playhead", itemOf({T::Playhead{}}), "", "Timeline"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mentionSyntax(c.item), c.syntax);
        EXPECT_EQ(typeLabel(c.item), c.label);
    }
}

TEST(MentionItemTexts, overridesWinVerbatimAndTheNameStaysAsItIs)
{
    // A playhead on its own gives an empty token and the label Timeline, so the texts expected
    // below can come only from the overrides.
    MentionItem item = itemOf({MentionItemType::Playhead{}});
    item.mentionSyntaxOverride = QStringLiteral("[playhead:00:00:01]");
    // Set but empty, which differs from not set: falling back to Timeline here would be wrong.
    item.typeLabelOverride = QString();
    EXPECT_EQ(mentionSyntax(item), QStringLiteral("[playhead:00:00:01]"));
    EXPECT_EQ(typeLabel(item), QString()) << "an empty override is kept";
    item.mentionSyntaxOverride = QString();
    EXPECT_EQ(mentionSyntax(item), QString());

    // Hostile names go into the token untouched: nothing is escaped, nothing interpreted.
    const QString hostile = QStringLiteral("שיר \u202E<b>x</b>\n\t") + QString(10000, QLatin1Char('n'));
    // Combines right-to-left letters, a direction override character, markup, a line break, a tab
    // and 10000 further letters. The token must be exactly this name between [track: and the
    // closing bracket, with nothing trimmed or shortened.
    const MentionItem named = itemOf({MentionItemType::Track{track(std::nullopt)}}, hostile);
    EXPECT_EQ(mentionSyntax(named), QStringLiteral("[track:") + hostile + QLatin1Char(']'));
}
