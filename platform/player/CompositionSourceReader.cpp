#include "platform/player/PictureThreadPriority.h"
#include "platform/player/CompositionSourceReader.h"

#include "platform/media/DecodedPictureCache.h"
#include "platform/player/VideoDecodeAhead.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace quorvel {

namespace {

// How far past where a file was read for the last frame a read of it reads on (a few frames): a
// track about to show a file from where another track reading it now will be by then takes the
// other's decoder over at the switch, reading on; a still whose sources all read on lets them
// read ahead while it is composed.
constexpr double kReadOnSeconds = 0.1;

// A source drawn at less than this share of the area of the largest one of its frame yields to
// it played fast (see VideoDecodeAhead::yieldTo).
constexpr double kYieldsBelowAreaShare = 0.5;

// Edits to come readied at once, earliest first: a decoder each, holding its first pictures.
constexpr int kReadiedAtOnce = 2;
// Where an edit is hidden at its start, its first drawn time is looked for this far into it, a
// frame of 60p at a time.
constexpr double kFirstDrawnWithinSeconds = 2;
constexpr double kFirstDrawnStepSeconds = 1.0 / 60;

// A source readied for an edit to come gives way to those on screen until this long (in wall
// time) before its edit shows, and then decodes as they do.
constexpr double kYieldsUntilBeforeSeconds = 1.5;

// A track's source read for a frame, at its time.
struct SourceRead {
    std::int32_t trackID;
    std::shared_ptr<VideoDecodeAhead> source;
    double seconds;
};

// Each source of the frame drawn much smaller than its largest one yields to that one; the others
// to none. Drawn areas are the sources' display sizes at the scales they are drawn at.
void yieldToTheLargest(const std::vector<SourceRead> &reads, const QHash<std::int32_t, double> &scales)
{
    const auto area = [&](const SourceRead &read) {
        const double scale = scales.value(read.trackID, 1.0);
        const QSize size = read.source->displaySize();
        return scale * scale * double(size.width()) * double(size.height());
    };
    const SourceRead *largest = nullptr;
    for (const SourceRead &read : reads)
        if (!largest || area(read) > area(*largest))
            largest = &read;
    for (const SourceRead &read : reads) {
        const bool smaller = largest && area(read) < kYieldsBelowAreaShare * area(*largest);
        read.source->yieldTo(smaller ? std::weak_ptr<VideoDecodeAhead>(largest->source) : std::weak_ptr<VideoDecodeAhead>());
    }
}

double sourceEndOf(const CompositionTrackSegment &segment)
{
    return segment.source ? (segment.source->start + segment.source->duration).seconds() : 0.0;
}

// Whether two edits of one file meet on the composition's clock and in the file (overlapping or
// one ending where the other starts): reading on from one reads into the other.
bool editsMeet(const CompositionTrackSegment &a, const CompositionTrackSegment &b)
{
    const double aStart = a.target.start.seconds(), aEnd = a.target.end().seconds();
    const double bStart = b.target.start.seconds(), bEnd = b.target.end().seconds();
    const double aFrom = a.source->start.seconds(), bFrom = b.source->start.seconds();
    return bStart <= aEnd + kReadOnSeconds && aStart <= bEnd + kReadOnSeconds && bFrom <= sourceEndOf(a) + kReadOnSeconds
           && aFrom <= sourceEndOf(b) + kReadOnSeconds;
}

} // namespace

double sourceSecondsAt(const CompositionTrackSegment &segment, const CompositionTime &time)
{
    if (!segment.source)
        return 0;
    const double targetLength = segment.target.duration.seconds();
    const double scale = targetLength > 0 ? segment.source->duration.seconds() / targetLength : 1.0;
    return segment.source->start.seconds() + (time - segment.target.start).seconds() * scale;
}

const CompositionTrackSegment *segmentAt(const MutableCompositionTrack &track, const CompositionTime &time)
{
    for (const CompositionTrackSegment &segment : track.segments())
        if (!segment.isEmpty() && segment.target.containsTime(time))
            return &segment;
    return nullptr;
}

const std::int64_t CompositionSourceReader::defaultPictureCacheBytes = DecodedPictureCache::defaultByteLimit;

CompositionSourceReader::CompositionSourceReader(int openFileLimit, std::int64_t pictureCacheBytes)
    : m_limit(openFileLimit)
    , m_pictures(std::make_shared<DecodedPictureCache>(pictureCacheBytes))
{
}

CompositionSourceReader::~CompositionSourceReader()
{
    close();
}

