/*
 * Cuts still frames out of workspace media and has small media files described by the backend.
 * Both jobs start from parsed JSON, pass the asset through resolveAssetURL and run their tools in
 * a sandbox with a private folder to write in. For frames, a probe gives duration and frame rate,
 * frameOffsets spreads the times, and ffmpeg runs once per frame before the result moves into the
 * output folder. A describe copies the opened file, awaits the orchestrator and then removes its
 * folder. Refusals travel as ProcessError with a status: returned by the frame path, thrown by
 * describe and turned into an answer by describeErrorAnswer.
 */
#include "shared/local-api/LocalAPIMultimodalSummarizerService.h"

#include "platform/foundation/NumberFormat.h"
#include "shared/local-api/LocalAPIMediaPaths.h"
#include "shared/local-api/LocalHTTPServerError.h"
#include "shared/local-api/ToolAPIJSON.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/foundation/OpenFolder.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/ScratchFolder.h"
#include "platform/sandbox/SandboxError.h"
#include "shared/local-api/FFmpegSandbox.h"
#include "shared/local-api/JudgedMediaFile.h"
#include "shared/media/VideoProxyChunkSplitter.h"
#include "platform/foundation/TextUtilities.h"
#include "shared/media/ClientVideoPreprocessingOrchestrator.h"
#include "shared/media/MediaError.h"
#include "shared/media/VideoChunkDescribeClient.h"
#include "shared/process/FFmpegService.h"
#include "shared/process/FFprobeService.h"
#include "shared/process/MemoryLimitError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <optional>

#include <sys/stat.h>

