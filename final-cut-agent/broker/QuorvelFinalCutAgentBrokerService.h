#pragma once

#include "final-cut-agent/broker/BrokerServingParts.h"
#include "final-cut-agent/broker/QuorvelFinalCutMatchedTimelineSegment.h"
#include "final-cut-agent/broker/TimelineProjectExport.h"
#include "final-cut-agent/broker/WorkspaceFileActions.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace quorvel {

class AccessibilityTrust;
class XpcConnection;
class XpcListener;
struct FCPCurrentSelectionCandidate;
struct FCPWorkspaceFileRequest;
struct FCPImportDocumentsRequest;
struct FCPAssetThumbnailRequest;
struct QuorvelFCPImportDocumentsReply;
struct XpcIncomingCall;

// The one object the background agent exports: it owns the listener of the agent's mach
// service, vets and configures each connection, and answers the nine methods of
// QuorvelFinalCutAgentBrokerXPCProtocol. The methods are thin entries: each hands its request
// to the part that serves it and passes the reply back as JSON bytes, exactly once.
class QuorvelFinalCutAgentBrokerService {
public:
    struct Parts {
        std::shared_ptr<FCPBrokerIntentHandling> intents = makeUnavailableIntentHandling();
        std::shared_ptr<BrokerRequestServing> requests = makeUnavailableRequestServing();
        std::shared_ptr<const AccessibilityTrust> accessibility;  // the system's when empty
    };

    // The listener is created suspended; run() or resumeListener() starts it.
    QuorvelFinalCutAgentBrokerService();
    explicit QuorvelFinalCutAgentBrokerService(Parts parts);
    // For tests: a listener of another name or on a socket of their own.
    QuorvelFinalCutAgentBrokerService(Parts parts, std::unique_ptr<XpcListener> listener);
    ~QuorvelFinalCutAgentBrokerService();

    // Start-up in broker mode: the environment children inherit, the log lines of the automation
    // runtime's start (which waits for the first call that needs it), then the listener, then the
    // application loop. Returns when the loop ends: 0, or 1 when the service name could not be taken.
    int run();
    // Makes this object the listener's delegate and starts accepting.
    void resumeListener();
    // Stops accepting and frees the service name.
    void stopListening();

    // listener:shouldAcceptNewConnection: — the peer's user was checked at accept.
    bool shouldAcceptNewConnection(const std::shared_ptr<XpcConnection> &connection);

    // The protocol's entries.
    void health(const BrokerReplyBlock &reply) const;
    void handleIntent(const QByteArray &requestData, const BrokerReplyBlock &reply,
                      const std::shared_ptr<XpcConnection> &connection);
    void arrangeRightColumn(const QByteArray &requestData, const BrokerReplyBlock &reply);
    void workspaceSnapshot(const QByteArray &requestData, const BrokerReplyBlock &reply, BrokerEventSink eventSink);
    void startTurn(const QByteArray &requestData, const BrokerReplyBlock &reply, BrokerEventSink eventSink);
    void cancelTurn(const QString &jobID, const BrokerReplyBlock &reply);
    void listAgentOptions(const BrokerReplyBlock &reply) const;
    void startLocalAPISmoke(const QByteArray &requestData, const BrokerReplyBlock &reply);
    void stopLocalAPISmoke(const QString &jobID, const BrokerReplyBlock &reply);

    // ---- Mentions: stateless, synchronous, and never changing the workspace ----
    // The panel's mention section for a workspace folder: its ready Final Cut media, the files
    // under "assets", and the text documents under "docs" and "scripts". Never throws: an
    // empty path or a folder that is not a Final Cut workspace gives success false and why.
    static QuorvelFinalCutMentionInventoryReply workspaceMentionItems(const QString &workspacePath);
    // The same items for a standardized workspace folder, without checking that it is one.
    static QList<QuorvelFinalCutMentionInventoryReply::Item> mentionInventoryItems(const QString &workspacePath);
    // The one-line bracketed token by which the coding agent reads one timeline clip.
    static QString timelineClipMentionSyntax(const QuorvelFinalCutMatchedTimelineSegment &segment,
                                             const QString &projectName);
    // The clips selected on Final Cut's timeline matched to the story elements of a fresh export
    // of the project, one per clip in selection order. The export and the matching run one at a
    // time on the Accessibility probe coordinator's segment-export queue in a scratch folder that
    // is removed afterwards; the caller's thread waits. Throws FinalCutAgentBrokerError, the
    // export's, the workspace service's and the resolver's errors; never a partial answer.
    static QList<QuorvelFinalCutMatchedTimelineSegment> resolveTimelineMentionCandidates(
        const std::vector<FCPCurrentSelectionCandidate> &selection, const QString &workspacePath,
        const QString &libraryPath, const QString &projectName, const std::optional<QString> &eventName,
        const TimelineProjectExport &exportProject);

    // ---- Workspace file actions: synchronous, never changing a file ----
    // The standardized folder of a Final Cut chat workspace. Throws FCPFilesBrokerError
    // (invalidRequest) or the workspace service's errors.
    static QString validatedWorkspaceURL(const QString &workspacePath);
    // A relative path under "docs", "scripts" or "user" of that workspace, links resolved and
    // confined to it. Throws FCPFilesBrokerError or the workspace service's errors.
    static ResolvedWorkspaceFile resolveWorkspaceFile(const QString &workspacePath, const QString &relativePath);
    // The text of a UTF-8 file no larger than the request's byteLimit (filled in by the caller).
    static WorkspaceTextFileReadResult readWorkspaceTextFile(const FCPWorkspaceFileRequest &request);
    static WorkspaceFileActionResult openFileInDefaultApp(
        const FCPWorkspaceFileRequest &request, const DesktopFileActions &desktop = DesktopFileActions::system());
    static WorkspaceFileActionResult revealInFinder(const FCPWorkspaceFileRequest &request,
                                                    const DesktopFileActions &desktop = DesktopFileActions::system());
    static WorkspaceFileActionResult copyFilePath(const FCPWorkspaceFileRequest &request,
                                                  const DesktopFileActions &desktop = DesktopFileActions::system());

    // ---- Document import, asset previews and open-library discovery ----
    // Copies the picked documents into the workspace's "docs"; synchronous, never throws.
    static QuorvelFCPImportDocumentsReply importDocuments(const FCPImportDocumentsRequest &request);
    // A cached preview of a manifest asset, drawn when the cache has none; never throws.
    static QuorvelFinalCutAssetThumbnailReply assetThumbnail(const FCPAssetThumbnailRequest &request);
    // Opens an asset's media with the application of that identifier; never throws.
    static WorkspaceFileActionResult openAssetInExternalApp(const QString &workspacePath, const QString &assetID,
                                                            const QString &appBundleIdentifier);
    // The libraries Final Cut Pro holds open, through pgrep and lsof on PATH; blocks up to the
    // tools' deadlines and never throws.
    static QuorvelFinalCutOpenLibraryDiscoveryReply discoverOpenLibraries();

private:
    struct Connections;

    void serve(const XpcIncomingCall &call);

    Parts m_parts;
    std::unique_ptr<XpcListener> m_listener;
    // The accepted connections outlive the listener; they reach this object only through here.
    std::shared_ptr<Connections> m_connections;
};

// The health reply: {"ok":true,"accessibilityTrusted":<trust>} in that order, as a plain
// encoder writes it; empty when it cannot be encoded.
QByteArray encodeBrokerHealthPayload(bool accessibilityTrusted);

} // namespace quorvel
