#pragma once

#include "shared/opencode/OpenCodeAuthService.h"

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QSocketNotifier;
class QTimer;

namespace quorvel {

class ChildProcess;

// Connects the user's ChatGPT subscription to OpenCode by running the OpenCode tool's own
// browser sign-in ("opencode auth login -p openai ...") as a child process: it opens the first
// https sign-in link the tool prints, turns the tool's output into short progress texts and,
// when the tool exits, reads the stored credential again. It never handles tokens. Lives on the
// main thread; every step of a run checks that the run is still the current one, so a cancel or
// a new start is safe against late output, exits and awaited results.
class OpenCodeAuthCoordinator : public QObject {
    Q_OBJECT

public:
    // What a run uses of the rest of the system; each can be replaced (tests).
    struct Services {
        std::function<QCoro::Task<>()> awaitOnboardingComplete;
        // Repairs the managed OpenCode installation; throws when it cannot.
        std::function<QCoro::Task<>()> repairOpenCodeInstallation;
        std::function<std::optional<QString>()> locateOpenCodeBinary;
        std::function<QMap<QString, QString>()> authProcessEnvironment;
        std::function<bool(const QUrl &)> openURL;
        std::function<QDateTime()> now;
        // How long a cancelled tool has to exit after SIGTERM before its group is killed.
        std::chrono::milliseconds terminationGrace{std::chrono::seconds(2)};

        static Services standard();
    };

    static constexpr int maxAccumulatedCharacters = 24000;

    explicit OpenCodeAuthCoordinator(Services services = Services::standard(), QObject *parent = nullptr);
    ~OpenCodeAuthCoordinator() override;

    static OpenCodeAuthCoordinator &shared();

    const ChatGPTAuthStatus &chatGPTAuthStatus() const { return m_chatGPTAuthStatus; }
    bool isAuthenticating() const { return m_isAuthenticating; }
    const std::optional<QString> &statusMessage() const { return m_statusMessage; }
    const std::optional<QString> &errorMessage() const { return m_errorMessage; }
    const QString &accumulatedOutput() const { return m_accumulatedOutput; }
    // The running tool's process id; 0 when none runs for the current run.
    qint64 authProcessId() const;

    void startAuthentication();
    void cancelAuthentication();
    // Reads the stored ChatGPT credential again for the current time (a settings screen opening).
    void refreshChatGPTAuthStatus();

    // One line of the tool's output worth showing for a failed exit, or nothing.
    static std::optional<QString> failureDetail(const QString &output);
    // The first "https://" link of a chunk.
    static std::optional<QUrl> firstAuthorizationURL(const QString &chunk);
    // The chunk without terminal control sequences.
    static QString withoutControlSequences(const QString &chunk);

signals:
    // Before any published property changes.
    void objectWillChange();

private:
    struct Run;

    QCoro::Task<> runAuthentication(QUuid runIdentifier);
    bool isCurrent(const QUuid &runIdentifier) const { return m_authRunIdentifier == runIdentifier; }
    void launch(const QUuid &runIdentifier, const QString &executable, const QMap<QString, QString> &environment);
    void readOutput(const QUuid &runIdentifier);
    void handleOutput(const QString &text, const QUuid &runIdentifier);
    void handleTermination(int status, const QUuid &runIdentifier);
    void finishWithError(const QString &message);
    void resetProcessState();
    void retire(std::unique_ptr<Run> run);
    void setStatus(std::optional<QString> status, std::optional<QString> error);

    Services m_services;
    ChatGPTAuthStatus m_chatGPTAuthStatus;
    bool m_isAuthenticating = false;
    std::optional<QString> m_statusMessage;
    std::optional<QString> m_errorMessage;
    QString m_accumulatedOutput;
    bool m_hasOpenedAuthorizationURL = false;
    bool m_didCancelAuthentication = false;
    std::optional<QUuid> m_authRunIdentifier;
    std::unique_ptr<Run> m_run;
    // Cancelled or timed-out tools on their way out.
    std::vector<std::unique_ptr<Run>> m_retiring;
};

} // namespace quorvel
