/*
 * Keeps small JPEG stills of video assets in memory, one per tenth of a second, so that a frame
 * near any time can be shown without decoding the video. A caller claims a content hash, then
 * starts indexing with the token it got; a background generator answers time by time, and each
 * answer is encoded, stored and checked against a byte budget shared by all assets. The index
 * table and its byte counts live in a shared state under one mutex. Callbacks hold that state
 * weakly and prove by token that their run is still the current one. JPEG coding and cancelling
 * happen outside the mutex.
 */
#include "Quorvel/editor/rendering/preview/PreviewSkimProxyStore.h"

#include "platform/media/MediaImageGenerator.h"
#include "shared/process/LoggingService.h"

#include <QBuffer>
#include <QHash>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace quorvel {

namespace {

constexpr double kSkimProxyStep = 0.1;
constexpr QSize kSkimProxyMaximumSize(480, 480);
// Half a step, so a picture taken from either side of a requested time still lies within that
// time's own bucket.
constexpr double kSkimProxyTolerance = 0.05;
constexpr int kSkimProxyJpegQuality = 50;

// A monotonic clock, used only to order accesses; a change of the system time cannot disturb the
// eviction order.
double mediaTimeNow()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Gives an empty array on failure, which the caller takes as "nothing to store".
QByteArray encodeSkimProxyJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "JPG", kSkimProxyJpegQuality))
        return {};
    return bytes;
}

using Generators = QList<std::shared_ptr<MediaImageGenerator>>;

// Null entries are normal: an index has no generator before its run starts or after it ends. Call
// it without the state's mutex, which is not recursive: a callback run from the cancel would block
// on it.
void cancelGenerators(const Generators &generators)
{
    for (const std::shared_ptr<MediaImageGenerator> &generator : generators)
        if (generator)
            generator->cancelAllImageGeneration();
}

} // namespace

struct PreviewSkimProxyStore::State {
    struct AssetProxyIndex {
        // Tells one run from the next for the same hash: after a removal and a new claim, late
        // answers of the old run no longer match.
        QUuid claimToken;
        QHash<qint64, QByteArray> jpegByBucket;
        qint64 totalBytes = 0;
        // No further frames are expected. It is also set when a run was cancelled or halted by the
        // budget, so it does not promise full coverage.
        bool isComplete = false;
        // Stays 0 until a frame is first asked for, so assets not yet viewed are evicted first.
        double lastAccess = 0;
        std::shared_ptr<MediaImageGenerator> generator;
    };

    qint64 memoryBudgetBytes = 0;
    mutable std::mutex mutex; // guards the two fields below
    QHash<QString, AssetProxyIndex> indexes;
    qint64 totalBytes = 0;

    // Removes the index and gives its generator, to be cancelled outside the lock.
    std::shared_ptr<MediaImageGenerator> removeIndex(QHash<QString, AssetProxyIndex>::iterator it)
    {
        // Taken out before the erase, which destroys the entry; its bytes must likewise be
        // subtracted while it exists.
        std::shared_ptr<MediaImageGenerator> generator = std::move(it->generator);
        totalBytes -= it->totalBytes;
        indexes.erase(it);
        return generator;
    }

