/*
 * Checks the two strings a panel mention yields: the token that stands for it in text and the
 * caption that names its kind. A table pairs each payload with both expected strings, and item()
 * wraps the payload in a mention without touching the overrides. The last part sets the overrides
 * and checks that they win over what the payload would give.
 */
#include "QuorvelDazovUreZezazadi/views/PanelMentionTexts.h"

#include <gtest/gtest.h>

using namespace quorvel;

namespace {

// Taken by value and moved in, so a const table row can be passed and stays unchanged. The id is
// random, so no expected string may depend on it.
PanelMentionItem item(PanelMentionItemType type)
{
    PanelMentionItem mention;
    mention.id = QUuid::createUuid();
    mention.type = std::move(type);
    return mention;
}

TEST(PanelMentionTextsTest, TokensAndCaptionsByKind)
{
    using Object = FCPObjectMention;
    struct Case {
        const char *name;
        PanelMentionItemType type;
        QString syntax;
        QString label;
    };
    // Words of an asset kind get a capital first letter and lower case after it: " b-roll CLIP \n"
    // gives "B-roll Clip", as a hyphen starts no new word. A missing or blank kind falls back to a
    // fixed caption. The "scripts/" prefix is matched with its case, and a project without a name
    // keeps its last "::".
    const Case cases[] = {
        {"video asset", FCPWorkspaceAssetMention{"assets/a.mov", "video"}, "[assets/a.mov]", "Video"},
        {"asset without kind", FCPWorkspaceAssetMention{"assets/b.wav", ""}, "[assets/b.wav]", "Asset"},
        // A word's first letter is upper-cased even beyond the Basic Multilingual Plane.
        {"asset kind beyond the BMP", FCPWorkspaceAssetMention{"assets/c.mov", QString::fromUtf8("\U00010428IDEO clip")},
         "[assets/c.mov]", QString::fromUtf8("\U00010400ideo Clip")},
        {"event asset kind beyond the BMP", FCPEventAssetMention{"[FCP::Asset::y]", "/e/y", QString::fromUtf8(" \U00010428ideo ")},
         "[FCP::Asset::y]", QString::fromUtf8("FCP \U00010400ideo")},
        {"event asset", FCPEventAssetMention{"[FCP::Asset::x]", "/e/x", " b-roll CLIP \n"}, "[FCP::Asset::x]",
         "FCP B-roll Clip"},
        {"event asset of blank kind", FCPEventAssetMention{"[r]", "/e/r", " \t"}, "[r]", "Final Cut Media"},
        {"event", Object{Object::Kind::event, "Day 1", "ignored", "/lib"}, "[FCP::Event::Day 1]", "Final Cut Event"},
        {"project", Object{Object::Kind::project, "Day 1", "Rough", std::nullopt}, "[FCP::Project::Day 1::Rough]",
         "Final Cut Project"},
        {"project without name", Object{Object::Kind::project, "Day 1", std::nullopt, std::nullopt},
         "[FCP::Project::Day 1::]", "Final Cut Project"},
        {"script", PanelWorkspaceTextFileMention{"scripts/cut.lua"}, "[scripts/cut.lua]", "Script"},
        {"capitalised scripts folder", PanelWorkspaceTextFileMention{"Scripts/cut.lua"}, "[Scripts/cut.lua]", "Document"},
        {"track", PanelTrackNameMention{"V1"}, "[track:V1]", "Track"},
        {"slash command", PanelSlashCommandMention{"/trim", "Trim silences"}, "/trim ", "Trim silences"},
        {"timeline clip", FCPTimelineClipMention{}, "", "Final Cut Pro Clip"},
        {"editor selection", PanelEditorSelectionMention{}, "", "Editor"},
        {"playhead", PanelPlayheadMention{}, "", "Timeline"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const PanelMentionItem mention = item(c.type);
        EXPECT_EQ(mentionSyntax(mention), c.syntax);
        EXPECT_EQ(typeLabel(mention), c.label);
    }

    PanelMentionItem overridden = item(FCPWorkspaceAssetMention{"assets/a.mov", "video"});
    // Without the override this mention gives "[assets/a.mov]". What counts is whether an override
    // is set, not whether it holds text.
    overridden.mentionSyntaxOverride = QString();
    overridden.typeLabelOverride = QStringLiteral("Timeline");
    EXPECT_EQ(mentionSyntax(overridden), QString()) << "an empty override inserts nothing";
    EXPECT_EQ(typeLabel(overridden), QStringLiteral("Timeline"));
}

} // namespace