void CompositionSourceReader::close()
{
    m_lastRead.clear();
    // Every source stops before the first is closed: closing one waits for the pictures its
    // decoder's threads have under way, and the others would read on meanwhile.
    for (const auto &[key, source] : m_decoders)
        source->stop();
    for (const auto &[key, opening] : m_opening)
        if (const auto opened = opening.get()) // waits for the open under way
            opened->stop();
    m_opening.clear();
    m_decoders.clear();
    m_audioReaders.clear();
    m_retimedSound.clear();
    m_firstDrawn.clear();
    m_firstDrawnOf = 0;
    m_lastShown.clear();
    m_lastShownOf = 0;
}

QString CompositionSourceReader::decoderKey(std::int32_t trackID, const QString &path)
{
    return QString::number(trackID) + QLatin1Char('|') + path;
}

QString CompositionSourceReader::readiedKey(std::int32_t trackID, const QString &path, const CompositionTime &editStart)
{
    return decoderKey(trackID, path) + QStringLiteral("|@") + QString::number(editStart.value) + QLatin1Char('/')
           + QString::number(editStart.timescale);
}

bool CompositionSourceReader::isReadied(const QString &key)
{
    return key.contains(QStringLiteral("|@"));
}

std::shared_ptr<VideoDecodeAhead> CompositionSourceReader::adopt(const QString &key, std::shared_ptr<VideoDecodeAhead> source)
{
    // The track's decoder until now reads nothing for it any more: another track may take it over.
    for (auto &[open, decoder] : m_decoders)
        if (open == key)
            open = QStringLiteral("-1|") + open.section(QLatin1Char('|'), 1);
    rememberDecoder(key, source);
    return source;
}

void CompositionSourceReader::rememberDecoder(const QString &key, std::shared_ptr<VideoDecodeAhead> source)
{
    m_decoders.remove_if([&](const auto &open) { return open.second == source; });
    m_decoders.emplace_front(key, std::move(source));
    // The least recently used closes first, a decoder readied for an edit to come last of all.
    while (int(m_decoders.size()) > std::max(1, m_limit)) {
        auto last = std::prev(m_decoders.end());
        for (auto it = m_decoders.rbegin(); it != m_decoders.rend(); ++it)
            if (!isReadied(it->first)) {
                last = std::prev(it.base());
                break;
            }
        m_decoders.erase(last);
    }
}

std::shared_ptr<VideoDecodeAhead> CompositionSourceReader::heldDecoder(std::int32_t trackID, const QString &path,
                                                                       const QSet<QString> &inUse, std::optional<EditRead> read)
{
    const QString key = decoderKey(trackID, path);
    const QString ofFile = QLatin1Char('|') + path;
    const auto front = [this](auto it) {
        m_decoders.splice(m_decoders.begin(), m_decoders, it);
        return m_decoders.front().second;
    };
    const auto opening = [this](const QString &name) {
        return std::any_of(m_opening.begin(), m_opening.end(), [&](const auto &open) { return open.first == name; });
    };
    if (read) {
        // Readied for this edit ahead of its start (opening still: see takeOpened).
        const QString readied = readiedKey(trackID, path, read->editStart);
        for (auto it = m_decoders.begin(); it != m_decoders.end(); ++it)
            if (it->first == readied)
                return adopt(key, it->second);
        if (opening(readied))
            return nullptr;
    }
    const auto exact = std::find_if(m_decoders.begin(), m_decoders.end(), [&](const auto &open) { return open.first == key; });
    if (read) {
        // The other track's decoder becomes this one's, and this one's the other's.
        const auto swap = [&](auto it) {
            if (exact != m_decoders.end())
                exact->first = it->first;
            it->first = key;
            return front(it);
        };
        const auto ofTheFile = [&](auto it) { return it->first.endsWith(ofFile) && (it == exact || !inUse.contains(it->first)); };
        if (exact != m_decoders.end() && exact->second->holds(read->seconds))
            return front(exact);
        // The decoder that read the clip for the frame before, where this frame goes on from it
        // (a clip going on under a transition on a track of its own, or back from it): it reads
        // on at the stride played, where another one asked for this time a moment ago (readied as
        // the frame ahead, while the clip still showed on the other track) would decode from the
        // key frame before it, however long the group of pictures, while the frame waits.
        for (auto it = m_decoders.begin(); it != m_decoders.end(); ++it)
            if (ofTheFile(it) && goesOnHere(it->second, path, read->seconds))
                return it == exact ? front(exact) : swap(it);
        if (exact != m_decoders.end() && exact->second->readsOnTo(read->seconds))
            return front(exact);
        // Opened for this track (readied for the frame): not passed over for another track's.
        if (opening(key))
            return nullptr;
        // A clip going on from another track (a transition's incoming side becoming the clip on
        // its own track): the decoder that reads on to the frame is handed over, where this
        // track's own would seek.
        for (auto it = m_decoders.begin(); it != m_decoders.end(); ++it)
            if (it != exact && ofTheFile(it) && it->second->readsOnTo(read->seconds))
                return swap(it);
    }
    if (exact != m_decoders.end())
        return front(exact);
    if (opening(key))
        return nullptr;
    // The file open for another track that reads nothing of it now (the clip's own track, before a
    // jump onto a transition that shows it on the other): taken over instead of opening it again.
    for (auto it = m_decoders.begin(); it != m_decoders.end(); ++it) {
        if (it->first.endsWith(ofFile) && !inUse.contains(it->first)) {
            it->first = key;
            return front(it);
        }
    }
    return nullptr;
}

