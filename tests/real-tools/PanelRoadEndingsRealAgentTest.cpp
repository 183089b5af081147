// How turns of the real OpenCode end when the model's side goes wrong, sent as the panel sends
// them: a provider whose every stream ends before the answer does, and an answer with no words.
#include "PanelRoadFixture.h"

#include "final-cut-agent/turns/FCPBrokenAnswerWatch.h"

#include <iostream>

namespace quorvel::testing {
namespace {

class PanelRoadEndingsRealAgentTest : public PanelRoadFixture {
protected:
    QUuid openCodeThread() { return createThread(QStringLiteral("opencode"), QStringLiteral("openrouter/quorvel-pomrick")); }
};

// OpenCode sends a step whose stream ended early again at once, for ever: the turn ends after a
// bounded number of retries, in words, and a tool that ran before is not run again.
TEST_F(PanelRoadEndingsRealAgentTest, AProviderThatCutsEveryStreamEndsTheTurnWithinItsBound)
{
    struct Case {
        const char *name;
        bool toolFirst;
    };
    const Case cases[] = {{"every answer cut", false}, {"the answer after a tool cut", true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QUuid thread = openCodeThread();
        const QString runs = standardizedWorkspacePath(workspacePath) + QStringLiteral("/tool-runs.txt");
        QFile::remove(runs);
        QList<Reply> script;
        if (c.toolFirst)
            script.append(Reply::tool(QStringLiteral("bash"), {{"command", "echo ran >> tool-runs.txt"}, {"description", "Note a run"}}));
        script.append(Reply::endedEarly(QStringLiteral("Half an ans")));
        model.script(script);
        const qsizetype callsBefore = model.turnCalls().size();
        const Sent sent = prompt(thread, QStringLiteral("Go"));
        const qsizetype calls = model.turnCalls().size() - callsBefore;
        std::cout << c.name << ": " << calls << " model calls before the turn ended\n";
        // The turn retries at most its bound; OpenCode may still send a step or two of its own while
        // it is being stopped (more on a loaded machine), but none once the turn has ended.
        const QStringList statuses = sent.texts(FCPClientEvent::Kind::status);
        EXPECT_TRUE(statuses.contains(QStringLiteral("Retrying (attempt 1 of 10): the model's answer broke off before its end.")))
            << statuses.join(u'\n').toStdString();
        EXPECT_LE(statuses.filter(QStringLiteral("Retrying (attempt ")).size(), FCPBrokenAnswerWatch::maxRetries)
            << statuses.join(u'\n').toStdString();
        EXPECT_GE(calls, 1 + FCPBrokenAnswerWatch::maxRetries + (c.toolFirst ? 1 : 0));
        expectFailedWithItsReason(sent, thread, QStringLiteral("Go"));
        EXPECT_TRUE(sent.reply.errorText.value_or(QString()).startsWith(QStringLiteral("The model's answer kept breaking off")))
            << sent.reply.errorText.value_or(QString()).toStdString();
        if (c.toolFirst) {
            EXPECT_EQ(workspaceFile(QStringLiteral("tool-runs.txt")), QStringLiteral("ran\n"));
        }
        EXPECT_TRUE(runUntil([&] { return processesInWorkspace().isEmpty(); })) << processesInWorkspace().join(u'\n').toStdString();
        EXPECT_EQ(model.turnCalls().size() - callsBefore, calls) << "a model call after the turn ended";
    }
}

// A turn whose model answers nothing, with no error either, failed: the thread keeps it so.
TEST_F(PanelRoadEndingsRealAgentTest, AnEndingWithNoContentFails)
{
    const QUuid thread = openCodeThread();
    model.script({Reply::answered(QString())});
    const Sent sent = prompt(thread, QStringLiteral("Say nothing"));
    expectFailedWithItsReason(sent, thread, QStringLiteral("Say nothing"));
    EXPECT_EQ(sent.reply.errorText.value_or(QString()), QStringLiteral("No response content received from agent."));
}

} // namespace
} // namespace quorvel::testing