namespace quorvel {

namespace {

using Service = LocalAPIMultimodalSummarizerService;

// An integral JSON number, or nothing.
std::optional<long long> integral(const nlohmann::json &value)
{
    if (value.is_number_integer())
        return value.get<long long>();
    if (value.is_number_float()) {
        // Accepts 5.0 as 5 and refuses 5.5. The bound keeps the cast in range and stays below
        // 2^53, up to which a double holds whole numbers exactly.
        const double number = value.get<double>();
        if (std::isfinite(number) && std::trunc(number) == number && std::abs(number) < 1e15)
            return static_cast<long long>(number);
    }
    return std::nullopt;
}

// Seconds under the snake-case key, else the camel-case one; a message on failure.
std::variant<std::optional<double>, QString> seconds(const nlohmann::json &object, const char *key, const char *camelKey)
{
    // Messages name the snake-case key even when the value came under the camel-case one.
    const QString field = QString::fromLatin1(key);
    // The camel-case key is looked up only when the other is absent. A null counts as present:
    // {"start_time": null, "startTime": 3} gives no time.
    auto found = object.find(key);
    if (found == object.end())
        found = object.find(camelKey);
    if (found == object.end() || found->is_null())
        return std::optional<double>();
    if (found->is_number()) {
        const double value = found->get<double>();
        if (!std::isfinite(value))
            return field + " must be a finite number";
        return std::optional<double>(value);
    }
    if (found->is_string()) {
        const QString text = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(found->get<std::string>()));
        // A blank string means no time, like null, while text that is not a number is an error.
        if (text.isEmpty())
            return std::optional<double>();
        const auto value = parseDecimalDouble(text);
        if (!value || !std::isfinite(*value))
            return field + " must be a number";
        return value;
    }
    return field + " must be a number";
}

// "multimodal_describe-<UUID>" in the user's private temporary folder (the counterpart of the
// per-user temporary folder where /tmp is shared), made where nothing is.
QString makeDescribeScratchFolder()
{
    const QString scratch = Paths::joined(Paths::privateTemporaryRoot(), QStringLiteral("multimodal_describe-") + uuidText(QUuid::createUuid()));
    // mkdir fails on any existing entry, a link included, so the folder returned was made by this
    // call and is closed to group and others.
    if (::mkdir(QFile::encodeName(scratch).constData(), 0700) != 0)
        throw FileSystemError::fromErrno(scratch, QStringLiteral("create folder"));
    return scratch;
}

// The judged file's bytes in the describe's private folder, under its own name (0600).
QString privateCopy(const JudgedMediaFile &file, const QString &scratch)
{
    // Keeping the file's name keeps its extension too. The bytes come from openablePath(), so the
    // file that was judged is read, not whatever its name points to by now.
    const QString copy = Paths::joined(scratch, QFileInfo(file.path()).fileName());
    QFile source(file.openablePath());
    QFile target(copy);
    if (!source.open(QIODevice::ReadOnly))
        throw FileSystemError(FileSystemError::Kind::ioFailed, file.path(), 0, source.errorString());
    if (!target.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
        throw FileSystemError(FileSystemError::Kind::ioFailed, copy, 0, target.errorString());
    // Copies just the size the file was judged at, in pieces of up to 1 MiB. A file that grows
    // meanwhile is cut at that size, so the limit checked in describe holds for the copy; one that
    // shrinks gives an empty read and throws.
    for (qint64 left = file.size(); left > 0;) {
        const QByteArray chunk = source.read(std::min<qint64>(left, 1 << 20));
        if (chunk.isEmpty() || target.write(chunk) != chunk.size())
            throw FileSystemError(FileSystemError::Kind::ioFailed, copy, 0, QStringLiteral("Copying the describe input"));
        left -= chunk.size();
    }
    return copy;
}

// What probe could find out. A duration of 0 means unknown, and frameDuration is unset without a
// video stream or a usable rate.
struct MediaFacts {
    double duration = 0;
    std::optional<double> frameDuration;
};

std::optional<double> rate(const nlohmann::json &stream, const char *key)
{
    // The key is checked first because indexing a const json object with an absent key is
    // undefined.
    if (!stream.contains(key) || !stream[key].is_string())
        return std::nullopt;
    // ffprobe writes rates as fractions: "30000/1001" gives about 29.97. Without a slash the
    // denominator is 1, and "0/0", written when the rate is unknown, gives nothing.
    const QStringList parts = QString::fromStdString(stream[key].get<std::string>()).split(u'/');
    const auto numerator = parseCLocaleDouble(parts.value(0));
    const auto denominator = parts.size() > 1 ? parseCLocaleDouble(parts[1]) : std::optional<double>(1);
    if (!numerator || !denominator || *denominator == 0)
        return std::nullopt;
    return *numerator / *denominator;
}

std::optional<double> frameDurationAt(std::optional<double> fps)
{
    if (!fps || !std::isfinite(*fps) || *fps <= 0)
        return std::nullopt;
    // 25 frames a second give 0.04 s. The result is tested again because a tiny rate such as
    // 1e-310 divides to infinity.
    const double duration = 1.0 / *fps;
    if (!std::isfinite(duration) || duration <= 0)
        return std::nullopt;
    return duration;
}

// Does its best and never fails the request: an exception or unreadable output leaves the facts
// gathered so far, and extractFrames carries on with the duration unknown.
MediaFacts probe(const QString &path, const std::shared_ptr<const Sandbox> &sandbox)
{
    MediaFacts facts;
    try {
        MediaToolRunOptions options;
        options.timeout = 30;
        options.sandbox = sandbox;
        const auto result = FFprobeService::run({"-v", "error", "-show_entries", "format=duration:stream=codec_type,avg_frame_rate,r_frame_rate",
                                                 "-of", "json", path},
                                                options);
        const nlohmann::json root = ToolAPIJSON::parse(result.stdout.toUtf8());
        if (root.is_discarded())
            return facts;
        if (root.contains("format") && root["format"].contains("duration") && root["format"]["duration"].is_string()) {
            const auto duration = parseCLocaleDouble(QString::fromStdString(root["format"]["duration"].get<std::string>()));
            if (duration && std::isfinite(*duration) && *duration > 0)
                facts.duration = *duration;
        }
        // The loop ends at the first video stream, whether or not that stream has a usable rate.
        for (const nlohmann::json &stream : root.value("streams", nlohmann::json::array())) {
            if (stream.value("codec_type", "") != "video")
                continue;
            // The nominal rate is the stream's average one; without it, the shortest frame the
            // stream can hold is one of its real base rate, the finest its timestamps step by.
            facts.frameDuration = frameDurationAt(rate(stream, "avg_frame_rate"));
            if (!facts.frameDuration)
                facts.frameDuration = frameDurationAt(rate(stream, "r_frame_rate"));
            break;
        }
    } catch (const std::exception &) {
    }
    return facts;
}

} // namespace

std::variant<Service::Request, QString> Service::parseFramesRequest(const HTTPRequest &httpRequest)
{
    if (!httpRequest.body)
        return QStringLiteral("Request body must be valid JSON");
    const std::shared_ptr<const nlohmann::json> document = ToolAPIJSON::document(httpRequest);
    const nlohmann::json &root = *document;
    // A body such as 5 or "x" is answered like broken JSON; an array gets the more exact message
    // below.
    if (root.is_discarded() || !(root.is_object() || root.is_array()))
        return QStringLiteral("Request body must be valid JSON");
    if (!root.is_object())
        return QStringLiteral("Request body must be a JSON object");

    Request request;
    // Writes the trimmed value into the request and returns nothing, or returns the message. A
    // blank value counts as absent.
    const auto text = [&](const char *key, QString &into) -> std::optional<QString> {
        const QString name = QString::fromLatin1(key);
        const auto found = root.find(key);
        if (found == root.end())
            return name + " is required";
        if (!found->is_string())
            return name + " must be a string";
        into = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(found->get<std::string>()));
        if (into.isEmpty())
            return name + " is required";
        return std::nullopt;
    };
    if (auto error = text("asset_path", request.assetPath))
        return *error;
    if (auto error = text("output_dir", request.outputDir))
        return *error;

