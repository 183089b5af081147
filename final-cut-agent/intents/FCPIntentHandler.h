#pragma once

// The dispatch of the 36 intents. viewRequest is answered here from the view reader; every
// other case goes to the handler its subsystem installs. A case whose handler is not
// installed in this build is refused with a reply that says so.

#include "final-cut-agent/intents/FCPClientEventSink.h"

#include "shared/protocol/FCPIntent.h"
#include "shared/protocol/FCPIntentReply.h"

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

    FCPIntentReply handle(const FCPIntentEnvelope &envelope, const FCPClientEventSinkHandle &sink) const;

    // The refusal of a case whose handler this build does not have yet.
    static FCPIntentReply notAvailable(const QString &caseName);

private:
    ViewReading m_readView;
    QHash<QString, CaseHandler> m_handlers;
};

} // namespace quorvel
