#pragma once

#include "platform/foundation/QuorvelError.h"
#include "shared/protocol/FCPContextRequests.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace quorvel {

enum class FinalCutContextKind { library, project, event };

// "library", "project", "event"; nothing for any other text.
std::optional<FinalCutContextKind> finalCutContextKind(const QString &rawValue);

// Where a library, event or project lives on disk and the workspace folder of its library.
// URLs are kept as paths here: every one of them is a file location.
struct FinalCutBinding {
    QString libraryPath;
    QString libraryName;
    QString eventName;
    QString eventUID;
    QString eventPath;
    QString projectName;
    QString projectUID;
    QString sequenceName;
    QString workspacePath;
    FinalCutContextKind contextKind = FinalCutContextKind::library;

    bool operator==(const FinalCutBinding &) const = default;
};

inline const QString libraryWorkspaceProjectName = QStringLiteral("__quorvel_library_workspace__");
inline const QString eventWorkspaceProjectName = QStringLiteral("__quorvel_event_workspace__");

// The library an event binding reduces to.
struct AuthoritativeFinalCutLibrary {
    QString libraryPath;
    QString libraryName;
    QString workspacePath;
    QString source;  // "sdk.eventCollapsed" or "sdk.hostEventCollapsed"

    AuthoritativeFinalCutLibrary(const FinalCutBinding &binding, QString source);
    // The library-only binding of this library.
    FinalCutBinding libraryOnlyBinding() const;
};

// Why the host's objects did not make a project binding.
class FinalCutBindingError : public QuorvelError {
public:
    enum class Case { missingEvent, missingLibrary, missingProject };

    static FinalCutBindingError missingEvent(const QString &projectName);
    static FinalCutBindingError missingLibrary(const QString &eventName);
    static FinalCutBindingError missingProject();

    Case kind() const { return m_case; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    FinalCutBindingError(Case kind, QString description);
    Case m_case;
    QString m_description;
    std::string m_what;
};

// One read of the host.
struct FinalCutContextSDKRead {
    std::optional<FinalCutBinding> sdkLibraryBinding;
    std::optional<FinalCutBinding> sdkProjectBinding;
    QString bindingSource;
    QString sequenceName;
    QString duration;
    QString range;
    QString playhead;
    std::optional<QString> errorText;
    bool hasTimeline = false;
    bool hasPublicActiveSequence = false;
    QString hostName;
    QString hostVersionString;
    QString hostBundleIdentifier;
    std::optional<quintptr> timelineIdentity;
    bool didInstallTimelineObserver = false;
    std::uint64_t generation = 0;
    QDateTime capturedAt;
};

} // namespace quorvel
