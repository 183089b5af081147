#pragma once

#include <QString>

#include <functional>

namespace quorvel {

// What the event reader and mapping read of their client, and the client's log lines.
struct OpenCodeStreamOptions {
    // Streams open on the client right now; above 1, events must be tied to this session.
    std::function<qint64()> activeStreamCount;
    bool routeReasoningPartsToThoughts = false;
    bool verboseGPTBackendLogging = false;
    // False in the background agent: it writes none of the client's own lines and only some of
    // the event reader's.
    bool writesLog = true;

    bool isConcurrent() const { return activeStreamCount && activeStreamCount() > 1; }
    // Asked afresh at every use: the "opencode" debug switch (never in the background agent).
    bool debugLogging() const;
    // A line of the client's requests: the background agent writes none of them.
    void clientLog(const QString &message) const;
    // A line of the event reader and its mapping: the background agent writes them too, all but
    // a fixed few progress and skip notes.
    void log(const QString &message) const;
    void gptLog(const QString &text) const;
    void gptLog(const QString &label, const QString &text) const;
};

} // namespace quorvel
