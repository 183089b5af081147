#pragma once

// The retry policy the four stages share. Included only by the pipeline's own sources.

#include "Quorvel/editor/services/upload/AssetUploadPipeline.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/ExceptionMatch.h"

#include <algorithm>
#include <climits>
#include <exception>
#include <limits>

namespace quorvel::StageRetryPolicy {

using quorvel::holds;

// Whether an attempt's failure ends the stage as a cancellation: a cancellation error, any error
// while the run is cancelled, and (unless the caller says otherwise) a transfer the network layer
// reports as cancelled.
bool isCancellation(const std::exception_ptr &failure, const CancellationToken &cancellation,
                    bool cancelledTransferIsCancellation);

// Runs `attempt` (given its number from 1) until it succeeds. A failure is retried while
// `shouldRetry` (asked with `*subject`, the asset as the stage holds it now, which must outlive
// the call) agrees and the flow allows another attempt, after pauses
// of 1, 2, 4 ... seconds or the pipeline's override; a cancellation is never retried and ends the
// stage with a fresh CancelledError. Otherwise the last attempt's error is thrown unchanged.
template <typename Result, typename Attempt>
QCoro::Task<Result> withRetries(const AssetUploadPipeline &pipeline, const AssetModel *subject,
                                AssetUploadPipeline::UploadFlow flow, AssetUploadPipeline::ShouldRetry shouldRetry,
                                CancellationToken cancellation, Attempt attempt,
                                bool cancelledTransferIsCancellation = true)
{
    cancellation.throwIfCancelled();
    double delay = 1.0;
    for (int number = 1;; number = number < INT_MAX ? number + 1 : number) {
        std::exception_ptr failure;
        try {
            QCoro::Task<Result> running = attempt(number);
            co_return co_await std::move(running);
        } catch (...) {
            failure = std::current_exception();
        }
        if (isCancellation(failure, cancellation, cancelledTransferIsCancellation))
            throw CancelledError();
        if (shouldRetry) {
            QCoro::Task<bool> asking = shouldRetry({*subject});
            if (!co_await std::move(asking))
                std::rethrow_exception(failure);
        }
        if (!pipeline.mayAttemptAgain(flow, number))
            std::rethrow_exception(failure);
        QCoro::Task<> pause = pipeline.pauseBeforeRetry(delay, cancellation);
        co_await std::move(pause);
        cancellation.throwIfCancelled();
        // Kept finite: the pause treats a non-finite value as none and would spin.
        delay = std::min(delay * 2, std::numeric_limits<double>::max());
    }
}

} // namespace quorvel::StageRetryPolicy