    // One optional whole-number field: its key, the request member it fills, the range with both
    // ends included, and the message for a value outside it. The reference points into the
    // request, so the table must not outlive it.
    struct Bound {
        const char *key;
        int &into;
        long long low;
        long long high;
        QString rangeMessage;
    };
    const Bound bounds[] = {
        {"num_frames", request.numFrames, 0, maxFrames, QStringLiteral("num_frames must be between 0 and 20")},
        {"max_dim", request.maxDim, 1, std::numeric_limits<int>::max(), QStringLiteral("max_dim must be >= 1")},
        {"jpeg_quality", request.jpegQuality, 1, 100, QStringLiteral("jpeg_quality must be between 1 and 100")},
    };
    // An absent key keeps the request's default, but a null is present and is refused as no
    // integer.
    for (const Bound &bound : bounds) {
        const auto found = root.find(bound.key);
        if (found == root.end())
            continue;
        const auto value = integral(*found);
        if (!value)
            return QString::fromLatin1(bound.key) + " must be an integer";
        if (*value < bound.low || *value > bound.high)
            return bound.rangeMessage;
        // The range check has passed and each upper limit fits in an int, so the conversion loses
        // nothing.
        bound.into = int(*value);
    }

    auto start = seconds(root, "start_time", "startTime");
    if (const QString *error = std::get_if<QString>(&start))
        return *error;
    auto end = seconds(root, "end_time", "endTime");
    if (const QString *error = std::get_if<QString>(&end))
        return *error;
    request.startTimeSeconds = std::get<std::optional<double>>(start);
    request.endTimeSeconds = std::get<std::optional<double>>(end);
    // Either time may stand alone. A start of 0 passes and an end of 0 does not; start 5 with end
    // 5 is refused as an empty range. The asset's own length is unknown here and is compared in
    // extractFrames.
    if (request.startTimeSeconds && *request.startTimeSeconds < 0)
        return QStringLiteral("start_time must be >= 0");
    if (request.endTimeSeconds && *request.endTimeSeconds <= 0)
        return QStringLiteral("end_time must be > 0");
    if (request.startTimeSeconds && request.endTimeSeconds && *request.endTimeSeconds <= *request.startTimeSeconds)
        return QStringLiteral("end_time must be greater than start_time");
    return request;
}

// Accepts a media reference, a file URL, a path under "~", an absolute path or one relative to the
// workspace, and returns a local path or a 400. A reference returns early with the host's answer,
// so the file checks below do not apply to it.
std::variant<QString, Service::ProcessError> Service::resolveAssetURL(const QString &assetPath, const LocalAPIMediaPaths::Scope &scope)
{
    const QString &workspacePath = scope.workspacePath;
    const QString trimmed = Text::trimmingWhitespaceAndNewlines(assetPath);
    if (trimmed.isEmpty())
        return ProcessError{400, QStringLiteral("asset_path is required")};
    try {
        if (scope.isReference(trimmed))
            return scope.resolveReference(trimmed, LocalAPIMediaPaths::ReferenceWording::describe);
        QString path = trimmed;
        const QUrl url(trimmed);
        if (url.isValid() && url.scheme() == u"file")
            path = url.toLocalFile();
        else if (path == u"~" || path.startsWith(QStringLiteral("~/")))
            path = QDir::homePath() + path.mid(1);
        if (!path.startsWith(u'/'))
            path = Paths::joined(workspacePath, path);
        // The call below is made for its checks alone and its result is dropped. It is told not to
        // require the file, so that the messages further down, which tell a folder from an absent
        // file, are the ones sent.
        const QString standardized = Paths::standardized(path);
        // Absolute paths, "~" and ".." are fine as long as the file is media the workspace may use.
        LocalAPIMediaPaths::resolveWorkspaceFile(standardized, scope, {false, true});
        const QFileInfo info(standardized);
        if (!info.exists())
            return ProcessError{400, QStringLiteral("File not found at ") + standardized};
        if (info.isDir())
            return ProcessError{400, QStringLiteral("asset_path must point to a file, not a directory")};
        // A named pipe or a device would hold ffprobe and ffmpeg until a writer came.
        if (!info.isFile())
            return ProcessError{400, QStringLiteral("Path is not a regular file: ") + trimmed};
        return standardized;
    } catch (const LocalHTTPServerError &error) {
        return ProcessError{400, error.description()};
    }
}

