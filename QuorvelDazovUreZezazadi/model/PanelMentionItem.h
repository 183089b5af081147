#pragma once

// One entry of the panel composer's mention picker. The panel's picker knows Final Cut events,
// projects and timeline clips, which the editor's picker entries do not, so it has its own type.

#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>
#include <variant>

namespace quorvel {

// An asset of the workspace, by its path from the workspace folder and the agent's kind text.
struct FCPWorkspaceAssetMention {
    QString relativePath;
    QString kind;
    bool operator==(const FCPWorkspaceAssetMention &) const = default;
};

// A Final Cut event or project.
struct FCPObjectMention {
    enum class Kind { event, project };
    Kind kind = Kind::event;
    QString eventName;
    std::optional<QString> projectName;
    std::optional<QString> libraryPath;
    bool operator==(const FCPObjectMention &) const = default;
};

struct PanelWorkspaceTextFileMention {
    QString relativePath;
    bool operator==(const PanelWorkspaceTextFileMention &) const = default;
};

// The clips selected in the Final Cut timeline; the mention syntax carries them.
struct FCPTimelineClipMention {
    bool operator==(const FCPTimelineClipMention &) const = default;
};

// A media item of a Final Cut event, referred to by a ready-made token.
struct FCPEventAssetMention {
    QString reference;
    QString eventAssetPath;
    QString kind;
    bool operator==(const FCPEventAssetMention &) const = default;
};

// A track, by its name.
struct PanelTrackNameMention {
    QString name;
    bool operator==(const PanelTrackNameMention &) const = default;
};

// A slash command: its token text and its caption.
struct PanelSlashCommandMention {
    QString command;
    QString blurb;
    bool operator==(const PanelSlashCommandMention &) const = default;
};

struct PanelEditorSelectionMention {
    bool operator==(const PanelEditorSelectionMention &) const = default;
};

struct PanelPlayheadMention {
    bool operator==(const PanelPlayheadMention &) const = default;
};

// What an entry stands for. The case order is that of the picker's types.
using PanelMentionItemType =
    std::variant<FCPWorkspaceAssetMention, FCPEventAssetMention, FCPObjectMention, PanelWorkspaceTextFileMention,
                 PanelTrackNameMention, PanelSlashCommandMention, FCPTimelineClipMention, PanelEditorSelectionMention,
                 PanelPlayheadMention>;

// The colours the panel tints its mention icons with; the views map them to their palette.
enum class PanelMentionTint { purple, blue, orange, gray };

struct PanelMentionItem {
    QUuid id;
    PanelMentionItemType type;
    QString displayName;
    QString iconName; // a platform symbol name
    PanelMentionTint tintColor = PanelMentionTint::gray;
    std::optional<QString> mentionSyntaxOverride; // inserted instead of the default token
    std::optional<QString> typeLabelOverride;
    bool isEnabled = true;
    std::optional<QString> searchableName;
    QStringList searchAliases;
    int searchPriorityBoost = 0;
    std::optional<QString> searchBoostGroup;

    bool operator==(const PanelMentionItem &) const = default;
};

// The type, icon, tint and type label of a broker mention kind.
struct PanelMentionPresentation {
    PanelMentionItemType type;
    QString iconName;
    PanelMentionTint tintColor = PanelMentionTint::gray;
    QString typeLabel;
    bool operator==(const PanelMentionPresentation &) const = default;
};

} // namespace quorvel
