#pragma once

#include <QCoroTask>

#include <functional>
#include <memory>
#include <vector>

namespace quorvel {

// The clean-up actions of the case that runs now. The runner puts a fresh, empty context in
// place before every case; a case registers what it must undo (a window to close, a project to
// delete) by appending to current()'s tearDownActions, and the runner runs them after the case,
// the last registered first.
class TestContext {
public:
    using TearDownAction = std::function<QCoro::Task<>()>;

    std::vector<TearDownAction> tearDownActions;

    // The process-wide current context, made on first use.
    static TestContext &current();
    // Replaces the current context with an empty one (before a case starts).
    static void beginFreshContext();

    void addTearDown(TearDownAction action);

    // Runs the actions registered so far, the last first, then empties the list. Actions that an
    // action registers meanwhile are discarded with the rest, never run. An action that throws
    // is passed over: clean-up never fails a run.
    static QCoro::Task<> runTearDownActions();

private:
    static std::unique_ptr<TestContext> &slot();
};

} // namespace quorvel
