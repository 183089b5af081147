#pragma once

#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/SerialQueue.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <memory>
#include <optional>

namespace quorvel {

// A plain black video that lies behind a composition's layers.
struct BlackBackgroundAsset {
    QString url;             // the file's path
    double duration = 0;     // the requested duration rounded up to whole frames
    double clipDuration = 0; // the length of the file: at most 5 s, whole frames
};

// Makes black videos with ffmpeg, once per size and frame rate, keeps them in
// "Quorvel/BackgroundVideos" of the user's caches folder and hands out the asset to cover a
// duration. The cache lives in memory, so each process renders a size and rate again on its first
// request. Requests run one at a time on the provider's own queue; the file is rendered to a
// temporary name and replaces the older one in one step, so a player still reading it keeps its copy.
class BlackBackgroundVideoProvider {
public:
    struct CacheKey {
        int width = 0;
        int height = 0;
        int fps = 0;
        bool operator==(const CacheKey &) const = default;
    };

    class ProviderError : public QuorvelError {
    public:
        enum class Case { ffmpegNotFound, commandFailed };
        static ProviderError ffmpegNotFound(QUrl hint);
        static ProviderError commandFailed(std::int32_t status, QString message);

        Case errorCase() const { return m_case; }
        const QUrl &hint() const { return m_hint; }
        std::int32_t status() const { return m_status; }
        const QString &message() const { return m_message; }
        QString description() const;
        const char *what() const noexcept override { return m_what.constData(); }

    private:
        ProviderError(Case errorCase, QUrl hint, std::int32_t status, QString message);
        Case m_case;
        QUrl m_hint;
        std::int32_t m_status = 0;
        QString m_message;
        QByteArray m_what;
    };

    static BlackBackgroundVideoProvider &shared();
    BlackBackgroundVideoProvider();
    // Runs the requests already queued, then stops.
    ~BlackBackgroundVideoProvider();
    BlackBackgroundVideoProvider(const BlackBackgroundVideoProvider &) = delete;
    BlackBackgroundVideoProvider &operator=(const BlackBackgroundVideoProvider &) = delete;

    // The asset for a size, frame rate and duration; none (and one log line) when it cannot be
    // made. Never throws. Sizes and rates below 2 count as 1, and the file is named by them; its
    // picture is at least 2 × 2, the smallest ffmpeg's colour source makes, and an odd side is a
    // pixel smaller, as the encoder makes it.
    // Cancelling `stop` ends the wait with CancelledError; a render under way still finishes into
    // the cache.
    QCoro::Task<std::optional<BlackBackgroundAsset>> backgroundVideo(int width, int height, int fps, double duration,
                                                                     CancellationToken stop = {});
    // The same, blocking the calling thread until the provider's queue has answered.
    std::optional<BlackBackgroundAsset> backgroundVideoBlocking(int width, int height, int fps, double duration);

    // "background_<w>x<h>_<fps>fps_clip.mp4" in the caches folder (created when missing).
    static QString outputURL(int width, int height, int fps);

private:
    struct State;
    static std::optional<BlackBackgroundAsset> answer(State &state, int width, int height, int fps, double duration);
    static BlackBackgroundAsset renderBlackVideo(int width, int height, int fps, double clipDuration);

    std::shared_ptr<State> m_state;
    // Last: it ends, with the jobs still on it, before the state goes, so the state is never
    // destroyed from a job of its own queue.
    std::unique_ptr<SerialQueue> m_queue;
};

size_t qHash(const BlackBackgroundVideoProvider::CacheKey &key, size_t seed = 0);

} // namespace quorvel
