#pragma once

#include "platform/foundation/Clock.h"
#include "shared/agents/AgentBackend.h"
#include "shared/opencode/OpenCodeEventMapper.h"
#include "shared/opencode/OpenCodeStreamOptions.h"
#include "shared/opencode/OpenCodeStreamState.h"

#include <QByteArray>

#include <memory>

namespace quorvel {

// Reads the body of the OpenCode server's global event stream for one prompt of one session,
// line by line as it arrives: every "data:" line is one event, normalised, filtered to this
// session and handed to the mapping. Decides when the answer is over, including the zero-text
// drain: when the server reports idle before any answer text, the stream stays open for 15 s
// for a trailing error or text, then ends with an empty messageStop. Runs on one thread.
class OpenCodeEventStreamReader {
public:
    // One event (one data line) may not be larger than this; a larger one ends the stream.
    static constexpr qsizetype maxEventBytes = 16 * 1024 * 1024;
    static constexpr std::chrono::seconds zeroTextDrainDelay{15};

    OpenCodeEventStreamReader(const QString &sessionId, AgentEventStream::Sender sender, OpenCodeStreamOptions options,
                              std::shared_ptr<Clock> clock = Clock::shared());
    ~OpenCodeEventStreamReader();
    OpenCodeEventStreamReader(const OpenCodeEventStreamReader &) = delete;
    OpenCodeEventStreamReader &operator=(const OpenCodeEventStreamReader &) = delete;

    // The text the prompt of this stream sent (none on a reconnect).
    void promptSent(const QString &text) { m_state->promptText = text; }
    // One line of the body without its line end. Gives false once the answer is complete
    // (the caller then calls endOfStream() and stops reading).
    bool readLine(const QByteArray &line);
    // The summary lines; cancels a pending drain.
    void endOfStream();
    // Stops a pending drain without the summary (the stream was cancelled or failed).
    void cancelDrain();

    const OpenCodeStreamState &state() const { return *m_state; }
    // How many events so far told something of this answer (a message, part, status or tool
    // event); keep-alives, the connection notice and events of other sessions are not counted.
    qint64 progressEvents() const { return m_progressEvents; }
    // How many lines so far said nothing of this answer although the server sent them: its
    // keep-alives (events or comments), news of other sessions, lines that do not parse. Blank
    // separators and the connection notice do not count.
    qint64 keepAliveLines() const { return m_keepAliveLines; }
    // Whether a tool the answer called is still running.
    bool toolRunning() const { return !m_state->runningToolIds.isEmpty(); }

private:
    bool readEventLine(const QByteArray &line);
    void startZeroTextIdleDrain(const QString &label);

    std::shared_ptr<OpenCodeStreamState> m_state;
    AgentEventStream::Sender m_sender;
    OpenCodeStreamOptions m_options;
    std::shared_ptr<Clock> m_clock;
    OpenCodeEventMapper m_mapper;
    qint64 m_progressEvents = 0;
    qint64 m_keepAliveLines = 0;
    bool m_connectionNotice = false;
};

} // namespace quorvel