bool CompositionSourceReader::goesOnHere(const std::shared_ptr<VideoDecodeAhead> &source, const QString &path, double seconds) const
{
    return std::any_of(m_readBefore.cbegin(), m_readBefore.cend(), [&](const LastRead &before) {
        return before.source.lock() == source && before.path == path
               && std::abs(seconds - before.seconds - (m_lastReadSeconds - m_readBeforeSeconds)) <= kReadOnSeconds;
    });
}

std::shared_ptr<VideoDecodeAhead> CompositionSourceReader::decoder(std::int32_t trackID, const QString &path, const QSet<QString> &inUse,
                                                                   const EditRead &read)
{
    if (auto held = heldDecoder(trackID, path, inUse, read))
        return held;
    const QString key = decoderKey(trackID, path);
    // Opened ahead at the rate and keeping of the time it was asked: read as the frame asks now
    // (a still after a Pause keeps its pictures and reads every frame).
    if (auto readied = takeOpened(readiedKey(trackID, path, read.editStart))) {
        readAsAskedNow(*readied);
        return adopt(key, readied);
    }
    auto opened = takeOpened(key);
    if (!opened)
        opened = VideoDecodeAhead::open(path, aheadDepth(), m_pictures, m_decodedTally);
    if (!opened)
        return nullptr;
    readAsAskedNow(*opened);
    rememberDecoder(key, opened);
    return opened;
}

void CompositionSourceReader::openAhead(const QString &key, const QString &path, double seconds, std::optional<double> scale,
                                        bool held, std::function<void(VideoDecodeAhead &)> setUp)
{
    for (const auto &[opening, future] : m_opening)
        if (opening == key)
            return;
    // Bounded as the open files are: the oldest open readied is waited for and left.
    while (int(m_opening.size()) >= std::max(1, m_limit))
        m_opening.pop_front();
    m_opening.emplace_back(key, std::async(std::launch::async, [path, seconds, scale, held, pictures = m_pictures, tally = m_decodedTally,
                                                            keeps = m_keepsPictures,
                                                            depth = aheadDepth(), rate = m_rate, shown = m_shownFrameSeconds,
                                                            setUp = std::move(setUp)] {
                               lowerPictureThreadPriority(); // the decoder's threads start here
                               auto opened = VideoDecodeAhead::open(path, depth, pictures, tally);
                               if (opened) {
                                   opened->setKeepsPictures(keeps);
                                   opened->setReadStride(readStride(rate, shown, opened->frameSeconds()), std::max(1.0, std::abs(rate)));
                                   if (held)
                                       opened->holdReadingPast(seconds);
                                   if (setUp)
                                       setUp(*opened);
                                   opened->prefetch(seconds, scale);
                               }
                               return opened;
                           }));
}

std::shared_ptr<VideoDecodeAhead> CompositionSourceReader::takeOpened(const QString &key)
{
    for (auto it = m_opening.begin(); it != m_opening.end(); ++it) {
        if (it->first == key) {
            auto opened = it->second.get();
            m_opening.erase(it);
            return opened;
        }
    }
    return nullptr;
}

bool CompositionSourceReader::isOpening(const QString &key) const
{
    return std::any_of(m_opening.begin(), m_opening.end(), [&](const auto &open) { return open.first == key; });
}