// Offsets are counted from the start of the chosen range, not from the start of the file. They
// come in ascending order, and there are as many as asked for even when the span is 0.
std::vector<double> Service::frameOffsets(int count, double span, std::optional<double> frameDuration)
{
    std::vector<double> offsets;
    if (count <= 0)
        return offsets;
    // A single frame comes from the middle: a span of 10 gives 5. Handling it apart also avoids
    // dividing by count - 1 = 0 below.
    if (count == 1) {
        offsets.push_back(span > 0 ? span * 0.5 : 0);
    } else {
        // Evenly spread with both ends included: five frames over 10 s give 0, 2.5, 5, 7.5 and 10.
        for (int i = 0; i < count; ++i)
            offsets.push_back(span > 0 ? double(i) / double(count - 1) * span : 0);
    }
    // Seeking to the very end finds no frame, so the offsets stop one frame short of it. At 25
    // frames a second a span of 10 is bounded at 9.96, which is what the last offset of 10
    // becomes; with the rate unknown the gap is 0.05 s. The least gap of 0.001 matches the
    // millisecond steps of the seek. A span shorter than the gap puts every offset at 0.
    double bound = 0;
    if (span > 0) {
        const double gap = frameDuration && std::isfinite(*frameDuration) && *frameDuration > 0 ? std::max(*frameDuration, 0.001) : 0.05;
        bound = std::max(0.0, span - gap);
    }
    for (double &offset : offsets)
        offset = std::min(bound, std::max(0.0, offset));
    return offsets;
}

int Service::jpegScale(int quality)
{
    const double q = std::clamp(quality, 1, 100);
    // ffmpeg's JPEG scale runs the other way, from 2 (best) to 31 (worst). Quality 100 gives 2, 1
    // gives 31 and 50 gives 16.65, rounded to 17.
    const long scale = std::lround((q - 1) / -99.0 * 29 + 31);
    return int(std::clamp(scale, 2L, 31L));
}

// Finds the size by walking the segments after the FF D8 start marker, without decoding the
// picture. A file that cannot be read, is no JPEG or has no frame header in reach gives nothing.
std::optional<std::pair<int, int>> Service::jpegPixelSize(const QString &path)
{
    const auto bytes = BoundedFile::readIfReadable(path, 64 * BoundedFile::mebibyte);
    if (!bytes || bytes->size() < 4 || uchar(bytes->at(0)) != 0xFF || uchar(bytes->at(1)) != 0xD8)
        return std::nullopt;
    const auto byte = [&](qsizetype at) { return int(uchar(bytes->at(at))); };
    qsizetype at = 2;
    // The size fields reach to at + 8, so this bound keeps the reads below inside the data.
    while (at + 9 < bytes->size()) {
        if (byte(at) != 0xFF)
            return std::nullopt;
        const int marker = byte(at + 1);
        const int length = byte(at + 2) << 8 | byte(at + 3);
        // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC (arithmetic
        // coding conditions). Height is stored before width, high byte first, so 02 D0 reads as
        // 720; the pair is returned as width, height.
        const bool frameHeader = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader)
            return std::pair{byte(at + 7) << 8 | byte(at + 8), byte(at + 5) << 8 | byte(at + 6)};
        // The length counts its own two bytes but not the two of the marker. From offset 2, a
        // segment of length 16 leads to offset 20. Even a length of 0 moves on by 2, so the walk
        // ends.
        at += 2 + length;
    }
    return std::nullopt;
}

