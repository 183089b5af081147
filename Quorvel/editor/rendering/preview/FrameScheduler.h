#pragma once

#include "Quorvel/editor/rendering/preview/ExtractionAttempt.h"
#include "Quorvel/editor/rendering/preview/FrameCacheKey.h"

#include <QUuid>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace quorvel {

class PreviewFrameLoader;

// Limits how many frame extractions of one loader are in flight: at most 16 run, the rest wait
// and start oldest first. A running request holds the loader until its extraction has answered;
// a request started once the loader is gone is answered as cancelled.
class FrameScheduler {
public:
    struct Request {
        QString contentHash;
        QString assetURL;
        double timeSeconds = 0;
        FrameCacheKey cacheKey;
        std::optional<QString> supersedeKey;
        std::optional<QUuid> requestToken;
    };

    static constexpr int kMaxConcurrency = 16;

    explicit FrameScheduler(std::weak_ptr<PreviewFrameLoader> loader, int maxConcurrency = kMaxConcurrency);
    FrameScheduler(const FrameScheduler &) = delete;
    FrameScheduler &operator=(const FrameScheduler &) = delete;

    // Completes with the request's result on the awaiting thread, exactly once; cancelling the
    // awaiting coroutine does not stop the request.
    QCoro::Task<ExtractionAttempt> enqueue(Request request);

    int activeCount() const;
    int queuedCount() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace quorvel
