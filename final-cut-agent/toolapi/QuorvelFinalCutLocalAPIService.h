#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <initializer_list>
#include <optional>

namespace quorvel {

class FCPLibraryAccessGate;

// One answer of a Final Cut route: a status and a compact JSON object, or XML text.
struct FinalCutRouteAnswer {
    int status = 200;
    QByteArray body;
    QString contentType = QStringLiteral("application/json");
};

// The Final Cut routes of the tool API: workspace initialisation, reading, validating,
// normalising and previewing FCPXML, proposals and their import into the library. Stateless;
// every operation blocks its thread (file work, QuorvelCLI runs, the library gate), so the
// server runs them off its socket queue.
struct QuorvelFinalCutLocalAPIService {
    // What the server knows of the turn: its workspace, to which every request is confined.
    struct Context {
        std::optional<QString> activeWorkspace;
    };

    static FinalCutRouteAnswer initializeWorkspace(const nlohmann::json &body, const Context &context);
    static FinalCutRouteAnswer getXML(const nlohmann::json &body, const Context &context);
    static FinalCutRouteAnswer validateXML(const nlohmann::json &body, const Context &context);
    static FinalCutRouteAnswer normalizeTimes(const nlohmann::json &body, const Context &context);
    static FinalCutRouteAnswer preview(const nlohmann::json &body, const Context &context);
    static FinalCutRouteAnswer propose(const nlohmann::json &body, const Context &context);

    using SnapshotReader = std::function<std::optional<QString>(const QString &key)>;
    using SnapshotWriter = std::function<void(const QString &text, const QString &key)>;
    // Replaces one FCPXML file of the snapshot area, merging three ways with what the file became
    // since the session last wrote it; conflicts are refused with 409.
    static FinalCutRouteAnswer editXML(const nlohmann::json &body, const Context &context, const std::optional<QString> &sessionID,
                                       const SnapshotReader &readSnapshot, const SnapshotWriter &writeSnapshot);
    // The whole import route: the library resolved first, then the gate held around the import
    // and released with its quiet period once `send` has taken the answer.
    static void handleImportProposal(const nlohmann::json &body, const Context &context, FCPLibraryAccessGate &gate,
                                     const std::function<void(const FinalCutRouteAnswer &)> &send);
    static FinalCutRouteAnswer importProposal(nlohmann::json body, const Context &context);

    // The text of the first key that holds a string; blank counts as absent and settles the group.
    static std::optional<QString> fieldText(const nlohmann::json &body, std::initializer_list<const char *> keys);
    // The workspace folder of a request: below the workspaces root and, when the turn has one,
    // the turn's own workspace (links resolved). Throws WorkspaceError or FinalCutLocalAPIError.
    static QString resolveWorkspace(const nlohmann::json &body, const Context &context);
    // A workspace-relative ".fcpxml" path inside the workspace, links resolved; throws
    // invalidProposalFCPXMLPath with the path as sent.
    static QString resolveWorkspaceRelativeFCPXMLPath(const QString &path, const QString &workspace);
    static QString readRequestFCPXML(const nlohmann::json &body, const QString &workspace);
    static QString readProposalFCPXML(const nlohmann::json &body, const QString &workspace);
    static std::optional<qint64> positiveInteger(const nlohmann::json &body, std::initializer_list<const char *> keys);
    static QStringList parseImporterWarnings(const QString &standardOutput);
};

} // namespace quorvel