// Blocks until the last frame is cut, so it belongs on a worker thread. The first failure ends the
// run: the frames listed so far are not reported, but files already moved into the output folder
// stay there.
std::variant<std::vector<Service::Frame>, Service::ProcessError> Service::extractFrames(const Request &request, const LocalAPIMediaPaths::Scope &scope,
                                                                                       const CancellationToken &cancellation)
{
    const QString &workspacePath = scope.workspacePath;
    auto resolved = resolveAssetURL(request.assetPath, scope);
    if (auto *error = std::get_if<ProcessError>(&resolved))
        return *error;
    const QString asset = std::get<QString>(resolved);
    std::vector<Frame> frames;
    // Returns after the asset has been checked but before the output folder is made or a tool
    // started.
    if (request.numFrames == 0)
        return frames;

    // Appended to the workspace even when it begins with "/", and kept inside it.
    const QString folder = Paths::standardized(Paths::joined(workspacePath, request.outputDir));
    // Two tests: isInside follows links, and the comparison of text makes sure that the root can
    // be cut off the front of the folder below.
    const QString root = Paths::standardized(workspacePath);
    if (!Paths::isInside(folder, root) || !(folder == root || folder.startsWith(root + u'/')))
        return ProcessError{400, QStringLiteral("output_dir must stay inside the ") + scope.workspaceName};
    // Held open from here on: frames land in this folder even if a name on the way becomes a link.
    std::optional<OpenFolder> opened;
    try {
        // What is left below the root: root "/w" and folder "/w/out/a" give "/out/a", and the root
        // itself gives an empty string.
        opened.emplace(OpenFolder::below(root, folder.mid(root.size()), true));
    } catch (const FileSystemError &error) {
        // Opening a link as a folder fails like opening a file does; only a link on the way is a
        // way out of the workspace, a file there is a folder that cannot be made.
        const bool notAFolder = error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR;
        if (notAFolder && FileOps::isSymbolicLink(error.path()))
            return ProcessError{400, QStringLiteral("output_dir must stay inside the ") + scope.workspaceName};
        return ProcessError{500, QStringLiteral("Failed to create output directory: ") + error.description()};
    }

    // The tools read the workspace and its media folders only, each file judged as they open it
    // (a hard link in the workspace to a file outside gives no frame), and write their private
    // folder, from which each frame moves into the open folder under a free name.
    const ScratchFolder privateFolder(QStringLiteral("frames"));
    // Two sandboxes because each is made for one executable, ffprobe or ffmpeg; the folders they
    // get are the same.
    std::shared_ptr<const Sandbox> probeSandbox;
    std::shared_ptr<const Sandbox> cutSandbox;
    try {
        const QStringList mediaRoots = scope.mediaRoots ? scope.mediaRoots() : QStringList();
        probeSandbox = FFmpegSandbox::make({root, mediaRoots, privateFolder.path(), FFmpegSandbox::toolExecutable(true), 30});
        cutSandbox = FFmpegSandbox::make({root, mediaRoots, privateFolder.path(), FFmpegSandbox::toolExecutable(false), 30});
    } catch (const SandboxError &error) {
        return ProcessError{500, "Frame extraction failed: " + error.description()};
    }
    const MediaFacts facts = probe(asset, probeSandbox);
    const double duration = facts.duration;
    const double start = request.startTimeSeconds.value_or(0);
    // Compared only when the probe found a duration; with 0 for unknown, every start would look
    // too late.
    if (request.startTimeSeconds && duration > 0 && duration <= start)
        return ProcessError{400, "start_time must be less than asset duration (" + formatFixed(duration, 2) + "s)"};
    // Without an end time the range runs to the end of the asset, and a later end is cut back to
    // it: duration 8, start 2 and end 20 give a span of 6. With the duration unknown and no end
    // given the span is 0, so each frame is taken at the start time.
    double end = request.endTimeSeconds.value_or(duration);
    if (duration > 0 && duration < end)
        end = duration;
    const double span = std::max(0.0, end - start);

    // Scales down to fit a square of max_dim and never up, keeping the proportions: 1920x1080 with
    // 512 becomes 512x288. The padding then rounds odd sides up, 101 to 102, since 4:2:0 colour
    // covers two pixels each way.
    const QString filter = QStringLiteral("scale=w='min(%1,iw)':h='min(%1,ih)':force_original_aspect_ratio=decrease,pad=w='ceil(iw/2)*2':h='ceil(ih/2)*2'")
                               .arg(request.maxDim);
    // Reported paths repeat output_dir as the agent wrote it, with a slash added where it had
    // none.
    const QString outputPrefix = request.outputDir.endsWith(u'/') ? request.outputDir : request.outputDir + u'/';
    const std::vector<double> offsets = frameOffsets(request.numFrames, span, facts.frameDuration);
    for (int i = 0; i < int(offsets.size()); ++i) {
        const double offset = offsets[size_t(i)];
        const QString name = QStringLiteral("frame_%1_%2s.jpg").arg(i).arg(formatFixed(offset, 2));
        // Rounded down to the millisecond, 12.3456 to 12.345, because formatting it to three
        // places could otherwise round up past the last frame.
        const double seek = std::max(0.0, std::floor((start + offset) * 1000) / 1000);
        // The 30 seconds apply to each ffmpeg run, not to the request as a whole.
        MediaToolRunOptions options;
        options.timeout = 30;
        options.cancellation = cancellation;
        options.sandbox = cutSandbox;
        // ffmpeg writes where it is told, following links; it writes in its private folder.
        const QString scratch = privateFolder.path() + QStringLiteral("/frame-%1.jpg").arg(i);
        QString output;
        // The move into the output folder sits in the same try as the cutting, so a failure there
        // gets the same kind of answer.
        try {
            FFmpegService::run({"-hide_banner", "-loglevel", "error", "-y", "-ss", formatFixed(seek, 3), "-i", asset, "-frames:v", "1",
                                "-q:v", QString::number(jpegScale(request.jpegQuality)), "-pix_fmt", "yuvj420p", "-vf", filter,
                                scratch},
                               options);
            output = opened->pathOf(opened->moveInUnderFreeName(scratch, name));
        } catch (const MediaToolError &error) {
            return ProcessError{500, "Frame extraction failed: " + error.description()};
        } catch (const MemoryLimitError &) {
            return ProcessError{500, "Frame extraction failed: " + FFmpegSandbox::memoryBudgetNote()};
        } catch (const FileSystemError &error) {
            return ProcessError{500, "Frame extraction failed: " + error.description()};
        } catch (const std::exception &error) {
            return ProcessError{500, "Frame extraction failed: " + QString::fromUtf8(error.what())};
        }
        // The name is read back from the moved file, since a name already taken makes it differ
        // from the one asked for. The timestamp is the offset within the range: with start 10, a
        // frame at second 12 of the asset reports 2.
        Frame frame{i, offset, outputPrefix + QFileInfo(output).fileName()};
        // An unreadable size leaves width and height unset and does not fail the frame.
        if (const auto size = jpegPixelSize(output)) {
            frame.width = size->first;
            frame.height = size->second;
        }
        frames.push_back(frame);
    }
    return frames;
}

