/*
 * Turns a model id into a provider and model name, checks the credentials for a launch, and
 * supplies the per-model settings written to the configuration. A launch goes through id
 * resolution, then the check on reusing the ChatGPT sign-in, and fails by exception at the first
 * step that does not hold. The presets are looked up by "provider/model" text or by the model
 * part, and registration merges them into a provider map the caller owns. The provider names serve
 * both as the accepted id prefixes and as the keys of that map, so changing one affects both.
 */
#include "shared/opencode/OpenCodeProvider.h"

#include "shared/agents/OpenCodeError.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/config/DeveloperSwitches.h"
#include "shared/config/LLMModel.h"
#include "shared/config/StandardDefaults.h"
#include "shared/opencode/OpenCodeAuthService.h"

namespace quorvel {

using FeatureFlags::Developer::LLMModel;

QString rawValue(OpenCodeProvider provider)
{
    switch (provider) {
    case OpenCodeProvider::any: return QStringLiteral("any");
    case OpenCodeProvider::anthropic: return QStringLiteral("anthropic");
    case OpenCodeProvider::openai: return QStringLiteral("openai");
    case OpenCodeProvider::openrouter: return QStringLiteral("openrouter");
    }
    // Reached only for a value outside the enumerators. The switch has no default, so compilers
    // that check enum coverage can warn when a provider is added.
    return {};
}

std::optional<OpenCodeProvider> openCodeProvider(const QString &rawText)
{
    // This list is kept by hand: a provider missing here cannot be parsed from text, even if
    // rawValue() names it.
    for (const auto provider : {OpenCodeProvider::any, OpenCodeProvider::anthropic, OpenCodeProvider::openai,
                                OpenCodeProvider::openrouter}) {
        if (rawValue(provider) == rawText)
            return provider;
    }
    return std::nullopt;
}

namespace {

// Expects lowercase input and tests only the beginning, so "o3-mini" matches but "my-gpt" does
// not.
bool beginsWithOpenAIFamily(const QString &lowered)
{
    for (const char *lead : {"gpt", "o1", "o3", "o4"}) {
        if (lowered.startsWith(QLatin1String(lead)))
            return true;
    }
    return false;
}

} // namespace

std::optional<OpenCodeProvider> inferProvider(const QString &modelId)
{
    // Case is ignored but surrounding spaces are not: " claude-x" infers nothing.
    // resolveProviderAndModel() trims before calling.
    const QString lowered = modelId.toLower();
    if (lowered.startsWith(QLatin1String("claude")))
        return OpenCodeProvider::anthropic;
    if (beginsWithOpenAIFamily(lowered))
        return OpenCodeProvider::openai;
    return std::nullopt;
}

bool isOpenAIReasoningModel(const QString &modelPart)
{
    return beginsWithOpenAIFamily(modelPart.trimmed().toLower());
}

std::pair<OpenCodeProvider, QString> resolveProviderAndModel(const QString &modelId)
{
    const QString id = modelId.trimmed();
    if (id.isEmpty())
        throw OpenCodeError::configurationError(QStringLiteral("OpenCode model ID is empty"));
    // Only the first slash separates, so a routed model keeps its own:
    // "openrouter/google/gemini-x" gives openrouter and "google/gemini-x".
    const qsizetype slash = id.indexOf(QLatin1Char('/'));
    if (slash < 0) {
        const auto inferred = inferProvider(id);
        if (!inferred)
            throw OpenCodeError::configurationError(QStringLiteral("Cannot infer provider for OpenCode model '%1'. Use explicit provider/model format.").arg(id));
        return {*inferred, id};
    }
    // Both halves are trimmed again because spaces may surround the slash: "OpenAI / GPT-x" gives
    // openai and "GPT-x". The provider is matched in lowercase, while the model keeps its case.
    const QString providerPart = id.left(slash).trimmed();
    const QString modelPart = id.mid(slash + 1).trimmed();
    // Catches "/gpt-x" and "openai/", where one half is empty.
    if (providerPart.isEmpty() || modelPart.isEmpty())
        throw OpenCodeError::configurationError(QStringLiteral("Invalid OpenCode model ID '%1'. Expected format: provider/model.").arg(id));
    const auto provider = openCodeProvider(providerPart.toLower());
    if (!provider)
        throw OpenCodeError::configurationError(
            QStringLiteral("Unsupported OpenCode provider '%1'. Supported providers: any, anthropic, openai, openrouter.").arg(providerPart));
    return {*provider, modelPart};
}

bool reuseGlobalOpenAIAuthSetting()
{
    return StandardDefaults::boolValue(QStringLiteral("FeatureFlags.UserSettings.reuseGlobalOpenCodeOpenAIAuth"));
}

bool reusesGlobalOpenAIAuth(OpenCodeProvider provider, bool wanted)
{
    return !FeatureFlags::Developer::forceBackendLLMProxyAuth() && wanted && provider == OpenCodeProvider::openai;
}

void validateGlobalOpenAIAuthReuse(OpenCodeProvider provider, const QString &modelPart, bool wanted,
                                   const QDateTime &now)
{
    // When the sign-in is not reused, neither the model nor the stored credential is examined, so
    // a stale sign-in cannot block a launch through the proxy.
    if (!reusesGlobalOpenAIAuth(provider, wanted))
        return;
    OpenCodeAuthService::validateDirectOpenAIModel(modelPart);
    const ChatGPTAuthStatus status = OpenCodeAuthService::chatGPTAuthStatus(now);
    if (status.kind != ChatGPTAuthStatus::Kind::valid)
        throw OpenCodeError::configurationError(OpenCodeAuthError::invalidChatGPTAuth(status).description());
}

OpenCodeLaunchConfiguration buildLaunchConfiguration(const QString &modelId, const std::optional<QString> &apiKey,
                                                     bool directAuthWanted, const QDateTime &now)
{
    const QString key = Text::trimmingWhitespaceAndNewlines(apiKey.value_or(QString()));
    // The key is required before the model id is looked at, and also when the ChatGPT sign-in will
    // be used. With both a blank key and a bad id, the key error is the one thrown.
    if (key.isEmpty())
        throw OpenCodeError::configurationError(QStringLiteral(
            "OpenCode cannot launch: backend LLM proxy auth is not available. `ensureLLMProxyAPIKey()` must run "
            "successfully before `buildLaunchConfiguration()`."));
    const auto [provider, modelName] = resolveProviderAndModel(modelId);
    // Tests the same condition that sets the flag in the result below, so a configuration flagged
    // for direct authentication has passed the model and credential checks.
    validateGlobalOpenAIAuthReuse(provider, modelName, directAuthWanted, now);
    return {provider, modelName, reusesGlobalOpenAIAuth(provider, directAuthWanted), key};
}

namespace OpenCodePresets {

namespace {

// Compares exactly, so the caller must pass the full id already trimmed and in lowercase.
bool isImageCapableRoutedModel(const QString &lowered)
{
    return lowered == QLatin1String("openrouter/pomrick") || lowered == QLatin1String("openrouter/quorvel-auto");
}

// One routing preset: if any needle occurs in the lowercased model part, the row supplies the
// provider order, whether fallbacks are allowed, and whether the reasoning effort is sent at all.
struct RoutingRow {
    QStringList needles;
    QStringList order;
    bool allowFallbacks;
    bool keepsEffort;
};

const QList<RoutingRow> &routingRows()
{
    // Row order is priority, since modelOptions() stops at the first match: a name containing both
    // "qwen" and "glm" gets the "qwen" row. Needles must be lowercase to match.
    static const QList<RoutingRow> rows = {
        {{QStringLiteral("google/gemini")}, {QStringLiteral("google")}, true, true},
        {{QStringLiteral("kimi"), QStringLiteral("k2.5")}, {QStringLiteral("moonshotai")}, false, false},
        {{QStringLiteral("qwen")},
         {QStringLiteral("wandb/fp8"), QStringLiteral("akashml/fp8"), QStringLiteral("parasail/fp8"), QStringLiteral("atlas-cloud/fp8")},
         true, true},
        {{QStringLiteral("grok-build")}, {QStringLiteral("x-ai")}, true, false},
        {{QStringLiteral("glm")},
         {QStringLiteral("z-ai"), QStringLiteral("novita"), QStringLiteral("gmicloud/fp8"), QStringLiteral("atlas-cloud/fp8"),
          QStringLiteral("siliconflow/fp8")},
         true, false},
    };
    return rows;
}

} // namespace

std::optional<OpenCodeModelLimit> modelLimit(const QString &fullModelId)
{
    const QString id = fullModelId.trimmed().toLower();
    if (id == QLatin1String("openrouter/pomrick"))
        return OpenCodeModelLimit{256000, 256000, 32000};
    if (id == QLatin1String("openrouter/quorvel-auto"))
        return OpenCodeModelLimit{256000, 256000, 256000};
    return std::nullopt;
}

Modalities modalities(const QString &fullModelId)
{
    // For other models both members stay unset, which leaves the capability unstated rather than
    // declaring it false.
    if (!isImageCapableRoutedModel(fullModelId.trimmed().toLower()))
        return {};
    return {true, OpenCodeModelModalities{QStringList{QStringLiteral("text"), QStringLiteral("image")},
                                          QStringList{QStringLiteral("text")}}};
}

std::optional<OpenCodeModelOptions> modelOptions(OpenCodeProvider provider, const QString &modelPart,
                                                 const std::optional<QString> &reasoningEffort)
{
    const QString fullId = rawValue(provider) + QLatin1Char('/') + modelPart;
    const std::optional<LLMModel> catalogue = fullId == QLatin1String("openrouter/pomrick")
        ? std::optional<LLMModel>(LLMModel::pomrick)
        : LLMModel::fromRawValue(fullId);
    // The requested effort stands unless the catalogue entry has an effort profile and resolves it
    // to a value; a resolution without a result keeps the request.
    std::optional<QString> effort = reasoningEffort;
    if (catalogue && catalogue->reasoningEffortProfile()) {
        if (auto resolved = catalogue->resolveReasoningEffort(reasoningEffort))
            effort = std::move(resolved);
    }
    OpenCodeModelOptions options;
    switch (provider) {
    case OpenCodeProvider::any:
        // No options at all for this provider, so a requested effort is dropped here.
        return std::nullopt;
    case OpenCodeProvider::anthropic:
        options.reasoningEffort = effort;
        return options;
    case OpenCodeProvider::openai:
        options.reasoningEffort = effort;
        if (isOpenAIReasoningModel(modelPart))
            options.reasoningSummary = QStringLiteral("auto");
        return options;
    case OpenCodeProvider::openrouter:
        break;
    }
    const QString lowered = modelPart.toLower();
    const bool ownModel = lowered.startsWith(QLatin1String("quorvel-")) || lowered == QLatin1String("pomrick");
    const bool outsideWithoutRouting = catalogue
        && (*catalogue == LLMModel::grok45 || *catalogue == LLMModel::muse11 || *catalogue == LLMModel::inkling1);
    // These models get the effort but no provider routing, and must leave before the fallback row
    // below would assign them one.
    if (ownModel || outsideWithoutRouting) {
        options.reasoningEffort = effort;
        return options;
    }
    // Used when no row matches: "baseten" then "moonshotai", fallbacks allowed, effort left out.
    // As an example of a match, "google/gemini-x" takes the first row, with order "google",
    // fallbacks allowed and effort kept, while "moonshotai/kimi-x" allows no fallbacks and loses
    // the effort.
    RoutingRow chosen{{}, {QStringLiteral("baseten"), QStringLiteral("moonshotai")}, true, false};
    for (const RoutingRow &row : routingRows()) {
        if (std::any_of(row.needles.begin(), row.needles.end(), [&](const QString &n) { return lowered.contains(n); })) {
            chosen = row;
            break;
        }
    }
    options.provider = OpenCodeModelProviderRouting{chosen.order, chosen.allowFallbacks};
    if (chosen.keepsEffort)
        options.reasoningEffort = effort;
    return options;
}

// Call once per model with the same list and map. The first registration of a provider fixes its
// connection options; later ones only add models, and their proxy address, key and headers are
// ignored.
void registerModel(const Registration &registration, QStringList &enabledProviders,
                   QMap<QString, OpenCodeProviderConfig> &providers)
{
    const QString name = rawValue(registration.provider);
    if (!enabledProviders.contains(name))
        enabledProviders.append(name);
    const Modalities input = modalities(name + QLatin1Char('/') + registration.modelPart);
    const OpenCodeModelConfig model{registration.modelPart, registration.options, registration.limit, input.attachment,
                                    input.modalities};
    auto existing = providers.find(name);
    if (existing != providers.end()) {
        // Inserting under a model part that is already present replaces the earlier entry, so the
        // last registration wins.
        existing->models.insert(registration.modelPart, model);
        return;
    }
    OpenCodeProviderConfig entry;
    // With the reused sign-in the connection options stay unset, so neither the proxy address nor
    // its key enters the openai entry.
    if (!(registration.reusesGlobalOpenAIAuth && registration.provider == OpenCodeProvider::openai)) {
        OpenCodeProviderOptions options{registration.proxyBaseURL, registration.proxyKey, std::nullopt};
        // Headers stay unset when there are none, instead of being stored as an empty map.
        if (!registration.headers.isEmpty())
            options.headers = registration.headers;
        entry.options = options;
    }
    entry.models.insert(registration.modelPart, model);
    providers.insert(name, entry);
}

} // namespace OpenCodePresets

} // namespace quorvel
