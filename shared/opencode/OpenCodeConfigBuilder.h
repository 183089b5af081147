#pragma once

#include "shared/opencode/OpenCodeConfig.h"
#include "shared/opencode/OpenCodeProvider.h"

#include <QCoroTask>

namespace quorvel {

// Builds a workspace's "opencode.json" from the launch configuration and the manager's fields.
// The file holds the model-proxy key, so it is written 0600.
struct OpenCodeConfigInputs {
    OpenCodeLaunchConfiguration launch;
    QString backendURL;
    std::optional<QString> userId;
    std::optional<QString> agentTurnCorrelationId;
    // The headless run's id (headlessAgentRunIdentifier) when the process runs headless.
    std::optional<QString> headlessAgentRunId;
    std::optional<QString> reasoningEffort;
    // "allow" or "deny"; anything else reads as "deny".
    QString externalDirectoryAccess = QStringLiteral("deny");
    // The instructions file, relative to the workspace.
    QString instructionsPath = QStringLiteral(".opencode/quorvel-instructions.md");
    // The background agent writes none of the manager's log lines.
    bool writesLog = true;
};

struct OpenCodeConfigFileWrite {
    QString configPath;
    QByteArray configData;
};

namespace OpenCodeConfigBuilder {

inline constexpr const char *schemaURL = "https://opencode.ai/config.json";

OpenCodeConfig build(const OpenCodeConfigInputs &inputs);
// The encoded file at <workspace>/opencode.json.
OpenCodeConfigFileWrite fileWrite(const QString &workspacePath, const OpenCodeConfigInputs &inputs);
// The complete preparation of a configuration write: writes the workspace's instructions file
// (and names it in the configuration), removes the legacy agent file earlier versions left,
// then builds the file. Throws OpenCodeError::configurationError from those steps.
OpenCodeConfigFileWrite writeOpenCodeConfig(const QString &workspacePath, OpenCodeConfigInputs inputs);
// Writes it through the process's one coalescing writer ("com.quorvel.opencode-config-writer"),
// atomically and with mode 0600 from the first byte; completes when it is on disk.
QCoro::Task<> writeAndWait(OpenCodeConfigFileWrite write);
// The same write, not awaited (a hot patch of a running server).
void enqueue(const OpenCodeConfigFileWrite &write);

// The configuration text with every "apiKey" value replaced, for the log.
QString maskedPreview(const QByteArray &configData, int maxCharacters = 1200);

// A stored id when it is not blank; otherwise "headless-<folder slug>-<8 hex>".
QString headlessAgentRunIdentifier(const std::optional<QString> &stored, const QString &workspacePath);

} // namespace OpenCodeConfigBuilder

} // namespace quorvel
