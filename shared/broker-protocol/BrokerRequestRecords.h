/*
 * Holds plain value records whose code() names each field's key once, so that the same list serves
 * writing and reading. Initial values are for records built in code: where the key is required,
 * they do not stand in for one that is missing. Job ids travel as plain text, thread ids as QUuid.
 * The prepare request repeats the scope fields of the snapshot request it is built from, and the
 * window rects are used by the arrangement request alone.
 */
#pragma once

// The records that callers send on the broker's request-and-reply channel, the event it
// streams to their event sinks and its generic reply. Every record is one JSON object whose
// keys are the field names; optional fields are left out when empty and read as absent when
// missing or null; unknown keys are ignored.

#include "platform/foundation/Coding.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

// The smallest readable turn carries jobID, workspacePath, prompt and
// semanticAssetPreflightEnabled. The rest may be absent, and the receiver decides what absence
// means.
struct QuorvelFinalCutAgentTurnRequest {
    QString jobID;
    QString workspacePath;
    QString prompt;
    std::optional<QString> displayPrompt;
    std::optional<QUuid> threadID;
    std::optional<QString> libraryPath;
    std::optional<QString> eventName;
    std::optional<QString> projectName;
    std::optional<QString> contextKind;
    std::optional<QString> backendIdentifier;
    std::optional<QString> modelID;
    std::optional<QString> reasoningEffort;
    std::optional<QString> backendBaseURL;
    std::optional<QString> accessToken;  // secret: never logged
    std::optional<QString> userID;
    std::optional<qint64> maxToolSteps;
    bool semanticAssetPreflightEnabled = false;

    template <class C> void code(C &c)
    {
        c.required("jobID", jobID);
        c.required("workspacePath", workspacePath);
        c.required("prompt", prompt);
        c.optional("displayPrompt", displayPrompt);
        c.optional("threadID", threadID);
        c.optional("libraryPath", libraryPath);
        c.optional("eventName", eventName);
        c.optional("projectName", projectName);
        c.optional("contextKind", contextKind);
        c.optional("backendIdentifier", backendIdentifier);
        c.optional("modelID", modelID);
        c.optional("reasoningEffort", reasoningEffort);
        c.optional("backendBaseURL", backendBaseURL);
        // The encoded request carries the token as well, so its bytes must be kept out of logs
        // along with the field.
        c.optional("accessToken", accessToken);
        c.optional("userID", userID);
        c.optional("maxToolSteps", maxToolSteps);
        // Required in spite of its initial false: a sender has to state it, and a request without
        // it is not read as false.
        c.required("semanticAssetPreflightEnabled", semanticAssetPreflightEnabled);
    }
    bool operator==(const QuorvelFinalCutAgentTurnRequest &) const = default;
};

// jobID, progressJobID and allowsDuringActiveTurn exist only here; the other ten fields are the
// same as in the prepare request below. A field added to that shared part has to be added to both
// records, or it is lost when one is built from the other.
struct QuorvelFinalCutWorkspaceSnapshotRequest {
    std::optional<QString> jobID;
    std::optional<QString> progressJobID;
    std::optional<QUuid> threadID;
    QString libraryPath;
    QString projectName;
    std::optional<QString> eventName;
    std::optional<QString> eventPath;
    QString workspacePath;
    QString assetScope;
    std::optional<QString> contextKind;
    std::optional<QString> accessToken;  // secret: never logged
    std::optional<QString> userID;
    bool allowsDuringActiveTurn = false;

    template <class C> void code(C &c)
    {
        c.optional("jobID", jobID);
        c.optional("progressJobID", progressJobID);
        c.optional("threadID", threadID);
        c.required("libraryPath", libraryPath);
        c.required("projectName", projectName);
        c.optional("eventName", eventName);
        c.optional("eventPath", eventPath);
        c.required("workspacePath", workspacePath);
        c.required("assetScope", assetScope);
        c.optional("contextKind", contextKind);
        c.optional("accessToken", accessToken);
        c.optional("userID", userID);
        c.required("allowsDuringActiveTurn", allowsDuringActiveTurn);
    }
    bool operator==(const QuorvelFinalCutWorkspaceSnapshotRequest &) const = default;
};

// The input of the workspace preparation and of the scoped export; built from a snapshot
// request, never received over XPC.
struct QuorvelFinalCutWorkspacePrepareRequest {
    std::optional<QUuid> threadID;
    QString libraryPath;
    QString projectName;
    std::optional<QString> eventName;
    std::optional<QString> eventPath;
    QString workspacePath;
    QString assetScope;
    std::optional<QString> contextKind;
    std::optional<QString> accessToken;  // secret: never logged
    std::optional<QString> userID;

