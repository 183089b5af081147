/*
 * Supplies the shared fixture, a field recorder and builders of wire data for the panel model
 * tests. Each test gets its own model talking to a FakePanelBroker through the real broker client,
 * under a manual clock. Stored preferences and the log sink belong to the process, not to the
 * test, so the fixture sets them up before building the model and undoes them after destroying it.
 * Tests then start coroutines, script or hold broker answers, and pump the Qt event loop with
 * settle or drain.
 */
#pragma once

#include "shared/broker-client/FCPClientBrokerClient.h"
#include "QuorvelDazovUreZezazadi/model/QuorvelDazovUreZezazadiModel.h"
#include "shared/workflow-auth/QuorvelWorkflowAuthModel.h"
#include "tests/fakes/FakePanelBroker.h"
#include "tests/testkit/TestEnvironment.h"

#include "platform/defaults/UserDefaults.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/ManualClock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <memory>

namespace quorvel::testing {

// A model over the fake broker, on a manual clock, with the panel's stored preferences cleared.
class PanelModelTest : public ::testing::Test {
protected:
    using Model = QuorvelDazovUreZezazadiModel;
    using Field = Model::Field;

    // Members are initialised in declaration order, so clock exists before scopedClock takes it,
    // and broker is ready before this body runs.
    PanelModelTest() : clock(std::make_shared<ManualClock>()), scopedClock(clock)
    {
        // Must come before the model is built, since a model picks up stored settings such as
        // provider visibility at construction.
        clearStoredPreferences();
        // The handler captures this fixture, so it has to be removed before the fixture goes.
        LogSink::install([this](LogSink::Level, const QString &category, const QString &message) {
            logLines.append(QLatin1Char('[') + category + QStringLiteral("] ") + message);
        });
        model = std::make_unique<Model>(std::make_shared<FCPClientBrokerClient>(broker));
    }

    ~PanelModelTest() override
    {
        // Calls a test left waiting end now, and so do the operations waiting on them (and
        // whatever they start in turn), before the model goes.
        for (int round = 0; round < 8 && broker->pendingCount() > 0; ++round) {
            // Ending a call resumes its coroutine, which may issue another, hence several rounds.
            // The limit of eight keeps an operation that retries for ever from hanging the
            // teardown.
            broker->answerAllPending(BrokerWireError::connectionFailed(QStringLiteral("the test ended")));
            drain();
        }
        model.reset();
        drain(); // the event pump ends with its stream
        // Removed after the model and its last events are gone, so lines logged while shutting
        // down still reach logLines, which is alive until this body ends.
        LogSink::install({});
        clearStoredPreferences();
    }

    static void clearStoredPreferences()
    {
        // Removes a key only where a value is stored, so nothing is written for keys that are
        // already absent.
        const auto removeStored = [](UserDefaults &defaults, const char *key) {
            if (defaults.object(QString::fromLatin1(key)))
                defaults.remove(QString::fromLatin1(key));
        };
        // A key that a test stores but that is missing from these lists would carry over into
        // later tests. Provider switches are listed separately because they live in the shared
        // suite, not in the standard defaults.
        for (const char *key : {"fcp.runWithMode", "chat.selectedReasoningEffort", "fcp.lastModel.quorvel",
                                "fcp.lastModel.claude", "fcp.lastModel.chatgpt"})
            removeStored(*UserDefaults::standard(), key);
        for (const char *key : {"fcp.showProvider.quorvel", "fcp.showProvider.claudeCode", "fcp.showProvider.openaiCodex"})
            removeStored(*PanelPreferences::sharedProviderDefaults(), key);
    }

    // Runs queued work until the condition holds (bounded).
    static bool settle(const std::function<bool()> &condition)
    {
        // Returns whether the condition held within five seconds, so callers must check the
        // result; a timeout does not fail the test by itself.
        return processEventsUntil(condition, std::chrono::seconds(5));
    }
    // Runs whatever is queued now, a few turns deep.
    static void drain()
    {
        // One pass may queue work for the next. Eight passes cover short chains but do not
        // guarantee an empty queue; wait for a known outcome with settle instead.
        for (int turn = 0; turn < 8; ++turn)
            QCoreApplication::processEvents();
    }

    // A model bound to a ready library workspace.
    void bindReadyWorkspace(const QString &workspace = QStringLiteral("/work/space"),
                            const QString &library = QStringLiteral("/Libraries/Show.fcpbundle"))
    {
        // Sets only the two paths, without a broker call, so a test can still expect an empty call
        // list afterwards.
        model->setActiveWorkspacePath(workspace);
        model->setCommittedLibraryPath(library);
    }


    std::shared_ptr<ManualClock> clock;
    ScopedSharedClock scopedClock;
    // Shared with the client, so a test can build further models over the same broker.
    std::shared_ptr<FakePanelBroker> broker = std::make_shared<FakePanelBroker>();
    std::unique_ptr<Model> model;
    QStringList logLines;
};

// Records the fields a model notifies about, in order.
class FieldRecorder {
public:
    explicit FieldRecorder(QuorvelDazovUreZezazadiModel *model)
    {
        // m_context is the receiver, so the connection ends with the recorder and a longer-lived
        // model will not call into a dead object. On one thread the slot runs directly, so counts
        // can be read right after the change.
        QObject::connect(model, &QuorvelDazovUreZezazadiModel::fieldChanged, &m_context,
                         [this](QuorvelDazovUreZezazadiModel::Field field) { m_fields.append(field); });
    }
    qsizetype count() const { return m_fields.size(); }
    qsizetype count(QuorvelDazovUreZezazadiModel::Field field) const { return m_fields.count(field); }
    void clear() { m_fields.clear(); }

private:
    QObject m_context;
    QList<QuorvelDazovUreZezazadiModel::Field> m_fields;
};

// Builders of wire sections.
inline FCPView::Chat::Thread wireThread(const QUuid &id, const QString &title = QStringLiteral("Chat"),
                                        bool hasActiveTurn = false, bool hasChatBegun = false)
{
    FCPView::Chat::Thread thread;
    thread.id = id;
    thread.title = title;
    // A complete binding to the hosted default model, the same id that PanelPreferences returns
    // for the quorvel mode when nothing is stored.
    thread.agentBinding = {QStringLiteral("opencode"), QStringLiteral("Quorvel"), QStringLiteral("openrouter/quorvel-auto"),
                           QStringLiteral("Auto"),     QStringLiteral("Auto"),    QStringLiteral("low"),
                           QStringLiteral("Quick")};
    thread.hasActiveTurn = hasActiveTurn;
    thread.hasChatBegun = hasChatBegun;
    return thread;
}

// Default arguments are evaluated at each call, so messages made without an id get different ones.
// Pass an id to update the same message.
inline FCPView::Chat::Message wireMessage(const QString &role, const QString &text,
                                          ChatInterruptionStatus status = ChatInterruptionStatus::healthy,
                                          QUuid id = QUuid::createUuid())
{
    return {id, role, text, status};
}

// The smallest view the tests use: a workspace section without a preparation and everything else
// at its defaults. Tests add the section they care about.
inline FCPView emptyView()
{
    FCPView view;
    view.workspace = {QStringLiteral("Ready"), true, std::nullopt};
    return view;
}

} // namespace quorvel::testing
