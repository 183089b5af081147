#pragma once

#include <QNetworkReply>
#include <QPointer>

#include <coroutine>

namespace quorvel {

// `co_await ReplyFinished(reply)` suspends the awaiting coroutine until the reply has finished
// (not at all when it already has, or is gone) and gives the reply back; the coroutine resumes
// on the reply's thread. It is ours rather than QCoro's awaiter for replies so that the programs
// need no QCoro library of their own at start: QCoro's tasks are headers only.
class ReplyFinished {
public:
    enum class Resume {
        // Inside the reply's finished signal: a reply that its manager's end aborts resumes its
        // coroutine before the manager goes on.
        inTheSignal,
        // From the event loop once the signal has returned: for a coroutine that aborts its reply
        // from one of the reply's own signals or a callback and then ends, taking with it what
        // that signal or callback still runs in (its own manager, its cancellation).
        fromTheEventLoop,
    };

    explicit ReplyFinished(QNetworkReply *reply, Resume resume = Resume::inTheSignal) : m_reply(reply), m_resume(resume) {}

    bool await_ready() const noexcept { return !m_reply || m_reply->isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting);
    QNetworkReply *await_resume() const noexcept { return m_reply; }

private:
    QPointer<QNetworkReply> m_reply;
    Resume m_resume;
};

} // namespace quorvel
