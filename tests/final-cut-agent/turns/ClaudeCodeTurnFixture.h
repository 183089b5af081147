#pragma once

// Runs Claude Code turns against the fake `claude` of tests/fakes/bin, a real child process
// that plays a script of stream-json lines and records how it was started.

#include "final-cut-agent/turns/FCPTurnStreamItem.h"
#include "platform/foundation/Deadline.h"
#include "tests/testkit/FakeClaudeRecording.h"
#include "tests/testkit/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QList>

#include <chrono>
#include <exception>

#include <sys/types.h>

namespace quorvel::testing {

inline const QString claudeTurnScript = QStringLiteral(R"(out {"type":"system","subtype":"init","session_id":"S1"}
out {"type":"stream_event","event":{"type":"message_start","message":{"id":"M1"}}}
out {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"Cut "}}}
out {"type":"stream_event","event":{"type":"content_block_delta","delta":{"type":"text_delta","text":"ready."}}}
out {"type":"assistant","message":{"id":"M1","content":[{"type":"text","text":"Cut ready."},{"type":"tool_use","id":"T1","name":"Bash","input":{"command":"ls"}}]}}
out {"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"T1","content":"a.mov"}]}}
out {"type":"result","usage":{"input_tokens":5,"output_tokens":9},"is_error":false}
)");

class ClaudeCodeTurnFixture : public ::testing::Test, protected FakeClaudeRecording {
protected:
    void SetUp() override
    {
        workspace = scratch.filePath(QStringLiteral("workspace"));
        QDir().mkpath(workspace);
        startRecording(scratch.filePath(QStringLiteral("record")));
    }
    void TearDown() override { stopRecording(); }

    QString recordedVariable(const QString &name, int run) const
    {
        for (const QString &entry : recorded(QStringLiteral("env"), run))
            if (entry.startsWith(name + QLatin1Char('=')))
                return entry.mid(name.size() + 1);
        return {};
    }

    bool ran(int run) const { return QFile::exists(recordDir + QStringLiteral("/argv.") + QString::number(run)); }

    quorvel::testing::ScratchDir scratch;
    QString workspace;
};

// Whether process `pid` has ended (gone, or a zombie not yet reaped).
inline bool processHasEnded(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// The process id a script step wrote to `path`; 0 when none came within 20 seconds.
inline pid_t awaitPidFile(const QString &path)
{
    pid_t pid = 0;
    eventually(
        [&] {
            QFile file(path);
            pid = file.open(QIODevice::ReadOnly) ? pid_t(file.readAll().trimmed().toLong()) : 0;
            return pid > 0;
        },
        std::chrono::seconds(20));
    return pid;
}

// The script of a Claude Code that starts, writes its process id to `pidFile` and then says
// nothing for half a minute.
inline QString silentClaudeScript(const QString &pidFile)
{
    return QStringLiteral("shell echo $PPID > '%1'\nsleep 30\n").arg(pidFile);
}

// Every element of a channel up to its end, and the error it ended with.
template <typename T>
struct Drained {
    QList<T> elements;
    std::exception_ptr error;
    bool timedOut = false;
};

template <typename T>
Drained<T> drain(const AsyncChannel<T> &channel, std::chrono::seconds bound = std::chrono::seconds(60))
{
    Drained<T> result;
    const Deadline deadline = Deadline::after(bound, Clock::system());
    try {
        while (auto element = channel.nextBlocking(deadline))
            result.elements.append(std::move(*element));
        result.timedOut = !channel.isEnded();
    } catch (...) {
        result.error = std::current_exception();
    }
    return result;
}

} // namespace quorvel::testing
