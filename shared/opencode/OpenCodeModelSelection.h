#pragma once

#include "shared/opencode/OpenCodeConfigBuilder.h"

#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// The model and reasoning effort an OpenCode manager runs with, and how a change reaches a
// running server: a new model needs a restart, a new effort alone rewrites "opencode.json" in
// place.
class OpenCodeModelSelection {
public:
    explicit OpenCodeModelSelection(QString modelId = {}, std::optional<QString> reasoningEffort = std::nullopt);

    const QString &modelId() const { return m_modelId; }
    const std::optional<QString> &reasoningEffort() const { return m_reasoningEffort; }

    // The same model (ids compared trimmed) and the same effort (both absent, or both present
    // and equal trimmed); case-sensitive.
    bool matchesModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort) const;

    // Stores the choice as given and gives true when the model changed, so the caller restarts.
    // With the same model and a running server (`rebuildConfig` set), the rebuilt configuration
    // is handed to the shared writer without waiting; a failure to rebuild is only logged and
    // leaves the file as it was.
    using ConfigRebuild = std::function<OpenCodeConfigFileWrite()>;
    bool updateModelConfig(const QString &modelId, const std::optional<QString> &reasoningEffort,
                           const ConfigRebuild &rebuildConfig, bool writesLog = true);

private:
    QString m_modelId;
    std::optional<QString> m_reasoningEffort;
};

} // namespace quorvel