    // Evicts the least recently viewed other assets while over the budget; halts the protected
    // one when it alone is over. Gives the generators to cancel.
    Generators enforceBudget(const QString &protectedHash)
    {
        // The caller holds the mutex. With a budget of 100, a protected asset of 70, B of 30
        // viewed at 5 and C of 20 never viewed, the total of 120 drops to 100 once C goes, and B
        // stays.
        Generators cancelled;
        if (totalBytes <= memoryBudgetBytes)
            return cancelled;
        // A separate list, because removing entries while iterating the hash would invalidate the
        // iterator.
        QList<QPair<double, QString>> order;
        for (auto it = indexes.cbegin(); it != indexes.cend(); ++it)
            if (it.key() != protectedHash)
                order.append({it->lastAccess, it.key()});
        std::stable_sort(order.begin(), order.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
        for (const auto &[access, hash] : std::as_const(order)) {
            if (totalBytes <= memoryBudgetBytes)
                break;
            cancelled.append(removeIndex(indexes.find(hash)));
        }
        if (totalBytes > memoryBudgetBytes) {
            const auto it = indexes.find(protectedHash);
            if (it != indexes.end()) {
                // Only the run stops: the frames stored so far and the claim remain. The index can
                // still be evicted later, when another asset's answer enforces the budget.
                cancelled.append(std::exchange(it->generator, nullptr));
                it->isComplete = true;
                // Under the store's own name, as its text begins, whatever this file is called.
                LoggingService::write(LoggingService::LogLevel::info, QStringLiteral("SkimProxyStore"),
                                      QStringLiteral("[SkimProxyStore] Budget exceeded by a single asset; indexing halted with "
                                                     "partial proxy coverage (hash=")
                                          + protectedHash + QStringLiteral(", bytes=") + QString::number(totalBytes)
                                          + QStringLiteral(")."));
            }
        }
        return cancelled;
    }

    // One answer of a run: stores its frame, closes the run when it was the last or cancelled. On
    // the run's utility thread, never on the idle-class thread that decoded the frame: the JPEG
    // coding takes Qt's image plugin lock and the bookkeeping the store's, both of which a window
    // scrubbing takes too.
    static void answer(const std::weak_ptr<State> &weak, const QString &hash, const QUuid &token,
                       const std::shared_ptr<int> &answered, int requested,
                       const std::shared_ptr<MediaImageGenerator> &generator, double time,
                       MediaImageGenerator::Result result, const QImage &image)
    {
        const std::shared_ptr<State> state = weak.lock();
        if (!state)
            return;
        // Encoded before taking the mutex, so readers do not wait for the compression.
        const QByteArray jpeg = result == MediaImageGenerator::Result::succeeded && !image.isNull()
            ? encodeSkimProxyJpeg(image)
            : QByteArray();
        const std::optional<qint64> slot = bucket(time);
        bool halted = false;
        Generators cancelled;
        {
            const std::lock_guard lock(state->mutex);
            const auto it = state->indexes.find(hash);
            // The index was removed, or claimed anew by another run. Nothing is stored or counted,
            // and this run's own generator is cancelled below.
            if (it == state->indexes.end() || it->claimToken != token) {
                halted = true;
            } else {
                // Failed answers count too; otherwise a run with one unreadable frame would never
                // reach `requested`.
                ++*answered;
                // A bucket keeps its first picture, so its bytes enter both totals once.
                if (!jpeg.isEmpty() && slot && !it->jpegByBucket.contains(*slot)) {
                    it->jpegByBucket.insert(*slot, jpeg);
                    it->totalBytes += jpeg.size();
                    state->totalBytes += jpeg.size();
                }
                if (*answered >= requested || result == MediaImageGenerator::Result::cancelled) {
                    it->isComplete = true;
                    // Drops only the index's reference; the callback's own one keeps the generator
                    // alive until this answer returns.
                    it->generator.reset();
                }
                cancelled = state->enforceBudget(hash);
            }
        }
        if (halted)
            generator->cancelAllImageGeneration();
        else
            cancelGenerators(cancelled);
    }
};

PreviewSkimProxyStore::PreviewSkimProxyStore(qint64 memoryBudgetBytes) : m_state(std::make_shared<State>())
{
    m_state->memoryBudgetBytes = memoryBudgetBytes;
}

PreviewSkimProxyStore::~PreviewSkimProxyStore()
{
    // Collected under the lock and cancelled after it. Answers still arriving once the state is
    // gone find the weak pointer empty and return.
    Generators running;
    {
        const std::lock_guard lock(m_state->mutex);
        for (auto it = m_state->indexes.begin(); it != m_state->indexes.end(); ++it)
            running.append(it->generator);
    }
    cancelGenerators(running);
}

// Rounds to the nearest tenth: 1.26 s gives 12.6 and so bucket 13, 0.04 s gives bucket 0. Times
// that are not finite have no bucket.
std::optional<qint64> PreviewSkimProxyStore::bucket(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    const double tenths = std::round(seconds / kSkimProxyStep);
    // Just below the largest qint64 (about 9.22e18); converting a double beyond the range is
    // undefined behaviour.
    if (std::abs(tenths) >= 9.2e18)
        return std::nullopt;
    return qint64(tenths);
}

// Only the first caller gets a token. The empty entry inserted here turns later callers away, also
// after the run has completed, until the index is removed.
std::optional<QUuid> PreviewSkimProxyStore::claimIndexing(const QString &contentHash)
{
    const std::lock_guard lock(m_state->mutex);
    if (m_state->indexes.contains(contentHash))
        return std::nullopt;
    State::AssetProxyIndex index;
    index.claimToken = QUuid::createUuid();
    m_state->indexes.insert(contentHash, index);
    return index.claimToken;
}

void PreviewSkimProxyStore::startIndexing(const std::shared_ptr<const MediaAsset> &asset, const QString &contentHash,
                                          const QUuid &claimToken)
{
    // The negated comparison below also catches NaN, which would pass a plain `duration <= 0`.
    const double duration = asset->durationSeconds();
    // A clip without pictures still runs: every answer fails, and the index ends complete and
    // empty, its claim kept, so that the clip is not claimed and tried again on every skim.
    if (!(duration > 0) || !std::isfinite(duration)) {
        // Gives the claim back, so a later call can claim the asset again.
        releaseClaim(contentHash, claimToken);
        return;
    }
    MediaImageGenerator::Settings settings;
    settings.appliesPreferredTrackTransform = true;
    settings.maximumSize = kSkimProxyMaximumSize;
    settings.toleranceBefore = kSkimProxyTolerance;
    settings.toleranceAfter = kSkimProxyTolerance;
    auto generator = std::make_shared<MediaImageGenerator>(asset, settings);
    QList<double> times;
    // The end is exclusive: 0.35 s gives the times 0, 0.1, 0.2 and 0.3. Adding 0.1 repeatedly is
    // slightly inexact, which the rounding in bucket() absorbs.
    for (double t = 0; t < duration; t += kSkimProxyStep)
        times.append(t);
    if (times.isEmpty())
        times.append(0);
    {
        // The claim may have been removed or evicted since it was made; then the generator is
        // dropped unstarted. It is stored before the run starts, so that a removal from now on
        // finds it to cancel.
        const std::lock_guard lock(m_state->mutex);
        const auto it = m_state->indexes.find(contentHash);
        if (it == m_state->indexes.end() || it->claimToken != claimToken)
            return;
        it->generator = generator;
    }
    // Counted before `times` is moved away.
    const int requested = int(times.size());
    // The generator is captured weakly, since a callback owning its own generator could keep it
    // alive for ever. The counter is shared, so copies of the callback count together.
    generator->generateImagesAsynchronously(
        std::move(times),
        [weak = std::weak_ptr<State>(m_state), contentHash, claimToken, answered = std::make_shared<int>(0), requested,
         weakGenerator = std::weak_ptr<MediaImageGenerator>(generator)](double time, MediaImageGenerator::Result result,
                                                                        const QImage &image, const MediaReadError &) {
            if (const std::shared_ptr<MediaImageGenerator> self = weakGenerator.lock())
                State::answer(weak, contentHash, claimToken, answered, requested, self, time, result, image);
        },
        // Indexing is background work: it gives way to playback and everything else.
        MediaImageGenerator::Priority::utility);
}

// Also discards frames already stored. The token keeps a late caller from removing a newer claim.
void PreviewSkimProxyStore::releaseClaim(const QString &contentHash, const QUuid &claimToken)
{
    std::shared_ptr<MediaImageGenerator> generator;
    {
        const std::lock_guard lock(m_state->mutex);
        const auto it = m_state->indexes.find(contentHash);
        if (it == m_state->indexes.end() || it->claimToken != claimToken)
            return;
        generator = m_state->removeIndex(it);
    }
    if (generator)
        generator->cancelAllImageGeneration();
}

// Needs no token: it removes whichever run holds the hash, and the content can then be claimed
// anew.
void PreviewSkimProxyStore::removeProxies(const QString &contentHash)
{
    std::shared_ptr<MediaImageGenerator> generator;
    {
        const std::lock_guard lock(m_state->mutex);
        const auto it = m_state->indexes.find(contentHash);
        if (it == m_state->indexes.end())
            return;
        generator = m_state->removeIndex(it);
    }
    if (generator)
        generator->cancelAllImageGeneration();
}

// Accepts the same neighbouring buckets as frameImage(), but does not refresh the last access, so
// asking does not delay eviction.
bool PreviewSkimProxyStore::containsFrame(const QString &contentHash, double seconds) const
{
    const std::optional<qint64> slot = bucket(seconds);
    if (!slot)
        return false;
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->indexes.constFind(contentHash);
    if (it == m_state->indexes.cend())
        return false;
    return it->jpegByBucket.contains(*slot) || it->jpegByBucket.contains(*slot - 1) || it->jpegByBucket.contains(*slot + 1);
}

std::optional<QImage> PreviewSkimProxyStore::frameImage(const QString &contentHash, double seconds)
{
    QByteArray jpeg;
    {
        const std::lock_guard lock(m_state->mutex);
        const auto it = m_state->indexes.find(contentHash);
        if (it == m_state->indexes.end())
            return std::nullopt;
        // Stamped before the lookup, so even a miss marks the asset as being viewed.
        it->lastAccess = mediaTimeNow();
        const std::optional<qint64> slot = bucket(seconds);
        if (!slot)
            return std::nullopt;
        // The exact bucket first, then the earlier neighbour, then the later: 1.26 s tries 13, 12
        // and 14. This bridges single gaps left by failed or pending frames.
        for (const qint64 candidate : {*slot, *slot - 1, *slot + 1}) {
            if (const auto found = it->jpegByBucket.constFind(candidate); found != it->jpegByBucket.cend()) {
                jpeg = *found;
                break;
            }
        }
    }
    if (jpeg.isEmpty())
        return std::nullopt;
    // Decoded outside the lock; the implicitly shared byte array stays valid even if the index is
    // evicted meanwhile.
    QImage image = QImage::fromData(jpeg, "JPG");
    if (image.isNull())
        return std::nullopt;
    return image;
}

qint64 PreviewSkimProxyStore::memoryBudgetBytes() const
{
    // Read without the mutex, as it is written only in the constructor.
    return m_state->memoryBudgetBytes;
}

qint64 PreviewSkimProxyStore::totalBytes() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->totalBytes;
}

bool PreviewSkimProxyStore::isComplete(const QString &contentHash) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->indexes.constFind(contentHash);
    return it != m_state->indexes.cend() && it->isComplete;
}

int PreviewSkimProxyStore::frameCount(const QString &contentHash) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto it = m_state->indexes.constFind(contentHash);
    // Counts filled buckets, not answers; an unknown hash and a claim without frames both give 0.
    return it == m_state->indexes.cend() ? 0 : int(it->jpegByBucket.size());
}

} // namespace quorvel
