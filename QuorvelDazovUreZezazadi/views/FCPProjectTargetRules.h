#pragma once

// What the project target chip and its popover show: whether the chip is usable, its colours,
// and the rows of the popover built from the library's project inventory.

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

bool projectTargetChipEnabled(bool isLibraryWorkspaceReady, bool isWorkspaceSettling);

struct FCPInventoryEvent {
    QString name;
    std::optional<QString> path;
    QList<QString> projects;
};

struct FCPProjectTargetRow {
    enum class Kind { libraryScope, eventHeader, project, message, refresh };
    Kind kind = Kind::project;
    QString text;
    QString symbol;
    bool isEnabled = true;
    QString eventName; // for project rows
    QString eventPath;
    bool operator==(const FCPProjectTargetRow &) const = default;
};

struct FCPProjectTargetInput {
    QList<FCPInventoryEvent> events;
    bool isRefreshing = false;
    bool libraryIsTarget = false;
    // Whether a project of an event is the current turn target.
    std::function<bool(const QString &project, const QString &event)> isTurnTarget;
};

// Library scope, then the event headers and projects (or the empty-state message), then refresh.
// A project of an event without a usable path cannot be chosen.
QList<FCPProjectTargetRow> projectTargetRows(const FCPProjectTargetInput &input);

} // namespace quorvel
