#pragma once

#include "shared/opencode/OpenCodeConfig.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

namespace quorvel {

enum class OpenCodeProvider { any, anthropic, openai, openrouter };

QString rawValue(OpenCodeProvider provider);
// The provider whose raw value equals the text exactly.
std::optional<OpenCodeProvider> openCodeProvider(const QString &rawText);
// anthropic for "claude...", openai for "gpt", "o1", "o3", "o4"; none otherwise.
std::optional<OpenCodeProvider> inferProvider(const QString &modelId);
bool isOpenAIReasoningModel(const QString &modelPart);

// What a server is launched with: the provider, the model within it, whether the user's own
// ChatGPT sign-in replaces the model proxy, and the proxy key.
struct OpenCodeLaunchConfiguration {
    OpenCodeProvider provider = OpenCodeProvider::any;
    QString modelName;
    bool usesDirectOpenAIAuth = false;
    QString apiKey;
};

// Splits "provider/model" at the first "/" (or infers the provider of a bare id). Throws
// OpenCodeError::configurationError naming what is wrong with the id.
std::pair<OpenCodeProvider, QString> resolveProviderAndModel(const QString &modelId);

// The user default "FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth".
bool reuseGlobalOpenAIAuthSetting();
// Whether the user's own ChatGPT sign-in serves this server instead of the model proxy: only for
// openai, only when `wanted` (the user's setting; the background agent's manager flag) and never
// while the proxy is forced.
bool reusesGlobalOpenAIAuth(OpenCodeProvider provider, bool wanted);
// When the sign-in is reused: the model must be a GPT model (OpenCodeAuthError) and the stored
// credential valid at `now` (OpenCodeError::configurationError with the credential's sentence).
void validateGlobalOpenAIAuthReuse(OpenCodeProvider provider, const QString &modelPart, bool wanted,
                                   const QDateTime &now);
// The launch configuration of a start or a configuration rewrite; throws as the steps above.
OpenCodeLaunchConfiguration buildLaunchConfiguration(const QString &modelId, const std::optional<QString> &apiKey,
                                                     bool directAuthWanted, const QDateTime &now);

// The fixed per-model presets of the configuration file.
namespace OpenCodePresets {
std::optional<OpenCodeModelLimit> modelLimit(const QString &fullModelId);
struct Modalities {
    std::optional<bool> attachment;
    std::optional<OpenCodeModelModalities> modalities;
};
Modalities modalities(const QString &fullModelId);
std::optional<OpenCodeModelOptions> modelOptions(OpenCodeProvider provider, const QString &modelPart,
                                                 const std::optional<QString> &reasoningEffort);

// Adds the model (and its provider, when new) to the configuration being built. A provider that
// is already there keeps its connection options.
struct Registration {
    OpenCodeProvider provider = OpenCodeProvider::any;
    QString modelPart;
    std::optional<OpenCodeModelLimit> limit;
    std::optional<OpenCodeModelOptions> options;
    bool reusesGlobalOpenAIAuth = false;
    QString proxyBaseURL;
    QString proxyKey;
    QMap<QString, QString> headers;
};
void registerModel(const Registration &registration, QStringList &enabledProviders,
                   QMap<QString, OpenCodeProviderConfig> &providers);
} // namespace OpenCodePresets

} // namespace quorvel