// Fills in the media kind, the asset path and the prompt. The caller has to set the scope, the
// backend address and the token before passing the request to describe.
std::variant<Service::DescribeRequest, Service::ProcessError> Service::parseCommonFields(const nlohmann::json &object)
{
    const auto field = [&](const char *key) {
        const auto found = object.find(key);
        if (found == object.end())
            return QString();
        // A value that is not a string is taken as its JSON text, so a number 5 for media_kind is
        // read as "5" and refused by the kind check.
        return Text::trimmingWhitespaceAndNewlines(QString::fromStdString(found->is_string() ? found->get<std::string>() : found->dump()));
    };
    DescribeRequest request;
    request.mediaKind = field("media_kind");
    if (request.mediaKind != u"video" && request.mediaKind != u"audio")
        return ProcessError{400, QStringLiteral("media_kind must be 'video' or 'audio'")};
    request.rawAssetPath = field("asset_path");
    if (request.rawAssetPath.isEmpty())
        return ProcessError{400, QStringLiteral("asset_path is required")};
    // Refused rather than ignored, so the agent does not take a description of the whole file for
    // one of a range. A null counts as not given.
    for (const char *key : {"start_time", "startTime", "end_time", "endTime"}) {
        const auto found = object.find(key);
        if (found != object.end() && !found->is_null())
            return ProcessError{400, QStringLiteral("start_time/end_time are not supported on /multimodal_summarizer/describe. "
                                                    "Trim or downscale with ffmpeg_edit first so the file is \u2264 20971520 bytes (20 MiB), "
                                                    "then describe that output. See CLAUDE_FINAL_CUT.md (multimodal_summarizer) for the recipe.")};
    }
    // A prompt that is blank or no string is left out without an error.
    if (const auto prompt = object.find("prompt"); prompt != object.end() && prompt->is_string()) {
        const QString text = Text::trimmingWhitespaceAndNewlines(QString::fromStdString(prompt->get<std::string>()));
        if (!text.isEmpty())
            request.prompt = text;
    }
    return request;
}

