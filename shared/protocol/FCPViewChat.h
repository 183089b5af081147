/*
 * Carries workspace readiness, preparation progress, threads, messages and the running turn to the
 * panel as plain values. A record names its keys in one code() template, and the codec passed in
 * visits its members there, nested records included. The records hold each other by value, so an
 * inner type has to be complete before the one that contains it: FCPViewPrep precedes
 * FCPViewWorkspace, and the thread, message and turn types precede FCPViewChat. Nothing here
 * checks one field against another, so the code that fills a record keeps its fields consistent.
 */
#pragma once

// The workspace and chat sections of the panel view. Fields with a default here get it
// only when code builds the record; on the wire every key listed as required stays
// required, defaults included.

#include "platform/foundation/CodecDeclaration.h"
#include "shared/protocol/ChatModels.h"

#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace quorvel {

struct FCPViewPrep {
    enum class Recipe { refresh, analyze, turnDispatch, bindingResync };

    QUuid chainID;
    qint64 currentStep = 0; // 0 while the run reports no step
    QString statusText;
    // Both counts are stored as given: nothing here keeps analyzedCount within totalCount, and a
    // fresh record has 0 of 0, so a reader that divides them must handle a zero total.
    qint64 analyzedCount = 0;
    qint64 totalCount = 0;
    bool blocksChat = false;
    Recipe recipe = Recipe::turnDispatch;

    template <class C> void code(C &c)
    {
        c.required("chainID", chainID);
        c.required("currentStep", currentStep);
        c.required("statusText", statusText);
        c.required("analyzedCount", analyzedCount);
        c.required("totalCount", totalCount);
        c.required("blocksChat", blocksChat);
        c.required("recipe", recipe);
    }
    bool operator==(const FCPViewPrep &) const = default;
};

} // namespace quorvel

// Gives the recipe its text form. It has to stand before the first use that instantiates a codec
// for Recipe; code() above is a template, so it does not need this yet. A new enumerator needs a
// row here as well.
template <> struct quorvel::coding::StringEnum<quorvel::FCPViewPrep::Recipe> {
    using Recipe = FCPViewPrep::Recipe;
    static constexpr const char *typeName = "Recipe";
    static constexpr std::pair<Recipe, const char *> cases[] = {{Recipe::refresh, "refresh"},
                                                                {Recipe::analyze, "analyze"},
                                                                {Recipe::turnDispatch, "turnDispatch"},
                                                                {Recipe::bindingResync, "bindingResync"}};
};

namespace quorvel {

struct FCPViewWorkspace {
    QString summary;
    bool isReadyForChat = false;
    // Absent differs from a default-built FCPViewPrep: the first has no key at all, the second is
    // a run at step 0 with 0 of 0 analyzed.
    std::optional<FCPViewPrep> prep;

    template <class C> void code(C &c)
    {
        c.required("summary", summary);
        c.required("isReadyForChat", isReadyForChat);
        c.optional("prep", prep);
    }
    bool operator==(const FCPViewWorkspace &) const = default;
};

// The view form of a thread's agent binding: an absent effort is an empty string here.
struct FCPViewChatAgentBinding {
    QString backendIdentifier;
    QString backendDisplayName;
    QString modelId;
    QString modelDisplayName;
    QString modelShortLabel;
    // Required here but optional in FCPThreadAgentBinding, so the key must be written even when
    // there is no effort. An absent effort and a present but empty one both end up as "", and the
    // view cannot tell them apart.
    QString reasoningEffort;
    QString reasoningDisplayName;

    template <class C> void code(C &c)
    {
        c.required("backendIdentifier", backendIdentifier);
        c.required("backendDisplayName", backendDisplayName);
        c.required("modelId", modelId);
        c.required("modelDisplayName", modelDisplayName);
        c.required("modelShortLabel", modelShortLabel);
        c.required("reasoningEffort", reasoningEffort);
        c.required("reasoningDisplayName", reasoningDisplayName);
    }
    bool operator==(const FCPViewChatAgentBinding &) const = default;
};

struct FCPViewChatThread {
    using AgentBinding = FCPViewChatAgentBinding;