    // The keys match those of the snapshot request, so the two stay comparable field by field;
    // keep the names in step.
    template <class C> void code(C &c)
    {
        c.optional("threadID", threadID);
        c.required("libraryPath", libraryPath);
        c.required("projectName", projectName);
        c.optional("eventName", eventName);
        c.optional("eventPath", eventPath);
        c.required("workspacePath", workspacePath);
        c.required("assetScope", assetScope);
        c.optional("contextKind", contextKind);
        c.optional("accessToken", accessToken);
        c.optional("userID", userID);
    }
    bool operator==(const QuorvelFinalCutWorkspacePrepareRequest &) const = default;
};

struct QuorvelFinalCutLocalAPISmokeRequest {
    QString jobID;
    QString workspacePath;
    std::optional<QString> accessToken;  // secret: never logged
    std::optional<QString> userID;
    // A double, so fractions of a second can be given. Absent is distinct from 0, and the record
    // itself sets no range.
    std::optional<double> holdSeconds;

    template <class C> void code(C &c)
    {
        c.required("jobID", jobID);
        c.required("workspacePath", workspacePath);
        c.optional("accessToken", accessToken);
        c.optional("userID", userID);
        c.optional("holdSeconds", holdSeconds);
    }
    bool operator==(const QuorvelFinalCutLocalAPISmokeRequest &) const = default;
};

// Screen coordinates with the origin at the bottom-left of the primary display, in points.
struct QuorvelFinalCutWindowRect {
    // x and y can be negative, for a display to the left of or below the primary one.
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;

    template <class C> void code(C &c)
    {
        c.required("x", x);
        c.required("y", y);
        c.required("width", width);
        c.required("height", height);
    }
    // Compares the doubles exactly, without tolerance: widths of 0.1 + 0.2 and 0.3 count as
    // different.
    bool operator==(const QuorvelFinalCutWindowRect &) const = default;
};

// All four frames must be in the coordinate system of QuorvelFinalCutWindowRect, so values
// measured from the top of the screen have to be converted first. Each part is required, down to
// the four numbers of each rect. A frame that was not filled in is still sent, as a zero-size rect
// at the origin.
struct QuorvelFinalCutArrangeRightColumnRequest {
    QuorvelFinalCutWindowRect screenFrame;
    QuorvelFinalCutWindowRect screenVisibleFrame;
    QuorvelFinalCutWindowRect finalCutFrame;
    QuorvelFinalCutWindowRect extensionFrame;
    double rightColumnWidth = 0;

    template <class C> void code(C &c)
    {
        c.required("screenFrame", screenFrame);
        c.required("screenVisibleFrame", screenVisibleFrame);
        c.required("finalCutFrame", finalCutFrame);
        c.required("extensionFrame", extensionFrame);
        c.required("rightColumnWidth", rightColumnWidth);
    }
    bool operator==(const QuorvelFinalCutArrangeRightColumnRequest &) const = default;
};

// A different record from the FCPClientEvent that FCPClientBrokerClient::decodeEvent() reads. Its
// jobID lets a receiver tell one job's events from another's.
struct QuorvelFinalCutAgentBrokerEvent {
    enum class Kind { status, thinking, assistantFinal, error };

    QString jobID;
    Kind kind = Kind::status;
    QString text;

    template <class C> void code(C &c)
    {
        c.required("jobID", jobID);
        c.required("kind", kind);
        c.required("text", text);
    }
    bool operator==(const QuorvelFinalCutAgentBrokerEvent &) const = default;
};

// The generic reply of the request-and-reply channel.
struct QuorvelFinalCutAgentBrokerReply {
    // These three keys also open the smoke reply, so that reply can be read as this record too,
    // its further keys being ignored.
    bool success = false;
    std::optional<QString> jobID;
    std::optional<QString> message;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.optional("jobID", jobID);
        c.optional("message", message);
    }
    bool operator==(const QuorvelFinalCutAgentBrokerReply &) const = default;
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFinalCutAgentBrokerEvent::Kind> {
    using Kind = quorvel::QuorvelFinalCutAgentBrokerEvent::Kind;
    static constexpr const char *typeName = "Kind";
    // A new kind needs a row here besides its enumerator. Receivers match on these texts, so an
    // existing one cannot change on one side alone.
    static constexpr std::pair<Kind, const char *> cases[] = {
        {Kind::status, "status"},
        {Kind::thinking, "thinking"},
        {Kind::assistantFinal, "assistantFinal"},
        {Kind::error, "error"},
    };
};