// Takes the request by value because the coroutine's frame has to own it across the await.
// Failures leave as exceptions: ProcessError for what the agent can correct, other types for the
// rest.
QCoro::Task<QString> Service::describe(DescribeRequest request)
{
    auto resolved = resolveAssetURL(request.rawAssetPath, request.scope);
    if (auto *error = std::get_if<ProcessError>(&resolved))
        throw *error;
    const QString path = std::get<QString>(resolved);
    // Needed for media references, which resolveAssetURL returns without looking for the file.
    if (!QFileInfo::exists(path))
        throw ProcessError{400, "Could not stat describe input at " + path + ": the file does not exist"};
    // Read as the route's ffmpeg would have it opened: a hard link to a file outside, or a link
    // swapped in since the path was checked, sends nothing.
    std::shared_ptr<const JudgedMediaFile> file;
    try {
        file = JudgedMediaFile::open(path, path, request.scope, -1);
    } catch (const LocalHTTPServerError &error) {
        throw ProcessError{400, error.description()};
    }
    // The size is that of the opened file, so swapping the path afterwards does not change what is
    // measured. The check comes before the scratch folder is made, so a refusal leaves nothing to
    // clean up.
    if (file->size() > describeByteLimit)
        throw ProcessError{400, "Describe input is " + QString::number(file->size()) + " bytes; limit is 20971520 bytes (20 MiB). "
                                "Use ffmpeg_edit to trim, downscale (\u2264512px long edge), and/or reduce fps (~8) "
                                "into a scratch file under the limit, then call multimodal_summarizer on that file. "
                                "See CLAUDE_FINAL_CUT.md (multimodal_summarizer) for the recipe."};
    const QString scratch = makeDescribeScratchFolder();
    // Copied on its own so that the client's token function holds a value and does not refer to
    // the request.
    const std::optional<QString> token = request.authToken;
    auto client = std::make_shared<VideoChunkDescribeClient>(request.backendBaseURL, [token] { return token; },
                                                             VideoChunkDescribeClient::chunkOfAVideoTimeoutMilliseconds);
    ClientVideoPreprocessingOrchestrator::Configuration configuration = ClientVideoPreprocessingOrchestrator::describeRouteConfiguration(client);
    // A failure is kept here and thrown again after the folder is gone, so one removal serves
    // success and failure alike.
    std::exception_ptr failure;
    QString text;
    try {
        // What is described is a private copy of the judged file, read by tools in the ffmpeg
        // route's sandbox: a playlist or list naming files outside gives them nothing.
        const QString copy = privateCopy(*file, scratch);
        configuration.toolSandbox = FFmpegSandbox::make({request.scope.workspacePath,
                                                         request.scope.mediaRoots ? request.scope.mediaRoots() : QStringList(), scratch,
                                                         FFmpegSandbox::toolExecutable(true), VideoProxyChunkSplitter::segmentationTimeoutSeconds});
        // Local to the try block, so the orchestrator is destroyed before the folder it worked in
        // is removed.
        ClientVideoPreprocessingOrchestrator orchestrator(configuration);
        text = co_await orchestrator.describeMedia(copy, request.mediaKind, request.prompt, std::nullopt, std::nullopt, scratch);
    } catch (...) {
        failure = std::current_exception();
    }
    ClientVideoPreprocessingOrchestrator::removeScratchDirectory(scratch);
    if (failure)
        std::rethrow_exception(failure);
    co_return text;
}

// Sorts a failure by rethrowing it: ProcessError keeps its own status and message, other standard
// exceptions become 502 with the text from describeError, and anything else becomes 502 with a
// fixed text. The pointer must not be null, since a null one cannot be rethrown.
std::pair<int, QString> Service::describeErrorAnswer(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const ProcessError &failure) {
        return {failure.status, failure.message};
    } catch (const std::exception &other) {
        return {502, describeError(other)};
    } catch (...) {
        return {502, QStringLiteral("Describe failed")};
    }
}

} // namespace quorvel
