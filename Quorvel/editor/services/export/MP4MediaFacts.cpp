#include "Quorvel/editor/services/export/MP4MediaFacts.h"

#include "platform/media/H264SequenceHeader.h"
#include "platform/foundation/UniqueFd.h"
#include "platform/media/MP4HeaderBounds.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <string_view>

namespace quorvel::MP4MediaFacts {

namespace {

// A movie header larger than this is left to FFmpeg.
constexpr qint64 largestMovieBox = 16 * 1024 * 1024;
constexpr int mostTopLevelBoxes = 4096;
constexpr int mostTracks = 64;

// Any detail this reader does not know: the file goes to FFmpeg.
struct Unknown {};

// Big-endian fields of one box's body; reading past it is Unknown.
class Fields {
public:
    Fields(const QByteArray &bytes, qsizetype from, qsizetype to) : m_bytes(bytes), m_at(from), m_end(to) {}

    std::uint64_t number(int size)
    {
        need(size);
        std::uint64_t value = 0;
        for (int i = 0; i < size; ++i)
            value = (value << 8) | std::uint8_t(m_bytes.at(m_at++));
        return value;
    }
    void skip(qsizetype size)
    {
        need(size);
        m_at += size;
    }
    QByteArray bytes(qsizetype size)
    {
        need(size);
        const QByteArray taken = m_bytes.mid(m_at, size);
        m_at += size;
        return taken;
    }
    qsizetype at() const { return m_at; }
    qsizetype end() const { return m_end; }

private:
    void need(qsizetype size) const
    {
        if (size < 0 || m_end - m_at < size)
            throw Unknown{};
    }
    const QByteArray &m_bytes;
    qsizetype m_at;
    qsizetype m_end;
};

struct Box {
    std::string_view type;
    qsizetype body = 0; // its body's first byte in the buffer
    qsizetype end = 0;
};

// The boxes laid one after another in bytes [from, to) of `bytes`.
std::vector<Box> boxesIn(const QByteArray &bytes, qsizetype from, qsizetype to)
{
    std::vector<Box> boxes;
    while (from < to) {
        Fields head(bytes, from, to);
        std::uint64_t size = head.number(4);
        const qsizetype typeAt = head.at();
        head.skip(4);
        if (size == 1)
            size = head.number(8);
        else if (size == 0)
            size = std::uint64_t(to - from);
        if (size < std::uint64_t(head.at() - from) || size > std::uint64_t(to - from))
            throw Unknown{};
        boxes.push_back({std::string_view(bytes.constData() + typeAt, 4), head.at(), from + qsizetype(size)});
        from += qsizetype(size);
    }
    return boxes;
}

const Box *child(const std::vector<Box> &boxes, std::string_view type)
{
    const Box *found = nullptr;
    for (const Box &box : boxes) {
        if (box.type != type)
            continue;
        if (found)
            throw Unknown{}; // two of a box read once
        found = &box;
    }
    return found;
}

// The one box of `type` in `boxes`, which must outlive the reference: a list read inside the
// caller's statement would be gone by its next one.
const Box &required(const std::vector<Box> &boxes, std::string_view type)
{
    const Box *box = child(boxes, type);
    if (!box)
        throw Unknown{};
    return *box;
}

struct Picture {
    double width = 0;
    double height = 0;
    double pixelAspect = 1;
    bool otherMatrix = true;
    std::optional<double> frameSeconds;
};

struct Track {
    std::string_view handler;
    double seconds = 0;
    std::optional<Picture> picture;
    std::optional<int> channels;
    bool startsAtZero = false;
};

// The longest a sample of the track lasts, from its decoding times ("stts"): none for a track
// that says none.
std::optional<double> longestSample(const QByteArray &bytes, const std::vector<Box> &stbl, std::uint64_t timescale)
{
    const Box *stts = child(stbl, "stts");
    if (!stts || timescale == 0)
        return std::nullopt;
    Fields times(bytes, stts->body, stts->end);
    times.skip(4);
    const std::uint64_t entries = times.number(4);
    std::uint64_t longest = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        times.skip(4);
        longest = std::max(longest, times.number(4));
    }
    if (longest == 0)
        return std::nullopt;
    return double(longest) / double(timescale);
}

// A display matrix of no scale and a whole number of quarter turns, as whether it turns the
// picture sideways; any other is Unknown.
bool turnsSideways(Fields &matrix)
{
    std::int32_t m[9];
    for (std::int32_t &value : m)
        value = std::int32_t(matrix.number(4));
    constexpr std::int32_t one = 0x10000;
    const bool noShift = m[2] == 0 && m[5] == 0 && m[8] == 0x40000000;
    const bool upright = std::abs(m[0]) == one && std::abs(m[4]) == one && m[1] == 0 && m[3] == 0 && m[0] == m[4];
    const bool sideways = std::abs(m[1]) == one && std::abs(m[3]) == one && m[0] == 0 && m[4] == 0 && m[1] == -m[3];
    if (!noShift || !(upright || sideways))
        throw Unknown{};
    return sideways;
}

bool identityMatrix(Fields &matrix)
{
    const std::uint64_t identity[9] = {0x10000, 0, 0, 0, 0x10000, 0, 0, 0, 0x40000000};
    bool same = true;
    for (const std::uint64_t value : identity)
        same = matrix.number(4) == value && same;
    return same;
}

Picture readAvc1(const QByteArray &bytes, const Box &entry)
{
    Fields fields(bytes, entry.body, entry.end);
    fields.skip(6 + 2 + 16);
    const int width = int(fields.number(2));
    const int height = int(fields.number(2));
    fields.skip(50);
    const std::vector<Box> children = boxesIn(bytes, fields.at(), entry.end);
    const Box &config = required(children, "avcC");
    Fields avc(bytes, config.body, config.end);
    avc.skip(5);
    if ((avc.number(1) & 0x1f) < 1)
        throw Unknown{};
    const auto sequence = H264SequenceHeader::parse(avc.bytes(qsizetype(avc.number(2))));
    if (!sequence || sequence->width != width || sequence->height != height)
        throw Unknown{};
    // Where the pictures leave a colour field unsaid, FFmpeg takes the container's: left to it.
    const bool pictureColour = sequence->colourDescriptionPresent && sequence->primaries != 2 && sequence->transfer != 2
                               && sequence->matrix != 2;
    if (child(children, "colr") && !pictureColour)
        throw Unknown{};
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.otherMatrix = sequence->matrix != 1;
    int num = sequence->sampleAspectNum, den = sequence->sampleAspectDen;
    if (const Box *aspect = child(children, "pasp")) {
        Fields spacing(bytes, aspect->body, aspect->end);
        const auto h = std::int64_t(spacing.number(4)), v = std::int64_t(spacing.number(4));
        if (h > 0 && v > 0 && h <= INT32_MAX && v <= INT32_MAX) {
            num = int(h);
            den = int(v);
        }
    }
    if (num > 0 && den > 0)
        picture.pixelAspect = double(num) / double(den);
    return picture;
}

int readMp4a(const QByteArray &bytes, const Box &entry)
{
    Fields fields(bytes, entry.body, entry.end);
    fields.skip(6 + 2);
    const std::uint64_t version = fields.number(2);
    if (version > 1)
        throw Unknown{};
    fields.skip(18 + (version == 1 ? 16 : 0));
    const std::vector<Box> children = boxesIn(bytes, fields.at(), entry.end);
    // QuickTime keeps the descriptor inside a "wave" box of the entry.
    const Box *esds = child(children, "esds");
    std::vector<Box> wave;
    if (!esds) {
        const Box &holder = required(children, "wave");
        wave = boxesIn(bytes, holder.body, holder.end);
        esds = &required(wave, "esds");
    }
    Fields descriptor(bytes, esds->body, esds->end);
    descriptor.skip(4);
    const auto open = [&descriptor](std::uint64_t tag) {
        if (descriptor.number(1) != tag)
            throw Unknown{};
        for (int i = 0; i < 4; ++i)
            if (!(descriptor.number(1) & 0x80))
                return;
        throw Unknown{};
    };
    open(0x03);
    descriptor.skip(2);
    const std::uint64_t flags = descriptor.number(1);
    if (flags & 0xe0)
        throw Unknown{};
    open(0x04);
    if (descriptor.number(1) != 0x40) // MPEG-4 audio
        throw Unknown{};
    descriptor.skip(12);
    open(0x05);
    const std::uint64_t config = descriptor.number(2);
    const std::uint64_t objectType = config >> 11;
    const std::uint64_t rateIndex = (config >> 7) & 0xf;
    const std::uint64_t layout = (config >> 3) & 0xf;
    // AAC-LC at a listed rate in 1 to 6 channels. A mono stream that carries parametric stereo
    // without saying so here (which only decoding it finds) is read as mono: FFmpeg and phones
    // say so in this header, as HE-AAC.
    if (objectType != 2 || rateIndex > 12 || layout < 1 || layout > 6)
        throw Unknown{};
    return int(layout);
}

// A track's one edit: how long it shows (in the movie's time scale) and from which time of its
// media (in the track's); none for a track without an edit list.
struct Edit {
    std::uint64_t segment = 0;
    std::int64_t mediaTime = 0;
};

std::optional<Edit> readEdit(const QByteArray &bytes, const std::vector<Box> &trak)
{
    const Box *edits = child(trak, "edts");
    if (!edits)
        return std::nullopt;
    const std::vector<Box> editBoxes = boxesIn(bytes, edits->body, edits->end);
    const Box &list = required(editBoxes, "elst");
    Fields fields(bytes, list.body, list.end);
    const std::uint64_t version = fields.number(1);
    fields.skip(3);
    if (fields.number(4) != 1 || version > 1)
        throw Unknown{};
    Edit edit;
    edit.segment = fields.number(version == 1 ? 8 : 4);
    edit.mediaTime = std::int64_t(version == 1 ? fields.number(8) : std::uint64_t(std::int32_t(fields.number(4))));
    if (edit.mediaTime < 0 || fields.number(4) != 0x10000 || edit.segment > (std::uint64_t(1) << 40))
        throw Unknown{};
    return edit;
}

// The track's length in seconds as FFmpeg gives its stream: its media's, or its one edit's where
// that is shorter.
double trackSeconds(const std::optional<Edit> &edit, std::uint64_t timescale, std::uint64_t duration, std::uint64_t movieTimescale)
{
    std::uint64_t length = duration;
    if (edit) {
        if (movieTimescale == 0)
            throw Unknown{};
        length = std::min(length, (edit->segment * timescale + movieTimescale / 2) / movieTimescale);
    }
    if (length == 0 || timescale == 0)
        throw Unknown{};
    return double(length) / double(timescale);
}

// When the track's earliest sample among its first few is shown, in its time scale, before any
// edit: its decoding time ("stts") and its composition offset ("ctts"), a picture reordered
// behind later ones shown that much after its decoding.
std::int64_t earliestShown(const QByteArray &bytes, const std::vector<Box> &stbl)
{
    constexpr std::uint64_t samplesLookedAt = 32;
    const Box *ctts = child(stbl, "ctts");
    if (!ctts)
        return 0; // every sample shown as it is decoded, the first at 0
    std::vector<std::int64_t> shown;
    Fields offsets(bytes, ctts->body, ctts->end);
    offsets.skip(4);
    for (std::uint64_t entries = offsets.number(4); entries > 0 && shown.size() < samplesLookedAt; --entries) {
        const std::uint64_t count = offsets.number(4);
        // FFmpeg reads the offset as signed in either version of the box.
        const std::int64_t offset = std::int32_t(offsets.number(4));
        for (std::uint64_t i = 0; i < count && shown.size() < samplesLookedAt; ++i)
            shown.push_back(offset);
    }
    const Box *stts = child(stbl, "stts");
    if (!stts)
        throw Unknown{};
    Fields times(bytes, stts->body, stts->end);
    times.skip(4);
    std::int64_t decoded = 0;
    std::size_t sample = 0;
    for (std::uint64_t entries = times.number(4); entries > 0 && sample < shown.size(); --entries) {
        const std::uint64_t count = times.number(4);
        const auto delta = std::int64_t(times.number(4));
        for (std::uint64_t i = 0; i < count && sample < shown.size(); ++i, decoded += delta)
            shown[sample++] += decoded;
    }
    return shown.empty() ? 0 : *std::min_element(shown.begin(), shown.end());
}

// Whether FFmpeg shows the track's first picture or sound at 0: its edit starts the track at the
// time its earliest picture is shown, or, for sound, at or past its first sample (the encoder's
// priming, which FFmpeg drops); without an edit, that picture or sound is shown at 0.
bool startsAtZero(const std::optional<Edit> &edit, std::int64_t earliest, bool sound)
{
    if (!edit)
        return earliest == 0;
    return sound ? earliest <= edit->mediaTime : earliest == edit->mediaTime;
}

Track readTrack(const QByteArray &bytes, const Box &trakBox, std::uint64_t movieTimescale)
{
    const std::vector<Box> trak = boxesIn(bytes, trakBox.body, trakBox.end);
    const Box &tkhd = required(trak, "tkhd");
    Fields header(bytes, tkhd.body, tkhd.end);
    const std::uint64_t tkhdVersion = header.number(1);
    header.skip(3 + (tkhdVersion == 1 ? 32 : 20) + 16);
    const bool sideways = turnsSideways(header);
    const std::vector<Box> mdia = boxesIn(bytes, required(trak, "mdia").body, required(trak, "mdia").end);
    const Box &mdhd = required(mdia, "mdhd");
    Fields media(bytes, mdhd.body, mdhd.end);
    const std::uint64_t version = media.number(1);
    media.skip(3 + (version == 1 ? 16 : 8));
    const std::uint64_t timescale = media.number(4);
    const std::uint64_t duration = media.number(version == 1 ? 8 : 4);
    const Box &hdlr = required(mdia, "hdlr");
    Fields handler(bytes, hdlr.body, hdlr.end);
    handler.skip(8);
    Track track;
    const QByteArray handlerType = handler.bytes(4);
    track.handler = handlerType == "vide" ? "vide" : handlerType == "soun" ? "soun" : "";
    if (track.handler.empty())
        throw Unknown{};
    const std::optional<Edit> edit = readEdit(bytes, trak);
    track.seconds = trackSeconds(edit, timescale, duration, movieTimescale);
    const Box &minf = required(mdia, "minf");
    const std::vector<Box> minfBoxes = boxesIn(bytes, minf.body, minf.end);
    const Box &stbl = required(minfBoxes, "stbl");
    const std::vector<Box> stblBoxes = boxesIn(bytes, stbl.body, stbl.end);
    const Box &stsd = required(stblBoxes, "stsd");
    Fields descriptions(bytes, stsd.body, stsd.end);
    descriptions.skip(4);
    if (descriptions.number(4) != 1)
        throw Unknown{};
    const std::vector<Box> entries = boxesIn(bytes, descriptions.at(), stsd.end);
    if (entries.size() != 1)
        throw Unknown{};
    const Box &entry = entries.front();
    if (track.handler == "vide") {
        if (entry.type != "avc1")
            throw Unknown{};
        Picture picture = readAvc1(bytes, entry);
        picture.frameSeconds = longestSample(bytes, stblBoxes, timescale);
        const double shownWidth = picture.width * picture.pixelAspect;
        picture.width = sideways ? picture.height : shownWidth;
        picture.height = sideways ? shownWidth : picture.height;
        track.picture = picture;
    } else {
        if (entry.type != "mp4a")
            throw Unknown{};
        track.channels = readMp4a(bytes, entry);
    }
    track.startsAtZero = startsAtZero(edit, earliestShown(bytes, stblBoxes), track.handler == "soun");
    return track;
}

ExportMediaFacts readMovie(const QByteArray &bytes)
{
    const std::vector<Box> moov = boxesIn(bytes, 0, bytes.size());
    if (moov.size() != 1 || moov.front().type != "moov")
        throw Unknown{};
    const std::vector<Box> boxes = boxesIn(bytes, moov.front().body, moov.front().end);
    if (child(boxes, "mvex"))
        throw Unknown{}; // fragments
    const Box &mvhd = required(boxes, "mvhd");
    Fields header(bytes, mvhd.body, mvhd.end);
    const std::uint64_t version = header.number(1);
    header.skip(3 + (version == 1 ? 16 : 8));
    const std::uint64_t timescale = header.number(4);
    header.skip((version == 1 ? 8 : 4) + 16);
    if (!identityMatrix(header))
        throw Unknown{};
    ExportMediaFacts facts;
    facts.readable = true;
    facts.readFromHeader = true;
    facts.startsAtZero = true;
    double longest = 0;
    int tracks = 0;
    for (const Box &box : boxes) {
        if (box.type != "trak")
            continue;
        if (++tracks > mostTracks)
            throw Unknown{};
        const Track track = readTrack(bytes, box, timescale);
        longest = std::max(longest, track.seconds);
        facts.startsAtZero = facts.startsAtZero && track.startsAtZero;
        if (track.channels && !facts.hasAudio) {
            facts.hasAudio = true;
            facts.audioChannels = track.channels;
        }
        if (track.picture && !facts.displayedSize) {
            facts.pixelAspect = track.picture->pixelAspect;
            facts.otherMatrix = track.picture->otherMatrix;
            facts.frameSeconds = track.picture->frameSeconds;
            facts.displayedSize = QSizeF(std::round(std::max(1.0, track.picture->width) * 1e6) / 1e6,
                                         std::round(std::max(1.0, track.picture->height) * 1e6) / 1e6);
        }
    }
    if (tracks == 0 || !(longest > 0) || !std::isfinite(longest))
        throw Unknown{};
    facts.playingLength = longest;
    return facts;
}

QByteArray readAt(int descriptor, qint64 offset, qint64 size)
{
    QByteArray buffer(size, '\0');
    qint64 done = 0;
    while (done < size) {
        const ssize_t got = ::pread(descriptor, buffer.data() + done, size_t(size - done), off_t(offset + done));
        if (got <= 0)
            break;
        done += got;
    }
    buffer.truncate(done);
    return buffer;
}

// The file's one movie box, whole; Unknown for a file that is no plain MP4 or QuickTime file.
QByteArray movieBox(int descriptor, qint64 fileSize)
{
    qint64 offset = 0;
    QByteArray movie;
    for (int count = 0; offset < fileSize; ++count) {
        const QByteArray head = readAt(descriptor, offset, 16);
        if (count >= mostTopLevelBoxes || head.size() < 8)
            throw Unknown{};
        Fields fields(head, 0, head.size());
        std::uint64_t size = fields.number(4);
        const std::string_view type(head.constData() + 4, 4);
        fields.skip(4);
        if (size == 1)
            size = fields.number(8);
        else if (size == 0)
            size = std::uint64_t(fileSize - offset);
        if (size < 8 || size > std::uint64_t(fileSize - offset))
            throw Unknown{};
        const bool known = type == "ftyp" || type == "moov" || type == "mdat" || type == "free" || type == "skip" || type == "wide";
        if (!known || (count == 0 && type != "ftyp"))
            throw Unknown{};
        if (type == "moov") {
            if (!movie.isEmpty() || size > std::uint64_t(largestMovieBox))
                throw Unknown{};
            movie = readAt(descriptor, offset, qint64(size));
            if (movie.size() != qint64(size))
                throw Unknown{};
        }
        offset += qint64(size);
    }
    if (movie.isEmpty())
        throw Unknown{};
    return movie;
}

} // namespace

std::optional<ExportMediaFacts> read(const QString &path)
{
    const UniqueFd file(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status {};
    if (!file.isValid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    const int descriptor = file.get();
    const auto readPart = [descriptor](qint64 offset, qint64 size) { return readAt(descriptor, offset, size); };
    try {
        const QByteArray movie = movieBox(descriptor, qint64(status.st_size));
        // A header FFmpeg must not open is read by no one.
        if (MP4HeaderBounds::refusal(readPart, qint64(status.st_size)))
            return ExportMediaFacts{};
        return readMovie(movie);
    } catch (const Unknown &) {
        return std::nullopt;
    }
}

} // namespace quorvel::MP4MediaFacts