std::shared_ptr<VideoDecodeAhead> CompositionSourceReader::openedUnder(const QString &key)
{
    for (const auto &[open, source] : m_decoders)
        if (open == key)
            return source;
    for (auto it = m_opening.begin(); it != m_opening.end(); ++it) {
        if (it->first != key || it->second.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            continue;
        auto opened = it->second.get();
        m_opening.erase(it);
        if (opened) {
            readAsAskedNow(*opened);
            rememberDecoder(key, opened);
        }
        return opened;
    }
    return nullptr;
}

std::vector<CompositionSourceReader::ShownEdit> CompositionSourceReader::shownAt(const MutableComposition &composition,
                                                                                 const CompositionTime &time,
                                                                                 const std::optional<QSet<std::int32_t>> &drawn,
                                                                                 QSet<QString> &keys)
{
    std::vector<ShownEdit> shown;
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video)) {
        if (drawn && !drawn->contains(track->trackID()))
            continue;
        if (const CompositionTrackSegment *segment = segmentAt(*track, time)) {
            shown.push_back({track->trackID(), segment});
            keys.insert(decoderKey(track->trackID(), segment->sourcePath));
        }
    }
    return shown;
}

void CompositionSourceReader::readyFrame(const MutableComposition &composition, const CompositionTime &time,
                                         const std::optional<QSet<std::int32_t>> &drawn, const QHash<std::int32_t, double> &scales)
{
    QSet<QString> inUse;
    const std::vector<ShownEdit> shown = shownAt(composition, time, drawn, inUse);
    for (const auto &[trackID, segment] : shown) {
        const double seconds = std::max(0.0, sourceSecondsAt(*segment, time));
        const double scale = scales.value(trackID, 1.0);
        std::shared_ptr<VideoDecodeAhead> source = heldDecoder(trackID, segment->sourcePath, inUse, EditRead{seconds, segment->target.start});
        // Opened by a readying before this one (the playhead rested at the end of the last play,
        // then was put back) and not read since: readied for this time now, not left reading
        // towards that one, which the first frame asked here would seek back from.
        if (!source)
            source = openedUnder(decoderKey(trackID, segment->sourcePath));
        if (source) {
            holdAtEditEnd(*source, composition, *segment);
            source->prefetch(seconds, scale);
        } else if (!isOpening(readiedKey(trackID, segment->sourcePath, segment->target.start))) {
            openAhead(decoderKey(trackID, segment->sourcePath), segment->sourcePath, seconds, scale);
        }
    }
}

void CompositionSourceReader::adoptPrepared(const QString &readied, std::int32_t trackID, const QString &path, double first)
{
    if (isOpening(readied) || std::any_of(m_decoders.begin(), m_decoders.end(), [&](const auto &open) { return open.first == readied; }))
        return;
    // Readied for the edit a moment ago as the frame half a second on (see prepareVideo): kept
    // for it under its edit's key, not opened a second time.
    const QString key = decoderKey(trackID, path);
    for (auto &[open, opening] : m_opening)
        if (open == key) {
            open = readied;
            return;
        }
    const bool readNow = m_lastRead.contains(trackID) && m_lastRead.value(trackID).path == path;
    for (auto &[open, source] : m_decoders)
        if (open == key && !readNow && source->readsOnTo(first)) {
            open = readied;
            return;
        }
}

bool CompositionSourceReader::continuesAnEdit(const MutableComposition &composition, const CompositionTrackSegment &edit,
                                              double from, double to,
                                              const std::function<bool(std::int32_t, const CompositionTime &)> &drawnBefore) const
{
    const auto continuous = [&](const CompositionTrackSegment &other, const CompositionTime &at) {
        return std::abs(sourceSecondsAt(other, at) - sourceSecondsAt(edit, at)) <= kReadOnSeconds;
    };
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video)) {
        for (const CompositionTrackSegment &other : track->segments()) {
            if (&other == &edit || other.isEmpty() || other.sourcePath != edit.sourcePath)
                continue;
            // Going on where the edit shows from (a clip going on under the end of a transition)...
            const CompositionTime shows = CompositionTime::fromSeconds(std::max(from, edit.target.start.seconds()));
            if (other.target.start < shows && shows <= other.target.end() && continuous(other, shows)
                && drawnBefore(track->trackID(), shows))
                return true;
            // ... or ending, between the two times, where the edit shows on (a transition's incoming
            // side ending where its clip goes on on its own track).
            const CompositionTime end = other.target.end();
            const double ends = end.seconds();
            if (edit.target.start <= end && end < edit.target.end() && ends >= from - 1e-6 && ends <= to + 1e-6 && continuous(other, end)
                && drawnBefore(track->trackID(), end))
                return true;
        }
    }
    return false;
}

