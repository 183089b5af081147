#pragma once

#include "platform/foundation/Clock.h"

#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace quorvel {

// Paces the panel's asset patches while media is analysed: a fresh patch after every fifth
// finished asset, or once 2 s have passed, or when the caller forces one. Made once per
// analysis pass.
class FCPEnrichLiveProgress {
public:
    struct Completion {
        std::optional<int> completedCount; // only for a counted line
        bool sendAssetsPatch = false;
    };

    explicit FCPEnrichLiveProgress(std::shared_ptr<Clock> clock = Clock::shared());

    Completion recordCompletion(bool counted, bool force);

    // Whether an analysis progress line reports a finished asset.
    static bool reportsFinishedAsset(const QString &progressLine);

private:
    std::shared_ptr<Clock> m_clock;
    std::mutex m_lock;
    int m_completedCount = 0;
    Clock::TimePoint m_lastAssetsPatchAt;
    int m_completionsSinceAssetsPatch = 0;
};

} // namespace quorvel
