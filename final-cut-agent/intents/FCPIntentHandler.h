#pragma once

// The dispatch of the 36 intents. viewRequest is answered here from the view reader; every
// other case goes to the handler its subsystem installs. A case whose handler is not
// installed in this build is refused with a reply that says so.

#include "final-cut-agent/intents/FCPClientEventSink.h"

#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

#include <QCoroTask>
#include <QHash>

#include <functional>
#include <optional>

namespace quorvel {

class FCPIntentHandler {
public:
    // Builds the whole panel view; never fails.
    using ViewReading = std::function<FCPView(const QString &workspacePath, const std::optional<QString> &libraryPath,
                                              const std::optional<QUuid> &threadID)>;
    // A case's handler: the envelope (its access token included) and the call's sink. Only
    // the streaming intents use the sink. Throws to fail the call with the error's text.
    using CaseHandler = std::function<FCPIntentReply(const FCPIntentEnvelope &, const FCPClientEventSinkHandle &)>;
    // A case's handler that awaits its work instead of holding a thread while it waits. It takes
    // what it needs out of the envelope before its first suspension.
    using AwaitingCaseHandler =
        std::function<QCoro::Task<FCPIntentReply>(const FCPIntentEnvelope &, const FCPClientEventSinkHandle &)>;

    explicit FCPIntentHandler(ViewReading readView);

    // Installs the handler of one case, by its case name.
    void install(const QString &caseName, CaseHandler handler);
    template <class Case, class Handler>
    void installCase(Handler handler)
    {
        install(QString::fromLatin1(Case::caseName),
                [handler = std::move(handler)](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &) {
                    return handler(std::get<Case>(envelope.intent.value).value);
                });
    }

    // Installs an awaiting handler; the case's request reaches it by value.
    void installAwaiting(const QString &caseName, AwaitingCaseHandler handler);
    template <class Case, class Handler>
    void installAwaitingCase(Handler handler)
    {
        installAwaiting(QString::fromLatin1(Case::caseName),
                        [handler = std::move(handler)](const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &) {
                            return handler(std::get<Case>(envelope.intent.value).value);
                        });
    }

    // Answers on the calling thread; an awaiting case is driven to its end there, on an event
    // loop of its own.
    FCPIntentReply handle(const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) const;
    // Whether the intent's handler awaits: such a call needs no thread of its own while it waits.
    bool awaits(const FCPIntent &intent) const;
    // Runs an awaiting case's handler on the calling coroutine's thread; any other case is
    // answered by handle(), blocking that thread.
    QCoro::Task<FCPIntentReply> handleAwaiting(const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) const;

    // The refusal of a case whose handler this build does not have yet.
    static FCPIntentReply notAvailable(const QString &caseName);

private:
    static FCPIntentReply awaitHere(const AwaitingCaseHandler &handler, const FCPIntentEnvelope &envelope,
                                    const FCPClientEventSinkHandle &sink);

    ViewReading m_readView;
    QHash<QString, CaseHandler> m_handlers;
    QHash<QString, AwaitingCaseHandler> m_awaitingHandlers;
};

} // namespace quorvel
