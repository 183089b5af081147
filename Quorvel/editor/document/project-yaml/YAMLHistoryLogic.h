#pragma once

#include "Quorvel/editor/document/project-yaml/YAMLText.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QUuid>

namespace quorvel {

// One committed edit of the open project: the whole project YAML after it, its name, the
// segments it touched and free-form details, and whether it is applied or undone.
struct YAMLHistoryEntry {
    enum class State { applied, undone };

    QUuid id;
    QDateTime timestamp;
    QString actionLabel;
    QList<QUuid> affectedSegmentIDs;
    QMap<QString, QString> metadata;
    YAMLText yaml;
    State state = State::applied;

    bool operator==(const YAMLHistoryEntry &) const = default;
};

// A linear history with a cursor: every entry at or before the cursor is applied, every entry
// after it undone. Recording after undos drops the undone branch first. Every entry is kept: the
// entries share the YAML pieces an edit left alone, so each costs little more than what it changed.
struct YAMLHistoryLogic {
    QList<YAMLHistoryEntry> entries;
    qsizetype cursorIndex = -1;

    // The new entry (also the last of `entries`).
    const YAMLHistoryEntry &record(const QString &actionLabel, const QList<QUuid> &affectedSegmentIDs,
                                   const QMap<QString, QString> &metadata, const YAMLText &yaml,
                                   const QDateTime &timestamp = QDateTime::currentDateTimeUtc());
    // The entry undone or redone; none when there was nothing to undo or redo.
    const YAMLHistoryEntry *markUndo();
    const YAMLHistoryEntry *markRedo();
    const YAMLHistoryEntry *latest() const;

    bool operator==(const YAMLHistoryLogic &) const = default;
};

} // namespace quorvel
