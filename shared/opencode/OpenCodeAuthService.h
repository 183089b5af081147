#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QDateTime>
#include <QMap>
#include <QString>

#include <exception>
#include <optional>

namespace quorvel {

// The state of the ChatGPT (OpenAI) credential that the OpenCode tool stores after its own
// sign-in. The token values themselves are never held here.
struct ChatGPTAuthStatus {
    enum class Kind { valid, expired, unreadable, missing };

    Kind kind = Kind::missing;
    std::optional<QDateTime> expiresAt; // valid and expired
    QString message;                    // unreadable

    static ChatGPTAuthStatus valid(QDateTime at) { return {Kind::valid, std::move(at), {}}; }
    static ChatGPTAuthStatus expired(QDateTime at) { return {Kind::expired, std::move(at), {}}; }
    static ChatGPTAuthStatus unreadable(QString text) { return {Kind::unreadable, std::nullopt, std::move(text)}; }
    static ChatGPTAuthStatus missing() { return {}; }

    bool operator==(const ChatGPTAuthStatus &) const = default;
};

// The credential lookup's failures, each with the sentence the user reads.
class OpenCodeAuthError : public QuorvelError {
public:
    enum class Case { missingGlobalAuth, invalidChatGPTAuth, unsupportedModel };

    static OpenCodeAuthError missingGlobalAuth(QString authFilePath);
    static OpenCodeAuthError invalidChatGPTAuth(ChatGPTAuthStatus status);
    static OpenCodeAuthError unsupportedModel(QString modelId);

    Case kind() const { return m_case; }
    const ChatGPTAuthStatus &status() const { return m_status; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    OpenCodeAuthError(Case kind, QString subject, ChatGPTAuthStatus status);

    Case m_case;
    QString m_subject; // the file path or the model id
    ChatGPTAuthStatus m_status;
    QByteArray m_what;
};

// Finding the OpenCode executable, judging the credential the OpenCode tool stores, and linking
// that one credential into (or out of) a workspace server's data folder. Stateless; every call
// reads the disk and the environment afresh and may run on any thread. The credential file
// belongs to the OpenCode tool: it is read and linked to, never written.
namespace OpenCodeAuthService {

// <home>/.local/share/opencode/auth.json
QString globalAuthFilePath();
ChatGPTAuthStatus chatGPTAuthStatus(const QDateTime &now);

// QUORVEL_FINAL_CUT_AGENT_BROKER trimmed and lower-cased is "1", "true" or "yes".
bool isFinalCutAgentBroker();
// The background agent's own process (its role), or one marked as its broker.
bool isBackgroundAgentProcess();
// QUORVEL_APP_RESOURCES_DIR when not blank, else the bundle's resources folder (none outside one).
std::optional<QString> appResourcesDirectory();

// The launcher paths tried inside every install root, in order.
QStringList launcherCandidates();
// The managed root, then the packaged roots below the resources folder.
QStringList managedAndPackagedInstallRoots();
std::optional<QString> locateManagedOrPackagedOpenCodeBinary();
// The background agent searches only its managed and packaged copies; the application also
// looks beside its executable and at the system locations.
std::optional<QString> locateOpenCodeBinary();
// The launcher with every link resolved; its sibling ".opencode" when that is executable.
QString launchExecutable(const QString &launcherPath);

// Links the global credential into <dataDirectory>/opencode/auth.json. Throws
// OpenCodeAuthError::missingGlobalAuth before touching anything when there is no credential,
// FileSystemError when the link cannot be made.
void shareGlobalAuth(const QString &dataDirectory);
// Removes whatever lies at that place (a link is removed, never its target); gives whether
// something was there. Throws FileSystemError.
bool removeWorkspaceAuth(const QString &dataDirectory);

// Throws OpenCodeAuthError::unsupportedModel unless the id, trimmed and lower-cased, begins "gpt".
void validateDirectOpenAIModel(const QString &modelId);

// The environment of the OpenCode sign-in process: the process's own with HOME, XDG_DATA_HOME
// (where the credential lies) and, in the application, the Node.js folder in front of PATH.
// Throws BundledRuntimePaths::PathError when Node.js cannot be found.
QMap<QString, QString> authProcessEnvironment();

} // namespace OpenCodeAuthService

// "leading:existing", or the leading entry alone when existing is empty.
QString joinedSearchPath(const QString &leading, const QString &existing);

} // namespace quorvel
