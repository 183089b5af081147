#pragma once

#include "shared/config/UserSettings.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The static helpers of the terminal instance manager that agent launches share: the bundled
// Node.js variables, the local tool interface's address file and the PATH entry clean-up.
namespace quorvel::TerminalInstanceManager {

using TerminalModeAgent = FeatureFlags::UserSettings::TerminalModeAgent;

struct NodeEnvironment {
    QMap<QString, QString> environment;
    QStringList pathEntries;
    std::optional<QString> warning;
};

// QUORVEL_NODE, QUORVEL_NPM and QUORVEL_NPX from the folder the resolver gives (codex also gets
// the folder on PATH); a warning, logged too, when the resolver throws; nothing for the shell.
// The resolver throws an exception with a description() or what().
NodeEnvironment bundledNodeEnvironment(TerminalModeAgent agent, const std::function<QString()> &resolveNodeBinDirectory);

struct LocalAPIConfig {
    quint16 port = 0;
    std::optional<QString> secret;
};

// "local_api.json" in the support folder: an integer "port" from 0 to 65535 and an optional
// text "secret"; nothing for a missing, unreadable or malformed file.
std::optional<LocalAPIConfig> readLocalAPIConfig();

// An info line under the category "TerminalInstanceManager", whichever file writes it.
void logAsInstanceManager(const QString &message);

} // namespace quorvel::TerminalInstanceManager

namespace quorvel {

// Each text trimmed; empty texts and repeats dropped; first occurrences keep their place.
QStringList uniqueTrimmedEntries(const QStringList &entries);

} // namespace quorvel