std::optional<double> CompositionSourceReader::firstDrawn(std::int32_t trackID, const CompositionTrackSegment &edit,
                                                          const std::function<DrawnTracks(const CompositionTime &)> &drawnAt)
{
    if (const auto known = m_firstDrawn.constFind(&edit); known != m_firstDrawn.cend())
        return *known;
    // At its start, or where the transition it comes in under first draws it (a black fade's
    // incoming side from its middle); an edit hidden longer than that is readied by the frames
    // close to it (see prepareVideo).
    std::optional<double> shows;
    const double start = edit.target.start.seconds();
    const double until = std::min(edit.target.end().seconds(), start + kFirstDrawnWithinSeconds);
    for (double at = start; at < until - 1e-9 && !shows; at += kFirstDrawnStepSeconds) {
        const DrawnTracks drawn = drawnAt(CompositionTime::fromSeconds(at));
        if (!drawn.tracks || drawn.tracks->contains(trackID))
            shows = at;
    }
    m_firstDrawn.insert(&edit, shows);
    return shows;
}

void CompositionSourceReader::readyComing(const MutableComposition &composition, double horizonSeconds,
                                          const std::function<DrawnTracks(const CompositionTime &)> &drawnAt,
                                          std::optional<double> restingAt)
{
    const double now = restingAt.value_or(m_lastReadSeconds);
    struct Coming {
        std::int32_t trackID;
        const CompositionTrackSegment *edit;
        double shows; // when it is first drawn
        double first; // in the file then
        double scale;
    };
    if (m_firstDrawnOf != composition.serial()) {
        m_firstDrawn.clear();
        m_firstDrawnOf = composition.serial();
    }
    std::vector<Coming> coming;
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video)) {
        for (const CompositionTrackSegment &segment : track->segments()) {
            const double start = segment.target.start.seconds();
            if (segment.isEmpty() || segment.target.end().seconds() <= now + 1e-6 || start > now + horizonSeconds)
                continue;
            // Read for the frame on screen: its decoder reads on.
            if (!restingAt && start <= now + 1e-6 && m_lastRead.value(track->trackID()).path == segment.sourcePath)
                continue;
            const std::optional<double> shows = firstDrawn(track->trackID(), segment, drawnAt);
            if (!shows || *shows <= now + 1e-6 || *shows > now + horizonSeconds)
                continue;
            const CompositionTime at = CompositionTime::fromSeconds(*shows);
            const auto drawnBefore = [&](std::int32_t id, const CompositionTime &time) {
                const DrawnTracks drawn = drawnAt(time - CompositionTime::fromSeconds(kFirstDrawnStepSeconds));
                return !drawn.tracks || drawn.tracks->contains(id);
            };
            if (continuesAnEdit(composition, segment, *shows, *shows, drawnBefore))
                continue;
            coming.push_back({track->trackID(), &segment, *shows, std::max(0.0, sourceSecondsAt(segment, at)),
                              drawnAt(at).scales.value(track->trackID(), 1.0)});
        }
    }
    std::sort(coming.begin(), coming.end(), [](const Coming &a, const Coming &b) { return a.shows < b.shows; });
    int readied = 0;
    for (const Coming &edit : coming) {
        if (readied == kReadiedAtOnce)
            return;
        ++readied;
        const QString key = readiedKey(edit.trackID, edit.edit->sourcePath, edit.edit->target.start);
        adoptPrepared(key, edit.trackID, edit.edit->sourcePath, edit.first);
        // It decodes on the cores those on screen leave, up to a little before its edit shows,
        // from its very first picture: opened while the first frames of a play decode, it would
        // otherwise fill its queue from the cores they wait for.
        const double wallSeconds = (edit.shows - now) / std::max(1.0, std::abs(m_rate));
        const auto givesWay = [onScreen = m_onScreen,
                               until = std::chrono::steady_clock::now()
                                       + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                           std::chrono::duration<double>(wallSeconds - kYieldsUntilBeforeSeconds))](
                                  VideoDecodeAhead &source) { source.yieldTo(onScreen, VideoDecodeAhead::Yielding::playing, until); };
        const std::shared_ptr<VideoDecodeAhead> source = openedUnder(key);
        if (!source) {
            if (!isOpening(key))
                openAhead(key, edit.edit->sourcePath, edit.first, edit.scale, false, givesWay);
            if (restingAt)
                continue; // at rest every one at once: the open reads to its first frame by itself
            return;
        }
        givesWay(*source);
        holdAtEditEnd(*source, composition, *edit.edit);
        source->prefetch(edit.first, edit.scale);
        if (!restingAt && !source->holds(edit.first))
            return; // one at a time: the next starts once this one's first picture is there
    }
}