    QUuid id;
    QString title;
    // Held by value, so two threads with the same agent carry separate copies, and a changed label
    // makes the thread compare unequal.
    AgentBinding agentBinding;
    bool hasActiveTurn = false;
    bool hasChatBegun = false;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("title", title);
        c.required("agentBinding", agentBinding);
        c.required("hasActiveTurn", hasActiveTurn);
        c.required("hasChatBegun", hasChatBegun);
    }
    bool operator==(const FCPViewChatThread &) const = default;
};

struct FCPViewChatMessage {
    QUuid id;
    QString role; // "user", "assistant" or "system" as written; any string is read
    QString text;
    ChatInterruptionStatus interruptionStatus = ChatInterruptionStatus::healthy;

    template <class C> void code(C &c)
    {
        c.required("id", id);
        c.required("role", role);
        c.required("text", text);
        c.required("interruptionStatus", interruptionStatus);
    }
    bool operator==(const FCPViewChatMessage &) const = default;
};

enum class FCPViewChatTurnPhase { exporting, running, cancelling };

} // namespace quorvel

// The texts are the wire form and are paired with the enumerators by value, not by position.
// Reordering the enum leaves them as they are; editing a text changes what the other side has to
// understand.
template <> struct quorvel::coding::StringEnum<quorvel::FCPViewChatTurnPhase> {
    static constexpr const char *typeName = "TurnPhase";
    static constexpr std::pair<FCPViewChatTurnPhase, const char *> cases[] = {
        {FCPViewChatTurnPhase::exporting, "exporting"},
        {FCPViewChatTurnPhase::running, "running"},
        {FCPViewChatTurnPhase::cancelling, "cancelling"}};
};

namespace quorvel {

struct FCPViewChatActiveTurn {
    QUuid jobID;
    FCPViewChatTurnPhase phase = FCPViewChatTurnPhase::exporting;
    QString statusText;
    // Stored rather than derived from phase, so code that sets phase to cancelling has to clear
    // this too. The defaults agree with each other: exporting and true.
    bool isSending = true; // false only while cancelling

    template <class C> void code(C &c)
    {
        c.required("jobID", jobID);
        c.required("phase", phase);
        c.required("statusText", statusText);
        c.required("isSending", isSending);
    }
    bool operator==(const FCPViewChatActiveTurn &) const = default;
};

struct FCPViewChat {
    using Thread = FCPViewChatThread;
    using Message = FCPViewChatMessage;
    using ActiveTurn = FCPViewChatActiveTurn;
    using TurnPhase = FCPViewChatTurnPhase;

    QList<Thread> threads;
    // Two separate ids, each of which may be absent, so they can name different threads. Neither
    // is checked against threads, and a reader should be ready for an id that is not in the list.
    std::optional<QUuid> activeThreadID;
    std::optional<QUuid> hydratedThreadID;
    // A message has no thread id of its own, so the list alone does not say which thread it
    // belongs to.
    QList<Message> messages;
    std::optional<ActiveTurn> activeTurn;
    // Bare texts without ids: two equal queued prompts can be told apart only by their position.
    QList<QString> queuedMessages;

    template <class C> void code(C &c)
    {
        c.required("threads", threads);
        c.optional("activeThreadID", activeThreadID);
        c.optional("hydratedThreadID", hydratedThreadID);
        c.required("messages", messages);
        // A patch replaces the chat section whole, so a section without this key ends the turn
        // shown before; it does not mean the turn is unchanged. The same holds for the two
        // optional ids above.
        c.optional("activeTurn", activeTurn);
        c.required("queuedMessages", queuedMessages);
    }
    bool operator==(const FCPViewChat &) const = default;
};

} // namespace quorvel

// Built once, in FCPViewChat.cpp.
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewWorkspace)
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewPrep)
QUORVEL_DECLARE_STREAMING_CODEC(quorvel::FCPViewChat)
