#pragma once

// The 36 intents of the Final Cut assistant and the envelope that carries one of them
// from the panel or the desktop application to the background agent. On the wire an
// intent is an object with one key, the case name, holding an object: the request
// record under "_0", a labelled value under its label, or nothing.

#include "platform/foundation/CodecDeclaration.h"
#include "platform/foundation/Coding.h"
#include "shared/protocol/FCPContextRequests.h"
#include "shared/protocol/FCPIntentRequests.h"

#include <QString>
#include <QUuid>

#include <optional>
#include <type_traits>
#include <variant>

namespace quorvel {

// Every case is an object under its case name: a request record under "_0", a labelled
// value under its label, or nothing (a reader ignores whatever such a case holds).
// Each case is a type of its own rather than an alias of the case template, so that the many
// symbols of the variant name the cases briefly (see PayloadCase).
struct FCPIntent {
    struct ViewRequest : coding::PayloadCase<"viewRequest", FCPViewRequest> { using PayloadCase::PayloadCase; };
    struct PressRefresh : coding::PayloadCase<"pressRefresh", FCPPrepRequest> { using PayloadCase::PayloadCase; };
    struct AnalyzeAssets : coding::PayloadCase<"analyzeAssets", FCPPrepRequest> { using PayloadCase::PayloadCase; };
    struct SubmitPrompt : coding::PayloadCase<"submitPrompt", FCPTurnRequest> { using PayloadCase::PayloadCase; };
    struct CancelTurn {
        static constexpr const char *caseName = "cancelTurn";
        QUuid jobID;
        template <class C> void code(C &c) { c.required("jobID", jobID); }
        bool operator==(const CancelTurn &) const = default;
    };
    struct AbortAnalysis {
        static constexpr const char *caseName = "abortAnalysis";
        QString workspacePath;
        template <class C> void code(C &c) { c.required("workspacePath", workspacePath); }
        bool operator==(const AbortAnalysis &) const = default;
    };
    struct QueueMessage : coding::PayloadCase<"queueMessage", FCPQueueMessageRequest> {
        using PayloadCase::PayloadCase;
    };
    struct ClearQueuedMessages : coding::PayloadCase<"clearQueuedMessages", FCPQueueClearRequest> {
        using PayloadCase::PayloadCase;
    };
    struct CreateThread : coding::PayloadCase<"createThread", FCPThreadCreateRequest> {
        using PayloadCase::PayloadCase;
    };
    struct RenameThread : coding::PayloadCase<"renameThread", FCPThreadRenameRequest> {
        using PayloadCase::PayloadCase;
    };
    struct DeleteThread : coding::PayloadCase<"deleteThread", FCPThreadDeleteRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SetActiveThread : coding::PayloadCase<"setActiveThread", FCPThreadActivateRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SetThreadAgent : coding::PayloadCase<"setThreadAgent", FCPThreadAgentRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SetAssetScope : coding::PayloadCase<"setAssetScope", FCPAssetScopeRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SetEventPolicy : coding::PayloadCase<"setEventPolicy", FCPEventPolicyRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SetExcludedEvents : coding::PayloadCase<"setExcludedEvents", FCPExcludedEventsRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SetAgentOption : coding::PayloadCase<"setAgentOption", FCPAgentOptionRequest> {
        using PayloadCase::PayloadCase;
    };
    struct ReadProjectTargetInventory : coding::PayloadCase<"readProjectTargetInventory", FCPProjectTargetInventoryRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SetTurnTarget : coding::PayloadCase<"setTurnTarget", FCPTurnTargetSelectRequest> {
        using PayloadCase::PayloadCase;
    };
    struct SensorReport : coding::PayloadCase<"sensorReport", FCPSensorReport> { using PayloadCase::PayloadCase; };
    struct BindLibrary : coding::PayloadCase<"bindLibrary", FCPBindLibraryRequest> { using PayloadCase::PayloadCase; };
    struct DiscoverOpenLibraries : coding::EmptyCase<"discoverOpenLibraries"> {};
    struct ReadMentionInventory : coding::PayloadCase<"readMentionInventory", FCPMentionInventoryRequest> {
        using PayloadCase::PayloadCase;
    };
    struct ReadTimelineMentionInventory : coding::PayloadCase<"readTimelineMentionInventory", FCPTimelineMentionInventoryRequest> {
        using PayloadCase::PayloadCase;
    };
    struct ResolveTimelineMentions : coding::PayloadCase<"resolveTimelineMentions", FCPTimelineMentionResolutionRequest> {
        using PayloadCase::PayloadCase;
    };
    struct ImportDocuments : coding::PayloadCase<"importDocuments", FCPImportDocumentsRequest> {
        using PayloadCase::PayloadCase;
    };
    struct OpenFileInDefaultApp : coding::PayloadCase<"openFileInDefaultApp", FCPWorkspaceFileRequest> {
        using PayloadCase::PayloadCase;
    };
    struct RevealInFinder : coding::PayloadCase<"revealInFinder", FCPWorkspaceFileRequest> {
        using PayloadCase::PayloadCase;
    };
    struct CopyFilePath : coding::PayloadCase<"copyFilePath", FCPWorkspaceFileRequest> {
        using PayloadCase::PayloadCase;
    };
    struct OpenAssetInExternalApp : coding::PayloadCase<"openAssetInExternalApp", FCPAssetOpenRequest> {
        using PayloadCase::PayloadCase;
    };
    struct ReadWorkspaceTextFile : coding::PayloadCase<"readWorkspaceTextFile", FCPWorkspaceFileRequest> {
        using PayloadCase::PayloadCase;
    };
    struct AssetThumbnail : coding::PayloadCase<"assetThumbnail", FCPAssetThumbnailRequest> {
        using PayloadCase::PayloadCase;
    };
    struct ChatGPTAuthStatus : coding::EmptyCase<"chatGPTAuthStatus"> {};
    struct AuthenticateChatGPT : coding::PayloadCase<"authenticateChatGPT", FCPChatGPTAuthRequest> {
        using PayloadCase::PayloadCase;
    };
    struct CancelChatGPTAuthentication {
        static constexpr const char *caseName = "cancelChatGPTAuthentication";
        QUuid jobID;
        template <class C> void code(C &c) { c.required("jobID", jobID); }
        bool operator==(const CancelChatGPTAuthentication &) const = default;
    };
    struct ClaudeCodeAvailabilityStatus : coding::EmptyCase<"claudeCodeAvailabilityStatus"> {};

