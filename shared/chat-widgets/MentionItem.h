#pragma once

#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/TrackRowModel.h"
#include "shared/workspace-base/SlashCommandDefinition.h"

#include <QColor>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace quorvel {

// A text file of the project's workspace, by its path from the workspace folder ("docs/brief.md").
struct WorkspaceTextFileMention {
    QString relativePath;
};

// What a picker entry stands for, with its payload.
struct MentionItemType {
    struct Asset { AssetModel asset; };
    struct WorkspaceTextFile { WorkspaceTextFileMention file; };
    struct Track { TrackRowModel track; };
    struct SlashCommand { SlashCommandDefinition definition; };
    struct EditorSelection {};
    struct Playhead {};

    std::variant<Asset, WorkspaceTextFile, Track, SlashCommand, EditorSelection, Playhead> value;
};

// One entry of the composer's mention and slash-command pickers.
struct MentionItem {
    QUuid id;
    MentionItemType type;
    QString displayName;
    QString iconName; // a platform symbol name
    QColor tintColor;
    std::optional<QString> mentionSyntaxOverride;
    std::optional<QString> typeLabelOverride;
    bool isEnabled = true;
    std::optional<QString> searchableName;
    QStringList searchAliases;
    int searchPriorityBoost = 0;
    std::optional<QString> searchBoostGroup;
};

// The chat token an item inserts ("[assets/video/intro.mov]", "[track:Music]", "/clip "); the
// override, when present, verbatim. Nothing is escaped: a name is taken as it is.
QString mentionSyntax(const MentionItem &item);

// The caption of an item's kind under its name in the picker ("Video", "Script", "Track", a
// command's blurb); the override, when present, verbatim.
QString typeLabel(const MentionItem &item);

} // namespace quorvel