QHash<std::int32_t, QImage> CompositionSourceReader::videoFrames(const MutableComposition &composition,
                                                                 const CompositionTime &time,
                                                                 const std::optional<QSet<std::int32_t>> &drawn,
                                                                 const QHash<std::int32_t, double> &scales,
                                                                 const std::function<bool()> &stale,
                                                                 std::shared_ptr<HeldReading> *heldUntilComposed)
{
    std::vector<SourceRead> reads;
    QSet<QString> inUse;
    const std::vector<ShownEdit> shown = shownAt(composition, time, drawn, inUse);
    bool sought = false; // by a source that does not read on to its frame
    for (const auto &[trackID, segment] : shown)
        sought = sought || !readsOn(trackID, segment->sourcePath, std::max(0.0, sourceSecondsAt(*segment, time)));
    // Where the tracks were read for the frame before, while this one finds its decoders.
    m_readBefore = std::move(m_lastRead);
    m_readBeforeSeconds = m_lastReadSeconds;
    m_lastRead.clear();
    m_lastReadSeconds = time.seconds();
    // Files not open yet are opened each on a thread of its own, all at once: a still under a
    // transition from cold waits for the slowest open, not for the sum of them, and each source
    // starts towards its frame as soon as its own file is open.
    for (const auto &[trackID, segment] : shown)
        if (!heldDecoder(trackID, segment->sourcePath, inUse, EditRead{std::max(0.0, sourceSecondsAt(*segment, time)), segment->target.start})
            && !isOpening(readiedKey(trackID, segment->sourcePath, segment->target.start)))
            openAhead(decoderKey(trackID, segment->sourcePath), segment->sourcePath, std::max(0.0, sourceSecondsAt(*segment, time)),
                      scales.value(trackID, 1.0), m_keepsPictures);
    for (const auto &[trackID, segment] : shown) {
        // Every source starts towards its frame before the first is waited for: a jump under a
        // transition decodes both sides at once.
        const double seconds = std::max(0.0, sourceSecondsAt(*segment, time));
        auto source = decoder(trackID, segment->sourcePath, inUse, {seconds, segment->target.start});
        if (!source)
            continue;
        ++m_framesRead[trackID];
        m_lastRead.insert(trackID, {segment->sourcePath, seconds, source});
        // A still's sources read nothing ahead until every one has its frame: reading ahead on
        // one would take the cores from another still decoding towards its own; nor do those of
        // a frame the clock waits for. Playing on, they read on all the time, so that the frames
        // to come are queued, up to their edits' ends.
        if (m_keepsPictures || m_framesAwaited)
            source->holdReadingPast(seconds);
        holdAtEditEnd(*source, composition, *segment);
        source->prefetch(seconds, scales.value(trackID, 1.0));
        reads.push_back({trackID, std::move(source), seconds});
    }
    m_readBefore.clear();
    // The sources of a frame the clock waits for are held at it until every one has its own: one
    // giving way to another while that is short of pictures would wait for one held there for good.
    if (m_framesAwaited)
        for (const SourceRead &read : reads)
            read.source->yieldTo(std::weak_ptr<VideoDecodeAhead>());
    else
        yieldToTheLargest(reads, scales);
    // Playing, a source this frame no longer reads (its edit has ended, its track shows another
    // file) leaves its request: catching up with a clock that has left its edit would take the
    // cores from the sources on screen. One readied for an edit to come reads on.
    if (!m_keepsPictures) {
        for (const auto &before : m_onScreen) {
            const auto source = before.lock();
            const auto readFor = [&](const SourceRead &read) { return read.source == source; };
            const auto readied = [&](const auto &open) { return open.second == source && isReadied(open.first); };
            if (source && std::none_of(reads.begin(), reads.end(), readFor)
                && std::none_of(m_decoders.begin(), m_decoders.end(), readied))
                source->leaveRequest();
        }
    }
    m_onScreen.clear();
    for (const SourceRead &read : reads)
        m_onScreen.push_back(read.source);
    QHash<std::int32_t, QImage> frames;
    for (const SourceRead &read : reads) {
        if (stale && stale()) {
            // A jump meanwhile: the sources not waited for yet leave their reads towards this
            // frame, which would otherwise take the cores from the next one's.
            for (const SourceRead &left : reads)
                left.source->leaveRead(left.seconds);
            break;
        }
        if (auto image = read.source->frameAt(read.seconds, scales.value(read.trackID, 1.0), stale); image && !image->isNull())
            frames.insert(read.trackID, *image);
    }
    if (m_keepsPictures && sought && heldUntilComposed) {
        std::vector<std::shared_ptr<VideoDecodeAhead>> held;
        for (const SourceRead &read : reads)
            held.push_back(read.source);
        *heldUntilComposed = std::make_shared<HeldReading>(std::move(held));
        return frames;
    }
    for (const SourceRead &read : reads)
        read.source->holdReadingPast(std::nullopt);
    return frames;
}