    using Value = std::variant<ViewRequest, PressRefresh, AnalyzeAssets, SubmitPrompt, CancelTurn, AbortAnalysis,
                               QueueMessage, ClearQueuedMessages, CreateThread, RenameThread, DeleteThread,
                               SetActiveThread, SetThreadAgent, SetAssetScope, SetEventPolicy, SetExcludedEvents,
                               SetAgentOption, ReadProjectTargetInventory, SetTurnTarget, SensorReport, BindLibrary,
                               DiscoverOpenLibraries, ReadMentionInventory, ReadTimelineMentionInventory,
                               ResolveTimelineMentions, ImportDocuments, OpenFileInDefaultApp, RevealInFinder,
                               CopyFilePath, OpenAssetInExternalApp, ReadWorkspaceTextFile, AssetThumbnail,
                               ChatGPTAuthStatus, AuthenticateChatGPT, CancelChatGPTAuthentication,
                               ClaudeCodeAvailabilityStatus>;

    Value value;

    // The special members of a 36-case variant are large; they are built once, in FCPIntent.cpp.
    FCPIntent();
    FCPIntent(const FCPIntent &);
    FCPIntent(FCPIntent &&) noexcept;
    FCPIntent &operator=(const FCPIntent &);
    FCPIntent &operator=(FCPIntent &&) noexcept;
    ~FCPIntent();
    template <class Case>
        requires std::is_constructible_v<Value, Case &&>
    FCPIntent(Case &&selected) : value(std::forward<Case>(selected))
    {
    }

    // The case name, which is also the intent's JSON key.
    QString caseName() const;

    bool operator==(const FCPIntent &) const;
};

struct FCPIntentEnvelope {
    FCPIntent intent;
    // Opaque and secret: never logged, and never echoed by a decoding error.
    std::optional<QString> accessToken;

    template <class C> void code(C &c)
    {
        c.required("intent", intent);
        c.optional("accessToken", accessToken);
    }
    bool operator==(const FCPIntentEnvelope &) const = default;
};

// Reads one envelope from the wire; the one place that builds its decoder.
FCPIntentEnvelope decodeIntentEnvelope(const QByteArray &bytes);

} // namespace quorvel

// An intent travels as its case object alone, with no wrapping key of its own.
template <> struct quorvel::coding::CodingTypeName<quorvel::FCPIntent::Value> {
    static constexpr const char *value = "FCPIntent";
};

// Built once, in FCPIntent.cpp: the 36-case variant is the largest codec of the tree. Both are
// written with the members of every record in the order its code() names them.
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::FCPIntent)
QUORVEL_DECLARE_WRITTEN_CODEC(quorvel::FCPIntentEnvelope)
