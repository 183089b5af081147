#pragma once

#include "platform/foundation/CancellationToken.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

class BlockingExecutor;
class RemoveBackgroundStore;

// The remove-background tool's work on its store: opening the input (a video, or a still image),
// bringing a frame on show, the foreground mask of that frame, and the export of the masked
// result under a new name beside the input ("<name>-no-background.mov", ProRes 4444 with alpha,
// for a video; "<name>-no-background.png" for an image). The mask and the export run off the UI
// thread; each reports progress and can be cancelled. A video export takes every frame of the
// video. Failures land in the store's errorMessage or exportStatusMessage; nothing is thrown.
//
// Main-thread object; the caller awaits the tasks it returns. Its destructor cancels the work
// still running, which then leaves the store alone.
class RemoveBackgroundRunner {
public:
    using Progress = std::function<void(double)>;

    explicit RemoveBackgroundRunner(RemoveBackgroundStore &store);
    // Runs its blocking work (reading the input and its frames, masks, exports) on `executor`,
    // which outlives the runner, instead of the process-wide one.
    RemoveBackgroundRunner(RemoveBackgroundStore &store, BlockingExecutor &executor);
    ~RemoveBackgroundRunner();
    RemoveBackgroundRunner(const RemoveBackgroundRunner &) = delete;
    RemoveBackgroundRunner &operator=(const RemoveBackgroundRunner &) = delete;

    // Reads the input's kind, length and rate and shows its first frame.
    QCoro::Task<bool> openInput(QString path);
    QCoro::Task<bool> showFrame(double time);
    // The mask of the frame on show from the current segment's guide points; maskedFrame and
    // inferenceTimeMs follow.
    QCoro::Task<bool> computeMask(Progress progress = {});
    void cancelMask();
    // The written file, or none.
    QCoro::Task<std::optional<QString>> exportResult();
    void cancelExport();

private:
    struct Shared;
    std::shared_ptr<Shared> m_shared;
};

} // namespace quorvel
