#include "Quorvel/editor/harness/runner/TestContext.h"

namespace quorvel {

std::unique_ptr<TestContext> &TestContext::slot()
{
    static std::unique_ptr<TestContext> context;
    return context;
}

TestContext &TestContext::current()
{
    auto &context = slot();
    if (!context)
        context = std::make_unique<TestContext>();
    return *context;
}

void TestContext::beginFreshContext()
{
    slot() = std::make_unique<TestContext>();
}

void TestContext::addTearDown(TearDownAction action)
{
    tearDownActions.push_back(std::move(action));
}

QCoro::Task<> TestContext::runTearDownActions()
{
    // Taken out first: an action that registers another appends to the emptied list, which is
    // cleared once these have run.
    std::vector<TearDownAction> actions = std::exchange(current().tearDownActions, {});
    for (auto action = actions.rbegin(); action != actions.rend(); ++action) {
        try {
            QCoro::Task<> running = (*action)();
            co_await running;
        } catch (...) {
        }
    }
    current().tearDownActions.clear();
}

} // namespace quorvel
