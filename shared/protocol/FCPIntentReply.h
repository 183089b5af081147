#pragma once

// The one answer of the background agent to every intent, with the small sidecar
// records that only one or two intents fill.

#include "shared/protocol/FCPImportDocumentsReply.h"
#include "shared/protocol/FCPView.h"
#include "shared/protocol/FCPViewPatch.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <exception>
#include <optional>

namespace quorvel {

struct FCPProjectTargetInventoryReply {
    struct Project {
        QString projectName;
        bool isCurrent = false;

        template <class C> void code(C &c)
        {
            c.required("projectName", projectName);
            c.required("isCurrent", isCurrent);
        }
        bool operator==(const Project &) const = default;
    };
    struct Event {
        QString eventName;
        QString eventPath; // "" when the inventory has none
        QList<Project> projects;

        template <class C> void code(C &c)
        {
            c.required("eventName", eventName);
            c.required("eventPath", eventPath);
            c.required("projects", projects);
        }
        bool operator==(const Event &) const = default;
    };

    QString libraryPath;
    QString libraryName;
    QList<Event> events; // never the "_Trash" and "__Trash" events

    template <class C> void code(C &c)
    {
        c.required("libraryPath", libraryPath);
        c.required("libraryName", libraryName);
        c.required("events", events);
    }
    bool operator==(const FCPProjectTargetInventoryReply &) const = default;
};

struct FCPTimelineMentionInventoryReply {
    qint64 selectionCount = 0;
    QString displayedProjectName;

    template <class C> void code(C &c)
    {
        c.required("selectionCount", selectionCount);
        c.required("displayedProjectName", displayedProjectName);
    }
    bool operator==(const FCPTimelineMentionInventoryReply &) const = default;
};

struct FCPChatGPTAuthStatusReply {
    bool isSignedIn = false;
    std::optional<QString> accountLabel;

    template <class C> void code(C &c)
    {
        c.required("isSignedIn", isSignedIn);
        c.optional("accountLabel", accountLabel);
    }
    bool operator==(const FCPChatGPTAuthStatusReply &) const = default;
};

struct FCPClaudeCodeAvailabilityReply {
    bool isAvailable = false;
    QString statusText;

    template <class C> void code(C &c)
    {
        c.required("isAvailable", isAvailable);
        c.required("statusText", statusText);
    }
    bool operator==(const FCPClaudeCodeAvailabilityReply &) const = default;
};

// Replies are read, not compared, so the reply itself has no equality.
struct FCPIntentReply {
    bool success = false;
    std::optional<FCPView> view;
    std::optional<FCPViewPatch> patch;
    std::optional<QString> errorText;
    std::optional<FCPProjectTargetInventoryReply> projectTargetInventory;
    std::optional<QByteArray> thumbnailData; // present-and-empty differs from absent
    std::optional<QString> textContent;
    std::optional<QString> thumbnailCacheKey;
    std::optional<FCPTimelineMentionInventoryReply> timelineMentionInventory;
    std::optional<QList<QString>> mentionSyntaxes;
    std::optional<FCPChatGPTAuthStatusReply> chatGPTAuth;
    std::optional<FCPClaudeCodeAvailabilityReply> claudeCodeAvailability;
    // What a document import copied and refused, source by source.
    std::optional<QuorvelFCPImportDocumentsReply> documentImport;

    // The answer to viewRequest.
    static FCPIntentReply fullView(FCPView view);
    // The usual answer when the background agent refuses an intent.
    static FCPIntentReply refusal(QString errorText);
    // The refusal of request data that does not decode as an FCPIntentEnvelope.
    static FCPIntentReply envelopeDecodeFailure(const std::exception &error);

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.optional("view", view);
        c.optional("patch", patch);
        c.optional("errorText", errorText);
        c.optional("projectTargetInventory", projectTargetInventory);
        c.optional("thumbnailData", thumbnailData);
        c.optional("textContent", textContent);
        c.optional("thumbnailCacheKey", thumbnailCacheKey);
        c.optional("timelineMentionInventory", timelineMentionInventory);
        c.optional("mentionSyntaxes", mentionSyntaxes);
        c.optional("chatGPTAuth", chatGPTAuth);
        c.optional("claudeCodeAvailability", claudeCodeAvailability);
        c.optional("documentImport", documentImport);
    }
};

// What the background agent sends when its reply cannot be encoded: 66 bytes that read
// as a refusal.
inline constexpr char kFCPIntentReplyEncodeFailureText[] =
    R"({"success":false,"errorText":"Broker failed to encode its reply."})";

// Compact JSON with "/" unescaped; a reply that cannot be encoded becomes the fixed refusal.
QByteArray encodeIntentReply(const FCPIntentReply &reply);

} // namespace quorvel

// Built once, in FCPIntentReply.cpp.
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPIntentReply)