double CompositionSourceReader::lastShownSeconds(const MutableComposition &composition, const CompositionTrackSegment &edit)
{
    if (m_lastShownOf != composition.serial()) {
        m_lastShown.clear();
        m_lastShownOf = composition.serial();
    }
    if (const auto known = m_lastShown.constFind(&edit); known != m_lastShown.cend())
        return *known;
    // The edits it runs into, and those they run into in turn: a clip going on under a
    // transition on a track of its own and back, a clip cut in two. Meeting goes both ways, so
    // every edit of the run shares its end and is answered with it: a file cut into many edits
    // is walked once, not once an edit.
    std::vector<const CompositionTrackSegment *> joined{&edit};
    QSet<const CompositionTrackSegment *> seen{&edit};
    double end = sourceEndOf(edit);
    for (size_t k = 0; k < joined.size(); ++k) {
        for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video)) {
            for (const CompositionTrackSegment &other : track->segments()) {
                if (other.isEmpty() || other.sourcePath != edit.sourcePath || seen.contains(&other) || !editsMeet(*joined[k], other))
                    continue;
                joined.push_back(&other);
                seen.insert(&other);
                end = std::max(end, sourceEndOf(other));
            }
        }
    }
    for (const CompositionTrackSegment *member : joined)
        m_lastShown.insert(member, end);
    return end;
}

void CompositionSourceReader::holdAtEditEnd(VideoDecodeAhead &source, const MutableComposition &composition,
                                            const CompositionTrackSegment &edit)
{
    if (!m_keepsPictures)
        source.readUpTo(lastShownSeconds(composition, edit));
}

bool CompositionSourceReader::readsOn(std::int32_t trackID, const QString &path, double seconds) const
{
    const auto last = m_lastRead.constFind(trackID);
    return last != m_lastRead.cend() && last->path == path && seconds >= last->seconds - 1e-6
           && seconds <= last->seconds + kReadOnSeconds + 1e-6;
}

HeldReading::HeldReading(std::vector<std::shared_ptr<VideoDecodeAhead>> sources) : m_sources(std::move(sources)) {}

HeldReading::~HeldReading()
{
    for (const auto &source : m_sources)
        source->holdReadingPast(std::nullopt);
}

void CompositionSourceReader::setKeepsDecodedPictures(bool keeps)
{
    if (keeps == m_keepsPictures)
        return;
    m_keepsPictures = keeps;
    for (const auto &[key, source] : m_decoders) {
        source->setKeepsPictures(keeps);
        if (keeps)
            source->readUpTo(std::nullopt); // paused, the frames asked may lie anywhere
    }
}

int CompositionSourceReader::aheadDepth() const
{
    return m_rate == 0 ? decodeAheadDepth : playingAheadDepth;
}

void CompositionSourceReader::setPlaybackRate(double rate, double shownFrameSeconds)
{
    shownFrameSeconds = std::isfinite(shownFrameSeconds) && shownFrameSeconds > 0 ? shownFrameSeconds : 0;
    if (!std::isfinite(rate) || (rate == m_rate && shownFrameSeconds == m_shownFrameSeconds))
        return;
    m_rate = rate;
    m_shownFrameSeconds = shownFrameSeconds;
    for (const auto &[key, source] : m_decoders)
        readAtTheRate(*source);
}

double CompositionSourceReader::readStride(double rate, double shownFrameSeconds, double sourceFrameSeconds)
{
    const double fast = std::max(1.0, std::abs(rate));
    if (!(shownFrameSeconds > 0) || !(sourceFrameSeconds > 0) || rate == 0)
        return fast;
    return std::max(1.0, std::abs(rate) * shownFrameSeconds / sourceFrameSeconds);
}

double CompositionSourceReader::readStride(const VideoDecodeAhead &source) const
{
    return readStride(m_rate, m_shownFrameSeconds, source.frameSeconds());
}

void CompositionSourceReader::readAtTheRate(VideoDecodeAhead &source) const
{
    source.setDepth(aheadDepth());
    source.setReadStride(readStride(source), std::max(1.0, std::abs(m_rate)));
}

void CompositionSourceReader::readAsAskedNow(VideoDecodeAhead &source) const
{
    source.setKeepsPictures(m_keepsPictures);
    readAtTheRate(source);
}

