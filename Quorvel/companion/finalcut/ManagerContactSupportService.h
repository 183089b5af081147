#pragma once

#include "Quorvel/companion/finalcut/FinalCutAppInfo.h"
#include "platform/foundation/QuorvelError.h"

#include <QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>

#include <exception>
#include <optional>

namespace quorvel {

// The readiness of one check, with the words the diagnostic and the screens use.
enum class CheckState { unknown, checking, pass, warn, fail };
QString rawValue(CheckState state);
// Exactly the five words, case-sensitive; any other text gives nothing.
std::optional<CheckState> checkStateFromRaw(const QString &raw);

// What the diagnostic reads of the application's Final Cut readiness.
struct FinalCutReadiness {
    QString managerVersion;
    QString managerBuild;
    CheckState finalCutInstalled = CheckState::unknown;
    CheckState macOSSupported = CheckState::unknown;
    CheckState extensionPackaged = CheckState::unknown;
    CheckState extensionElected = CheckState::unknown;
    CheckState brokerRegistration = CheckState::unknown;
    CheckState brokerReachable = CheckState::unknown;
    CheckState accessibilityTrusted = CheckState::unknown;
    std::optional<FinalCutAppInfo> finalCutAppInfo;
};

// Sends support a small self-describing diagnostic of the Final Cut integration: versions and
// check states only, never user content, paths, tokens or account data.
namespace ManagerContactSupportService {

struct Diagnostic {
    int diagnosticVersion = 1;
    QString diagnosticID;
    QString capturedAt;
    QString managerVersion;
    QString managerBuild;
    QString osVersion;
    QMap<QString, QString> checks;
    QMap<QString, QString> details;

    QByteArray encoded() const;
};

class SupportError : public QuorvelError {
public:
    enum class Kind { rejected, insecureEndpoint, invalidResponse };
    SupportError(Kind kind, int statusCode = 0);
    Kind kind() const { return m_kind; }
    int statusCode() const { return m_statusCode; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }

private:
    Kind m_kind;
    int m_statusCode;
    QByteArray m_what;
};

Diagnostic makeDiagnostic(const FinalCutReadiness &readiness);
bool isAllowedEndpoint(const QUrl &url);
// Posts the diagnostic to "<backend>/support/diagnostics" and gives support's reference.
QCoro::Task<QString> send(Diagnostic diagnostic);
// The same against a given backend base (the application passes FeatureFlags::backendBaseURL()).
QCoro::Task<QString> send(Diagnostic diagnostic, QUrl backendBaseURL);

} // namespace ManagerContactSupportService

} // namespace quorvel
