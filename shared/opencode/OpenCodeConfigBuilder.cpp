/*
 * Turns launch settings into an OpenCodeConfig and hands its encoded bytes to a background writer.
 * writeOpenCodeConfig first prepares the workspace's own files, then calls fileWrite, which runs
 * build and pairs the encoded result with its path. That pair is only data: opencode.json is not
 * touched until it goes to writeAndWait or enqueue, which share one writer. The codec for
 * OpenCodeConfig is defined here too.
 */
#include "shared/opencode/OpenCodeConfigBuilder.h"
#include "shared/opencode/OpenCodeLogLine.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/opencode/OpenCodeWorkspaceFiles.h"
#include "shared/workspace/CoalescingFileWriteService.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QUuid>

#include <nlohmann/json.hpp>

QUORVEL_DEFINE_RECORD_CODEC(quorvel::OpenCodeConfig)

namespace quorvel {

QByteArray OpenCodeConfig::encoded() const
{
    return coding::encodeJson(*this, coding::JsonStyle::file);
}

OpenCodeConfig OpenCodeConfig::decoded(const QByteArray &bytes)
{
    return coding::decodeJson<OpenCodeConfig>(bytes);
}

namespace OpenCodeConfigBuilder {

namespace {

// Holds the decision to log, so build and its helpers can log without asking each time. The
// message is still put together by the caller when logging is off, because arguments are evaluated
// before the call.
class ManagerLog {
public:
    explicit ManagerLog(bool enabled) : m_enabled(enabled) {}
    void operator()(const QString &message) const
    {
        if (m_enabled)
            OpenCodeLogLine::info(message);
    }

private:
    bool m_enabled;
};

// Takes the list by value, so sorting leaves the caller's order alone. An empty list gives "none",
// which keeps the log line readable.
QString sortedNames(QStringList names)
{
    if (names.isEmpty())
        return QStringLiteral("none");
    names.sort();
    return names.join(QLatin1Char(','));
}

// Picks one identity first: the user id wins over the headless run id, and with neither only a log
// line results. A turn correlation id is then applied on top of whichever was chosen.
QMap<QString, QString> proxyHeaders(const OpenCodeConfigInputs &inputs, const ManagerLog &log)
{
    QMap<QString, QString> headers;
    if (inputs.userId) {
        headers.insert(QStringLiteral("X-User-Id"), *inputs.userId);
        log(QStringLiteral("[OpenCodeManager] ✅ X-User-Id header configured: ") + inputs.userId->left(8) + QStringLiteral("..."));
    } else if (inputs.headlessAgentRunId) {
        headers.insert(QStringLiteral("X-Agent-Run-Id"), *inputs.headlessAgentRunId);
        log(QStringLiteral("[OpenCodeManager] ✅ X-Agent-Run-Id header configured for headless mode: ") + *inputs.headlessAgentRunId);
    } else if (inputs.launch.provider == OpenCodeProvider::anthropic) {
        log(QStringLiteral("[OpenCodeManager] ⚠️ No userId set - Anthropic proxy requests may fail with 400"));
    } else {
        log(QStringLiteral("[OpenCodeManager] ℹ️ No userId set for OpenAI proxy requests"));
    }
    // Not part of the chain above, so a user id and a turn id can both be sent. Insert replaces an
    // existing value: a headless id "headless-app-1a2b3c4d" followed by the turn id "t1" leaves
    // X-Agent-Run-Id as "t1".
    if (inputs.agentTurnCorrelationId) {
        const QString previous = headers.value(QStringLiteral("X-Agent-Run-Id"));
        if (!previous.isEmpty() && previous != *inputs.agentTurnCorrelationId)
            log(QStringLiteral("[OpenCodeManager] ℹ️ Replacing headless X-Agent-Run-Id (%1) with the turn correlation id").arg(previous));
        headers.insert(QStringLiteral("X-Agent-Run-Id"), *inputs.agentTurnCorrelationId);
        log(QStringLiteral("[OpenCodeManager] ✅ X-Agent-Run-Id header configured from turn correlation id: ") + *inputs.agentTurnCorrelationId);
    }
    log(QStringLiteral("[OpenCodeManager] 🧾 Proxy header summary: ") + sortedNames(headers.keys()));
    return headers;
}

// Walks the document in place and matches the key "apiKey" at whatever depth it occurs. A member
// of that name that isn't a string is searched like the others.
void maskApiKeys(nlohmann::json &value)
{
    if (value.is_object()) {
        for (auto &[key, member] : value.items()) {
            if (key == "apiKey" && member.is_string())
                member = "***";
            else
                maskApiKeys(member);
        }
    } else if (value.is_array()) {
        for (auto &element : value)
            maskApiKeys(element);
    }
}

CoalescingFileWriteService &configWriter()
{
    // Shared by every manager of the process and never destroyed: its pending writes are flushed
    // when the application object goes, and a static destructor would run after its queue is gone.
    static auto *writer = new CoalescingFileWriteService(QStringLiteral("com.quorvel.opencode-config-writer"));
    return *writer;
}

} // namespace

OpenCodeConfig build(const OpenCodeConfigInputs &inputs)
{
    const ManagerLog log(inputs.writesLog);
    const OpenCodeLaunchConfiguration &launch = inputs.launch;
    // Joined as plain text, so backendURL is expected without a closing slash; with one, the
    // result would hold two in a row.
    const QString proxyBase = inputs.backendURL + QStringLiteral("/llm-proxy/v1");
    log(QStringLiteral("[OpenCodeManager] Using backend LLM proxy: ") + proxyBase);
    const QString fullModel = rawValue(launch.provider) + QLatin1Char('/') + launch.modelName;
    log(QStringLiteral("[OpenCodeManager] Resolved provider/model: ") + fullModel);
    if (isOpenAIReasoningModel(launch.modelName))
        log(QStringLiteral("[OpenCodeManager] 🧪 GPT backend tracing enabled for ") + fullModel);
    if (launch.usesDirectOpenAIAuth)
        log(QStringLiteral("[OpenCodeManager] Experimental direct OpenAI auth enabled via global OpenCode credential"));
    const QMap<QString, QString> headers = proxyHeaders(inputs, log);

    OpenCodeConfig config;
    config.schema = QString::fromLatin1(schemaURL);
    QStringList enabled;
    // enabled is copied into the configuration only after this call has had it, so the two steps
    // can't be swapped.
    OpenCodePresets::registerModel({launch.provider, launch.modelName, OpenCodePresets::modelLimit(fullModel),
                                    OpenCodePresets::modelOptions(launch.provider, launch.modelName, inputs.reasoningEffort),
                                    launch.usesDirectOpenAIAuth, proxyBase, launch.apiKey, headers},
                                   enabled, config.provider);
    config.enabledProviders = enabled;
    // An empty map, not an unset optional; the two are unequal under OpenCodeConfig's comparison.
    config.mcp = QMap<QString, OpenCodeMCPServerConfig>();
    // The question tool is turned off here and denied again in the permissions below; a change to
    // one needs the other.
    config.tools = QMap<QString, bool>{{QStringLiteral("question"), false}};
    config.model = fullModel;
    config.instructions = QStringList{inputs.instructionsPath};
    // In field order: skill, question, external directory. The last compares exactly, so "Allow"
    // or an empty string ends up as "deny".
    config.permission = OpenCodePermissionConfig{
        QStringLiteral("allow"), QStringLiteral("deny"),
        inputs.externalDirectoryAccess == QLatin1String("allow") ? QStringLiteral("allow") : QStringLiteral("deny")};
    config.smallModel = fullModel;
    // Every other model leaves compaction unset. The values are autoCompact, prune and reserved,
    // in that order.
    if (fullModel == QLatin1String("openrouter/pomrick"))
        config.compaction = OpenCodeCompactionConfig{true, true, 40000};

    // %1 occurs twice and both places get fullModel. Passing both values to one arg call fills
    // them in a single pass, so a "%2" inside a model name is not taken for a placeholder.
    log(QStringLiteral("[OpenCodeManager] 🧾 Config summary: primary_model=%1, small_model=%1, enabled_providers=%2")
            .arg(fullModel, enabled.join(QLatin1Char(','))));
    for (const QString &name : enabled) {
        // Looks the name up without inserting, so a listed provider that has no entry is skipped
        // and not added to the configuration by its own log line.
        const auto entry = config.provider.constFind(name);
        if (entry == config.provider.constEnd())
            continue;
        const QString base = entry->options ? entry->options->baseURL : QStringLiteral("direct-auth");
        const QStringList headerNames = entry->options && entry->options->headers ? entry->options->headers->keys() : QStringList();
        log(QStringLiteral("[OpenCodeManager] 🧾 Provider[%1] base_url=%2 header_keys=%3 models=%4")
                .arg(name, base, sortedNames(headerNames), sortedNames(entry->models.keys())));
    }
    return config;
}

// The preview is made from the very bytes that are returned, so the log reflects what will be
// written.
OpenCodeConfigFileWrite fileWrite(const QString &workspacePath, const OpenCodeConfigInputs &inputs)
{
    const QByteArray data = build(inputs).encoded();
    ManagerLog(inputs.writesLog)(QStringLiteral("[OpenCodeManager] 🧾 Config preview: ") + maskedPreview(data));
    return {QDir(workspacePath).filePath(QStringLiteral("opencode.json")), data};
}

// Overwrites whatever instructionsPath the caller set; inputs is a copy, so the caller's value
// stays. The instructions file comes first because build puts its path into the configuration.
OpenCodeConfigFileWrite writeOpenCodeConfig(const QString &workspacePath, OpenCodeConfigInputs inputs)
{
    inputs.instructionsPath = OpenCodeWorkspaceFiles::writeInstructionsFile(workspacePath);
    OpenCodeWorkspaceFiles::removeLegacyReasoningAdvisor(workspacePath, inputs.writesLog);
    return fileWrite(workspacePath, inputs);
}

// Takes the write by value so that path and bytes live in the coroutine's frame; a reference could
// dangle once the caller moves on during the wait.
QCoro::Task<> writeAndWait(OpenCodeConfigFileWrite write)
{
    auto pending = configWriter().enqueueLatestWriteAndWait(write.configData, write.configPath, AtomicFile::secretMode);
    co_await std::move(pending);
}

void enqueue(const OpenCodeConfigFileWrite &write)
{
    configWriter().enqueue(CoalescingFileWriteService::Write{write.configData, AtomicFile::secretMode}, write.configPath);
}

QString maskedPreview(const QByteArray &configData, int maxCharacters)
{
    // Parses without exceptions: broken input gives a discarded value, and the placeholder is
    // returned in place of the raw text, which could not be masked.
    nlohmann::json document = nlohmann::json::parse(configData.begin(), configData.end(), nullptr, false);
    if (document.is_discarded())
        return QStringLiteral("<unreadable>");
    // Masking needs the whole document, so it comes before the cut; a shortened text would no
    // longer parse.
    maskApiKeys(document);
    const QString text = QString::fromUtf8(coding::writeJson(document, coding::JsonStyle::file));
    // Characters as a reader sees them: the cut never splits one (a path with an emoji, say).
    return Text::graphemePrefix(text, maxCharacters);
}

QString headlessAgentRunIdentifier(const std::optional<QString> &stored, const QString &workspacePath)
{
    // Only the test trims: a stored " run1 " is returned with its spaces.
    if (stored && !stored->trimmed().isEmpty())
        return *stored;
    static const QRegularExpression unsafe(QStringLiteral("[^a-z0-9_-]"));
    // The folder's own name, also when the path is written with a closing "/".
    QString folder = workspacePath;
    // Removes several closing slashes but keeps a lone "/", whose empty file name then becomes
    // "project" below.
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    // Lower-casing must come first, since the pattern would turn capitals into hyphens. "/work/My
    // App/" gives "my-app", and the whole id reads like "headless-my-app-1f2e3d4c".
    QString slug = QFileInfo(folder).fileName().toLower().replace(unsafe, QStringLiteral("-"));
    if (slug.isEmpty())
        slug = QStringLiteral("project");
    // New on each call, so a caller that wants a stable id has to store it. With braces, the first
    // of the eight characters would be "{" and not a hex digit.
    const QString random = QUuid::createUuid().toString(QUuid::WithoutBraces).toLower().left(8);
    return QStringLiteral("headless-") + slug + QLatin1Char('-') + random;
}

} // namespace OpenCodeConfigBuilder

} // namespace quorvel