int CompositionSourceReader::sumOverDecoders(std::int32_t trackID, int (VideoDecodeAhead::*count)() const) const
{
    const QString prefix = QString::number(trackID) + QLatin1Char('|');
    int sum = 0;
    for (const auto &[key, source] : m_decoders)
        if (key.startsWith(prefix))
            sum += ((*source).*count)();
    for (const auto &[key, opening] : m_opening)
        if (key.startsWith(prefix) && opening.wait_for(std::chrono::seconds(0)) == std::future_status::ready && opening.get())
            sum += ((*opening.get()).*count)();
    return sum;
}

int CompositionSourceReader::videoFramesQueued(std::int32_t trackID) const
{
    return sumOverDecoders(trackID, &VideoDecodeAhead::queuedCount);
}

int CompositionSourceReader::videoPicturesDecoded(std::int32_t trackID) const
{
    return sumOverDecoders(trackID, &VideoDecodeAhead::decodedCount);
}

void CompositionSourceReader::prepareVideo(const MutableComposition &composition, const CompositionTime &time,
                                           const QSet<std::int32_t> &drawn)
{
    QSet<QString> shownLast; // the decoders the frame on screen reads stay with their tracks
    for (auto it = m_lastRead.cbegin(); it != m_lastRead.cend(); ++it)
        shownLast.insert(decoderKey(it.key(), it->path));
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video)) {
        if (!drawn.contains(track->trackID()))
            continue;
        const CompositionTrackSegment *segment = segmentAt(*track, time);
        if (!segment || m_lastRead.value(track->trackID()).path == segment->sourcePath)
            continue;
        const double seconds = std::max(0.0, sourceSecondsAt(*segment, time));
        const QString readied = readiedKey(track->trackID(), segment->sourcePath, segment->target.start);
        if (isOpening(readied) || std::any_of(m_decoders.begin(), m_decoders.end(), [&](const auto &open) { return open.first == readied; })
            || continuesAnEdit(composition, *segment, m_lastReadSeconds, time.seconds(),
                               [&](std::int32_t id, const CompositionTime &) { return m_lastRead.value(id).path == segment->sourcePath; })
            || handedOverThen(composition, track->trackID(), segment->sourcePath, seconds, time, drawn)
            || shownFirstOnAnotherTrack(composition, track->trackID(), segment->sourcePath, time))
            continue;
        // From the edit's first frame when it starts after the frame read last (a clip coming in
        // under a transition, a cut): every later call names the same frame, so the decoder
        // seeks there once and waits with it queued. Readied from `time` instead, each frame would
        // ask it a frame further, and each ask leave the seek before for a new one.
        const double first = segment->target.start.seconds() > m_lastReadSeconds
                                 ? std::max(0.0, sourceSecondsAt(*segment, segment->target.start))
                                 : seconds;
        if (const auto source = heldDecoder(track->trackID(), segment->sourcePath, shownLast)) {
            holdAtEditEnd(*source, composition, *segment);
            source->prefetch(first);
        }
        else
            openAhead(decoderKey(track->trackID(), segment->sourcePath), segment->sourcePath, first);
    }
}

bool CompositionSourceReader::handedOverThen(const MutableComposition &composition, std::int32_t trackID, const QString &path,
                                             double seconds, const CompositionTime &time, const QSet<std::int32_t> &drawn) const
{
    const double elapsed = time.seconds() - m_lastReadSeconds;
    for (auto it = m_lastRead.cbegin(); it != m_lastRead.cend(); ++it) {
        if (it.key() == trackID || it->path != path || std::abs(seconds - it->seconds - elapsed) > kReadOnSeconds)
            continue;
        // Left by then: hidden under a transition, or showing another file or none.
        const MutableCompositionTrack *reading = drawn.contains(it.key()) ? composition.track(it.key()) : nullptr;
        const CompositionTrackSegment *then = reading ? segmentAt(*reading, time) : nullptr;
        if (!then || then->sourcePath != path)
            return true;
    }
    return false;
}

bool CompositionSourceReader::shownFirstOnAnotherTrack(const MutableComposition &composition, std::int32_t trackID,
                                                        const QString &path, const CompositionTime &time) const
{
    for (const MutableCompositionTrack *track : composition.tracks(CompositionMediaType::video)) {
        if (track->trackID() == trackID)
            continue;
        for (const CompositionTrackSegment &segment : track->segments())
            if (!segment.isEmpty() && segment.sourcePath == path && segment.target.start.seconds() > m_lastReadSeconds
                && segment.target.start < time)
                return true;
    }
    return false;
}

} // namespace quorvel
