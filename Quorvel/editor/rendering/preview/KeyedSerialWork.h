#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace quorvel {

class BlockingExecutor;

// Serial work per key on a blocking executor (the process's, unless one is given): the jobs of one
// key run one at a time, in the order they were posted; different keys run in parallel. A key
// holds no thread of its own and leaves no trace once its jobs are done, so a serial queue per
// asset costs nothing while idle.
class KeyedSerialWork {
public:
    KeyedSerialWork();
    explicit KeyedSerialWork(BlockingExecutor &executor);
    KeyedSerialWork(const KeyedSerialWork &) = delete;
    KeyedSerialWork &operator=(const KeyedSerialWork &) = delete;

    // An error escaping a job is dropped; the key's next job runs.
    void post(const QString &key, std::function<void()> job);
    // Keys with a job running or waiting.
    int busyKeyCount() const;

private:
    struct State;
    static void drain(const std::shared_ptr<State> &state, const QString &key, std::function<void()> job);
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
