#pragma once

#include "Quorvel/editor/cli/agent-commands/DraftCommands.h"

#include <QHash>
#include <QSet>

#include <nlohmann/json.hpp>

namespace quorvel::CommandSupport {

// What every command prints: one JSON object, pretty-printed.
CommandOutcome printed(int exitCode, const nlohmann::json &object);
// Exit status 1 with "success": false, the message in "error" and the given fields.
CommandOutcome failed(const QString &message, nlohmann::json fields = nlohmann::json::object());
// Exit status 2 with "usage": true.
CommandOutcome usage(const QString &message);

// A refusal on the way, carried to the one place that prints it.
struct CommandFailure {
    CommandOutcome outcome;
};

// "--name value", "--name=value" and bare switches; unknown options are usage errors.
struct Options {
    QHash<QString, QString> values;
    QSet<QString> switches;

    QString value(const QString &name) const { return values.value(name); }
    bool has(const QString &name) const { return values.contains(name); }
    // The option's value; a usage error when it is missing or blank.
    QString required(const QString &name) const;
};
Options parseOptions(const QStringList &arguments, const QStringList &valued, const QStringList &switches = {});

// QUORVEL_WORKSPACE_PATH, else QUORVEL_PROJECT_DIR, else the current folder; canonical.
QString workspaceOf(const QProcessEnvironment &environment);
// A path the caller gave, relative to the workspace; refused when it leaves it.
QString workspaceRelative(const QString &root, const QString &given, const QString &option);
// A new file below the workspace, its folders made, reached through no link out of it; refused
// when anything is there already.
QString newWorkspaceFile(const QString &root, const QString &relative);
// Moves a finished file to its new place, never over a file that appeared meanwhile.
void placeNewFile(const QString &finished, const QString &destination, const QString &relative);

} // namespace quorvel::CommandSupport
