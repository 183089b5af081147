#include "final-cut-agent/turns/FCPSessionBridge.h"

#include "final-cut-agent/intents/FCPBrokerRuntimeData.h"
#include "final-cut-agent/turns/FCPTurnDriverError.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/DecodingError.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/Iso8601.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

namespace quorvel::FCPSessionBridge {

namespace {

constexpr qint64 maximumFileBytes = 256 * BoundedFile::kibibyte;

QString requiredString(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The key \"") + QString::fromUtf8(key) + QStringLiteral("\" is missing or not a string."));
    return QString::fromStdString(found->get<std::string>());
}

std::optional<QString> optionalString(const nlohmann::json &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return std::nullopt;
    if (!found->is_string())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The key \"") + QString::fromUtf8(key) + QStringLiteral("\" is not a string."));
    return QString::fromStdString(found->get<std::string>());
}

} // namespace

QString sessionBridgeStatePath(const QString &workspacePath, const QUuid &threadID)
{
    return standardizedWorkspacePath(workspacePath) + QStringLiteral("/.quorvel/fcp-chat-threads/")
        + uuidTextLowercase(threadID) + QStringLiteral("/runtime-state.json");
}

QByteArray encode(const SessionBridgeState &state)
{
    nlohmann::json object = nlohmann::json::object();
    object["schemaVersion"] = state.schemaVersion;
    object["openCodeSessionId"] = state.openCodeSessionId.toStdString();
    if (state.backendIdentifier)
        object["backendIdentifier"] = state.backendIdentifier->toStdString();
    object["modelId"] = state.modelId.toStdString();
    if (state.reasoningEffort)
        object["reasoningEffort"] = state.reasoningEffort->toStdString();
    object["updatedAt"] = iso8601Text(state.updatedAt).toStdString();
    return QByteArray::fromStdString(object.dump(2));
}

SessionBridgeState decode(const QByteArray &bytes)
{
    const nlohmann::json object = nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (object.is_discarded())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The data is not valid JSON."));
    if (!object.is_object())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The data is not a JSON object."));
    SessionBridgeState state;
    const auto version = object.find("schemaVersion");
    if (version == object.end() || !version->is_number_integer())
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The key \"schemaVersion\" is missing or not an integer."));
    state.schemaVersion = version->get<qint64>();
    state.openCodeSessionId = requiredString(object, "openCodeSessionId");
    state.backendIdentifier = optionalString(object, "backendIdentifier");
    state.modelId = requiredString(object, "modelId");
    state.reasoningEffort = optionalString(object, "reasoningEffort");
    const std::optional<QDateTime> updatedAt = parseIso8601(requiredString(object, "updatedAt"));
    if (!updatedAt)
        throw coding::DecodingError::dataCorrupted({}, QStringLiteral("The key \"updatedAt\" is not an ISO 8601 date with whole seconds."));
    state.updatedAt = *updatedAt;
    return state;
}

Loaded load(const QString &workspacePath, const FCPOpenCodeTurnInput &input, Reader reader)
{
    const QString path = sessionBridgeStatePath(workspacePath, input.threadID);
    if (!QFileInfo::exists(path))
        return {};
    const QByteArray bytes = BoundedFile::read(path, maximumFileBytes);
    SessionBridgeState state;
    try {
        state = decode(bytes);
    } catch (const coding::DecodingError &error) {
        throw FCPTurnDriverError::sessionBridgeCorrupt(path, error.description());
    }
    if (state.schemaVersion != 1)
        throw FCPTurnDriverError::sessionBridgeCorrupt(
            path, QStringLiteral("Unsupported schemaVersion ") + QString::number(state.schemaVersion) + QLatin1Char('.'));
    const QString session = Text::trimmingWhitespaceAndNewlines(state.openCodeSessionId);
    const QString stored = Text::trimmingWhitespaceAndNewlines(state.backendIdentifier.value_or(QString()));
    const auto replace = [&](const QString &newBackendName) {
        return Loaded{std::nullopt, QStringLiteral("Replacing ") + stored
                                        + QStringLiteral(" Final Cut chat memory with a new ") + newBackendName
                                        + QStringLiteral(" session.")};
    };
    if (reader == Reader::openCode) {
        if (session.isEmpty())
            throw FCPTurnDriverError::sessionBridgeCorrupt(path, QStringLiteral("Missing OpenCode session id."));
        if (stored == claudeCodeBackendIdentifier)
            return replace(input.agentBinding.backendDisplayName);
        if (stored.isEmpty() || stored == QStringLiteral("opencode") || stored == QStringLiteral("chatgpt"))
            return {session, std::nullopt};
        return replace(input.agentBinding.backendDisplayName);
    }
    if (stored == claudeCodeBackendIdentifier)
        return session.isEmpty() ? Loaded{} : Loaded{session, std::nullopt};
    if (stored.isEmpty())
        return {};
    return replace(QStringLiteral("Claude Code"));
}

void save(const QString &workspacePath, const FCPOpenCodeTurnInput &input, const QString &sessionId)
{
    const SessionBridgeState state = sessionBridgeState(sessionId, input.agentBinding, QDateTime::currentDateTimeUtc());
    const QString path = sessionBridgeStatePath(workspacePath, input.threadID);
    if (!QDir().mkpath(QFileInfo(path).path()))
        throw FileSystemError(FileSystemError::Kind::ioFailed, QFileInfo(path).path(), 0, QStringLiteral("Creating the folder"));
    AtomicFile::write(path, encode(state));
}

} // namespace quorvel::FCPSessionBridge
