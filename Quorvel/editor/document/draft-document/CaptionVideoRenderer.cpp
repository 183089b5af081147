/*
 * Draws a caption as a series of transparent PNG frames and has FFmpeg turn them into a ProRes
 * 4444 video that keeps the alpha channel. render works out the frame count, the effects and one
 * content size for the whole clip, then draws frame after frame on the blocking executor;
 * encodeOverlayVideo starts from finished images instead. Both pass their frames through a
 * FrameFolder and end in encodeFrameFolder, which runs FFmpeg and clears the frames away. Size and
 * FFmpeg are checked before the first frame is written, so a hopeless job fails early.
 */
#include "Quorvel/editor/document/draft-document/CaptionVideoRenderer.h"

#include "Quorvel/editor/document/canvas-geometry/CaptionRenderWindow.h"
#include "Quorvel/editor/document/canvas-geometry/SegmentGeometry.h"
#include "Quorvel/editor/document/draft-document/ExportValues.h"
#include "Quorvel/editor/document/draft-document/FFmpegProcessRunner.h"
#include "platform/foundation/ApplicationTeardownGate.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/CancelledError.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/foundation/UuidText.h"
#include "platform/shapes/ContinuousCorners.h"
#include "shared/process/FFmpegService.h"
#include "shared/timeline-model/SegmentModel.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace quorvel {

namespace {

// In seconds, about 4.2 ms: a quarter of a frame at 60 fps.
constexpr double windowTolerance = 1.0 / 240;
// Spacing, padding and radius are in content units. The painter's scale turns them into pixels, so
// they must not be multiplied by drawingScale again.
constexpr double wordSpacing = 4;
constexpr double horizontalPadding = 12;
constexpr double verticalPadding = 8;
constexpr double cornerRadius = 4;
// 72 dots per inch: one point of font size is one unit of the content size.
constexpr int pointDotsPerMeter = 2835;

QString overlayCategory() { return QStringLiteral("CaptionOverlay"); }

// Unset, unknown or differently cased text gives center, since the comparison is exact and an
// empty optional equals neither word.
CaptionRenderGroupAlignment groupAlignment(const std::optional<QString> &text)
{
    if (text == QLatin1String("left"))
        return CaptionRenderGroupAlignment::left;
    if (text == QLatin1String("right"))
        return CaptionRenderGroupAlignment::right;
    return CaptionRenderGroupAlignment::center;
}

QList<CaptionRenderGroupModel> renderGroups(const std::optional<QList<CaptionRenderGroupModelDecodable>> &entries,
                                            qint64 wordCount)
{
    QList<CaptionRenderGroupModel> groups;
    for (const auto &entry : entries.value_or(QList<CaptionRenderGroupModelDecodable>{})) {
        CaptionRenderGroupModel group;
        // An id that is absent or does not parse is replaced by a new one, so a group is not lost
        // over its id.
        group.id = entry.id ? parseUuid(*entry.id).value_or(QUuid::createUuid()) : QUuid::createUuid();
        // Start is raised to 0 and end to at least start: -2…3 becomes 0…3, and 5…2 becomes 5…5.
        // The upper limit depends on the number of words, which is passed to
        // sanitizeCaptionRenderGroups below.
        group.startWordIndex = std::max<qint64>(0, entry.startWordIndex);
        group.endWordIndex = std::max(group.startWordIndex, entry.endWordIndex);
        group.alignment = groupAlignment(entry.alignment);
        groups.append(group);
    }
    return sanitizeCaptionRenderGroups(groups, wordCount);
}

// The segment the geometry and window rules read: the caption's layout at the effect scale.
SegmentModel workingSegment(const CaptionSegment &caption, const QList<CaptionWordModel> &words,
                            const std::optional<QList<CaptionEffectPreset>> &effects, double duration, double scale)
{
    SegmentModel fields;
    fields.id = QUuid::createUuid();
    fields.type = AssetModelType::caption;
    fields.trackName = QStringLiteral("caption");
    fields.duration = duration;
    fields.transform.transformX = caption.transformX;
    fields.transform.transformY = caption.transformY;
    fields.transform.alpha = caption.alpha;
    fields.text = caption.text;
    fields.fontName = caption.style.fontName;
    // The size is measured with the enlarged font so that a word at its largest still has room:
    // size 54 with a scale of 1.2 is laid out as 64.8. Drawing starts from the unscaled style, and
    // the presets enlarge the word themselves.
    fields.fontSize = caption.style.fontSize * scale;
    // Without words no transcript is attached, and the segment is measured by its text and font
    // alone.
    if (!words.isEmpty()) {
        CaptionTranscriptModel transcript;
        transcript.provider = CaptionTranscriptionModelProvider::manual;
        transcript.words = words;
        transcript.renderGroups = renderGroups(caption.renderGroups, words.size());
        transcript.effects = effects.value_or(QList<CaptionEffectPreset>{});
        transcript.apiText = caption.text;
        fields.caption = transcript;
    }
    return SegmentModel::make(fields);
}

// The colour at `alpha` times its own opacity, as the canvas draws a caption's colours.
QColor colorWithAlpha(const RGBAColor &color, double alpha)
{
    // The two opacities multiply: alpha 0.5 on a colour with opacity 0.8 gives 0.4. Both are
    // clamped first so that the product stays within the 0…1 that QColor accepts.
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green), static_cast<float>(color.blue),
                            static_cast<float>(std::clamp(alpha, 0.0, 1.0) * std::clamp(color.alpha, 0.0, 1.0)));
}

QFont fontFor(const TextStyle &style)
{
    QFont font;
    // An empty name is treated like a missing one and leaves the application's default family in
    // place.
    if (style.fontName && !style.fontName->isEmpty())
        font.setFamily(*style.fontName);
    font.setWeight(QFont::Normal);
    // Qt accepts only point sizes above zero, so a zero or negative size from a style or a preset
    // is raised to 0.1.
    font.setPointSizeF(std::max(style.fontSize, 0.1));
    return font;
}

// What stays the same for all frames of one render. The pointers are borrowed from render's
// locals, which live on while it awaits the drawing.
struct FrameInputs {
    QSizeF contentSize;
    const TextStyle *style;
    const QList<CaptionWordModel> *words;
    const QList<CompiledCaptionEffectPreset> *presets;
};

// The style of one word at one moment. Only the spoken word passes through the presets; the rest
// keep the caption's base style. Each preset receives the style the previous one returned, so the
// list must already be sorted by zIndex.
TextStyle resolvedStyle(const FrameInputs &inputs, qsizetype index, std::optional<qsizetype> spoken, double time)
{
    TextStyle style = *inputs.style;
    if (!spoken || *spoken != index || inputs.presets->isEmpty())
        return style;
    const CaptionWordModel &word = inputs.words->at(index);
    // Gives a word without length a tiny one, so that style functions see an end after the start:
    // 1.5…1.5 is passed on as 1.5…1.5001.
    const double end = word.end > word.start ? word.end : word.start + 0.0001;
    for (const auto &preset : *inputs.presets) {
        if (preset.styleFunction)
            style = preset.styleFunction(style, word.start, end, time);
    }
    return style;
}

// One frame: the background box and the row of visible words, centred and clipped to the content.
QImage drawFrame(const FrameInputs &inputs, QList<qsizetype> visible, std::optional<qsizetype> spoken, double time)
{
    // Rounded up so that a partly covered pixel at the right or bottom edge still belongs to the
    // image.
    const double width = std::ceil(inputs.contentSize.width() * CaptionVideoRenderer::drawingScale);
    const double height = std::ceil(inputs.contentSize.height() * CaptionVideoRenderer::drawingScale);
    // A side past what an image can hold is no image, as one the memory cannot hold.
    constexpr double largestSide = std::numeric_limits<int>::max();
    QImage image;
    // The check must come before the cast, as converting a double beyond the int range is
    // undefined. A NaN side fails the comparison as well and leaves the image null, which is
    // reported below.
    if (width <= largestSide && height <= largestSide)
        image = QImage(QSize(static_cast<int>(width), static_cast<int>(height)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) {
        throw ExportError::unsupportedFeature(QStringLiteral("Failed to render caption frame of %1x%2 pixels")
                                                  .arg(QString::number(width, 'f', 0), QString::number(height, 'f', 0)));
    }
    image.setDotsPerMeterX(pointDotsPerMeter);
    image.setDotsPerMeterY(pointDotsPerMeter);
    image.fill(Qt::transparent);
    // Without words the view is empty: not even its background box is drawn.
    if (inputs.words->isEmpty())
        return image;
    QPainter painter;
    if (!painter.begin(&image))
        throw ExportError::unsupportedFeature(QStringLiteral("Failed to render caption frame"));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.scale(CaptionVideoRenderer::drawingScale, CaptionVideoRenderer::drawingScale);
    const QRectF frame(QPointF(0, 0), inputs.contentSize);
    // Set after the scale, so the clip is in content units. Words that a preset enlarges past the
    // content are cut at its edge.
    painter.setClipRect(frame);

    const TextStyle &style = *inputs.style;
    if (style.backgroundColor && style.backgroundAlpha > 0) {
        QPainterPath box;
        box.addPath(continuousRoundedRect(frame, cornerRadius));
        painter.fillPath(box, colorWithAlpha(*style.backgroundColor, style.backgroundAlpha));
    }

    // Indices are put in ascending order so that the words read as spoken. The list is taken by
    // value, which keeps the sorting local to this frame.
    std::sort(visible.begin(), visible.end());
    struct Word {
        QString text;
        QFont font;
        QColor color;
        QSizeF size;
    };
    QList<Word> row;
    double rowWidth = 0;
    double rowHeight = 0;
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const qsizetype index = visible.at(i);
        // An index outside the word list is passed over without an error, so the lookups that
        // follow stay in bounds.
        if (index < 0 || index >= inputs.words->size())
            continue;
        const TextStyle wordStyle = resolvedStyle(inputs, index, spoken, time);
        Word word;
        // A word followed by another index carries a trailing space, which counts in its measured
        // width on top of wordSpacing. The gap between two words is thus the width of a space plus
        // 4 units.
        word.text = inputs.words->at(index).text + (i + 1 < visible.size() ? QStringLiteral(" ") : QString());
        word.font = fontFor(wordStyle);
        word.color = colorWithAlpha(wordStyle.fontColor, wordStyle.fontAlpha);
        painter.setFont(word.font);
        // Measured against the painter's device, whose 72 dpi make a point one unit, so the widths
        // are in the units the words are drawn in.
        const QFontMetricsF metrics(painter.font(), painter.device());
        word.size = QSizeF(metrics.horizontalAdvance(word.text), metrics.height());
        rowWidth += word.size.width() + (row.isEmpty() ? 0 : wordSpacing);
        rowHeight = std::max(rowHeight, word.size.height());
        row.append(word);
    }
    const double paddedWidth = rowWidth + 2 * horizontalPadding;
    const double paddedHeight = rowHeight + 2 * verticalPadding;
    // Centres the row: in a 300 wide frame a 200 wide row is padded to 224 and starts at 38 + 12 =
    // 50. A row wider than the frame gets a negative start and is clipped on both sides.
    double x = (frame.width() - paddedWidth) / 2 + horizontalPadding;
    const double rowTop = (frame.height() - paddedHeight) / 2 + verticalPadding;
    for (const Word &word : row) {
        painter.setFont(word.font);
        painter.setPen(word.color);
        // Words of different height are centred on the row's middle: in a row 60 high, a word 40
        // high starts 10 lower than the row's top.
        const QRectF box(x, rowTop + (rowHeight - word.size.height()) / 2, word.size.width(), word.size.height());
        painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, word.text);
        x += word.size.width() + wordSpacing;
    }
    // Ends the painting before the image is returned, as no painter may still be active on it when
    // it is handed on.
    painter.end();
    return image;
}

// The frame files of one encode. They go into a folder of their own (0700) inside the caller's
// folder, which is shared: a project's caption overlays, an export's generated media beside the
// user's own files. Fixed frame names there would let two encodes at once take and delete each
// other's frames, and replace or delete a user's file of that name. The folder is made at the
// first frame, where the first frame file would be written, and fails as that write would.
class FrameFolder {
public:
    explicit FrameFolder(QString parent)
        : m_parent(std::move(parent))
    {
    }

    // Encoded first, then written: a frame that cannot become PNG and a file that cannot be
    // written fail apart, the write with its own error. Frames written before either stay.
    void append(const QImage &frame)
    {
        // PNG data is built in memory first, so an image that cannot be encoded creates neither a
        // folder nor a file.
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        // PNG keeps the frame's alpha channel as drawn.
        if (frame.isNull() || !QImageWriter(&buffer, "PNG").write(frame)) {
            LogSink::warning(overlayCategory(), QStringLiteral("Failed to encode caption frame %1 to PNG before FFmpeg step.").arg(m_count));
            throw ExportError::unsupportedFeature(QStringLiteral("Failed to convert frame %1 to PNG").arg(m_count));
        }
        if (m_path.isEmpty()) {
            // mkdtemp overwrites the X characters in place, hence the local byte array; afterwards
            // it holds the path of the folder that was made.
            QByteArray pattern = QFile::encodeName(QDir(m_parent).filePath(QStringLiteral("caption-frames-XXXXXX")));
            if (!::mkdtemp(pattern.data()))
                throw FileSystemError::fromErrno(QFile::decodeName(pattern), QStringLiteral("mkdtemp"));
            m_path = QFile::decodeName(pattern);
        }
        FileOps::writeWorkingFile(QDir(m_path).filePath(frameName(m_count)), png);
        // Raised only after the write succeeded, so the count is also the number of the next frame
        // and the limit for removeFrames.
        ++m_count;
    }

    // After FFmpeg has run: each frame file, one by one (one that cannot go is passed over), then
    // the folder itself once it is empty.
    void removeFrames()
    {
        // No folder was made if no frame got this far. An empty path must not go on, because QDir
        // reads it as the current directory.
        if (m_path.isEmpty())
            return;
        for (qint64 i = 0; i < m_count; ++i)
            QFile::remove(QDir(m_path).filePath(frameName(i)));
        QDir().rmdir(m_path);
    }

    // For a render that is given up: removes the folder together with its contents. There is no
    // destructor that does this, so an owner that wants the frames gone must call discard or
    // removeFrames.
    void discard()
    {
        if (!m_path.isEmpty())
            FileOps::discardItem(m_path);
    }

    QString path() const { return m_path; }
    // Must agree with frameName, since FFmpeg finds the files by this pattern. Both pad to five
    // digits and let longer numbers grow: frame_00007.png, frame_123456.png.
    QString pattern() const { return QDir(m_path).filePath(QStringLiteral("frame_%05d.png")); }

private:
    static QString frameName(qint64 index)
    {
        return QString::asprintf("frame_%05lld", static_cast<long long>(index)) + QStringLiteral(".png");
    }

    QString m_parent;
    QString m_path;
    qint64 m_count = 0;
};

// The overlay's whole pixels, as the graph's scale filter takes them.
struct OverlaySize {
    qint64 width = 0;
    qint64 height = 0;
};

// Cuts each side down to whole pixels, 640.9 to 640, and refuses a side below 1, so 0.5 is an
// error and not a zero for the scale filter.
OverlaySize overlayPixelSize(const QRectF &contentRect)
{
    const double width = std::trunc(contentRect.width());
    const double height = std::trunc(contentRect.height());
    // 2^63, exactly a double: a side at or past it has no whole number of pixels to give.
    constexpr double noWholeNumber = 9223372036854775808.0;
    // Written as negated comparisons because every comparison with NaN is false: a NaN side fails
    // the test and is refused along with the sides that are too small or too large.
    if (!(width >= 1) || !(height >= 1) || !(width < noWholeNumber) || !(height < noWholeNumber)) {
        LogSink::warning(overlayCategory(), QStringLiteral("Cannot encode caption overlay video: invalid bounds %1x%2.")
                                                .arg(formatFixed(contentRect.width(), 2), formatFixed(contentRect.height(), 2)));
        throw ExportError::unsupportedFeature(QStringLiteral("Invalid caption overlay bounds %1x%2")
                                                  .arg(formatDouble(contentRect.width()), formatDouble(contentRect.height())));
    }
    return {static_cast<qint64>(width), static_cast<qint64>(height)};
}

// The FFmpeg the caller names, else the one the service finds.
QUrl requireFFmpeg(const std::optional<QUrl> &ffmpegURL = std::nullopt)
{
    const std::optional<QUrl> executable = FFmpegService::resolveExecutableURL(ffmpegURL);
    if (!executable) {
        LogSink::warning(overlayCategory(), QStringLiteral("Cannot encode caption overlay video: FFmpeg binary could not be resolved."));
        throw ExportError::ffmpegBinaryNotFound(FFmpegService::missingBinaryHintURL());
    }
    return *executable;
}

void logEncoding(qint64 frameCount, double fps, OverlaySize size, const QUrl &outputURL)
{
    LogSink::info(overlayCategory(), QStringLiteral("Encoding caption overlay video (frames=%1, fps=%2, size=%3x%4, output=%5).")
                                         .arg(frameCount)
                                         .arg(formatFixed(fps, 2))
                                         .arg(size.width)
                                         .arg(size.height)
                                         .arg(QFileInfo(outputURL.toLocalFile()).fileName()));
}

// Runs FFmpeg over the written frames. `frames` and `outputURL` are references held across a
// suspension, so the caller must keep them alive until the task ends; both callers await it at
// once.
QCoro::Task<void> encodeFrameFolder(FrameFolder &frames, const QUrl &outputURL, double fps, OverlaySize size, QUrl ffmpeg)
{
    // "-y" overwrites an existing output instead of asking. The scale filter brings the frames
    // from drawing scale down or up to the overlay size, and yuva444p10le with profile 4444
    // carries the alpha channel. With the log level at error, stderr stays short enough to be
    // quoted below.
    const QStringList arguments = {
        QStringLiteral("-y"),          QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
        QStringLiteral("-f"),          QStringLiteral("image2"),       QStringLiteral("-framerate"), formatFixed(fps, 2),
        QStringLiteral("-i"),          frames.pattern(),               QStringLiteral("-vf"),
        QStringLiteral("scale=%1:%2").arg(size.width).arg(size.height),
        QStringLiteral("-c:v"),        QStringLiteral("prores_ks"),    QStringLiteral("-pix_fmt"), QStringLiteral("yuva444p10le"),
        QStringLiteral("-profile:v"),  QStringLiteral("4444"),         outputURL.toLocalFile()};
    // A run that cannot start throws as it is, and leaves the frames where they are.
    FFmpegProcessResult run;
    // The lambda captures locals by reference. They stay valid because the coroutine is suspended
    // here until the process has finished.
    co_await BlockingExecutor::shared().runBlocking(
        [&] { run = runFFmpegProcess(ffmpeg.toLocalFile(), arguments, frames.path()); });
    // Comes before the status check so that the frames are removed after a failed run too.
    frames.removeFrames();
    if (run.status != 0) {
        // Cut between characters, so a flag or an accent at the edge is never left half.
        const QString excerpt =
            run.standardError.isEmpty() ? QStringLiteral("<empty>") : Text::graphemePrefix(run.standardError, 1000);
        LogSink::warning(overlayCategory(), QStringLiteral("FFmpeg failed while encoding caption overlay video (status=%1, output=%2, stderr=%3).")
                                                .arg(run.status)
                                                .arg(QFileInfo(outputURL.toLocalFile()).fileName(), excerpt));
        throw ExportError::processLaunchFailed();
    }
    LogSink::info(overlayCategory(), QStringLiteral("Caption overlay video encoded successfully at %1.").arg(outputURL.toLocalFile()));
}

} // namespace

// The compiler is borrowed and must outlive the calls to render. It may be null, in which case
// captions are drawn without effects.
CaptionVideoRenderer::CaptionVideoRenderer(Config config, const CaptionEffectPresetCompiler *compiler)
    : m_config(std::move(config))
    , m_compiler(compiler)
{
}

std::optional<qint64> CaptionVideoRenderer::frameCount(double duration, double fps)
{
    // Rounded up so that the last part of a frame is covered: 2.5 s at 30 fps gives 75 frames,
    // 2.51 s gives 76. A zero or negative duration still gives one frame, while a rate that is not
    // positive or a product that is not finite gives none.
    const double product = duration * fps;
    if (!std::isfinite(product) || !std::isfinite(fps) || fps <= 0)
        return std::nullopt;
    const double frames = std::max(1.0, std::ceil(product));
    // 2^63, exactly a double: a count at or past it has no 64-bit integer.
    if (frames >= 9223372036854775808.0)
        return std::nullopt;
    return static_cast<qint64>(frames);
}

// The arguments are taken by value because the coroutine goes on using them after it has
// suspended, when the caller's own objects may be gone.
QCoro::Task<void> CaptionVideoRenderer::render(CaptionSegment segment, std::optional<QList<CaptionEffectPreset>> effects,
                                               std::optional<QList<CaptionWordModel>> words, QUrl outputURL,
                                               double duration, CancellationToken cancellation) const
{
    const auto count = frameCount(duration, m_config.fps);
    if (!count) {
        throw ExportError::unsupportedFeature(QStringLiteral("Cannot render a caption of %1 s at %2 fps")
                                      .arg(formatShortest(duration), formatShortest(m_config.fps)));
    }
    // A given effects list replaces the segment's presets entirely, even when it is empty; only an
    // absent one falls back to them.
    const auto presetList = effects ? effects : segment.presets;
    QList<CompiledCaptionEffectPreset> presets = m_compiler ? m_compiler->compile(presetList.value_or(QList<CaptionEffectPreset>{}))
                                                            : QList<CompiledCaptionEffectPreset>{};
    // Lower zIndex first, so a higher one is applied later and has the last word on a property
    // both set. The stable sort keeps presets of equal zIndex in the order they were compiled.
    std::stable_sort(presets.begin(), presets.end(), [](const auto &a, const auto &b) { return a.zIndex < b.zIndex; });
    double scale = 1;
    bool anyScale = false;
    for (const auto &preset : presets) {
        if (preset.maxScaleMultiplier) {
            // Takes the largest multiplier, and anyScale lets the first one replace the initial 1.
            // A lone 0.8 therefore stays 0.8, 0.8 with 1.3 gives 1.3, and without any multiplier
            // the scale is 1.
            scale = anyScale ? std::max(scale, *preset.maxScaleMultiplier) : *preset.maxScaleMultiplier;
            anyScale = true;
        }
    }
    const QList<CaptionWordModel> wordList = words.value_or(QList<CaptionWordModel>{});
    const SegmentModel working = workingSegment(segment, wordList, effects, duration, scale);
    const QSizeF contentSize =
        SegmentGeometry::make(working, nullptr, std::nullopt, std::nullopt, std::nullopt, QSizeF(m_config.width, m_config.height))
            .canonicalRect()
            .size();
    // Being larger than the canvas is only logged; rendering goes on at the full content size.
    if (contentSize.width() > m_config.width || contentSize.height() > m_config.height) {
        LogSink::info(QStringLiteral("Export2VideoService"),
                              QStringLiteral("⚠️ Caption bounds (%1x%2) exceed canvas ( %3x%4 ). Content will be clipped.")
                                  .arg(formatFixed(contentSize.width(), 1), formatFixed(contentSize.height(), 1))
                                  .arg(m_config.width)
                                  .arg(m_config.height));
    }
    const OverlaySize pixelSize = overlayPixelSize(QRectF(QPointF(0, 0), contentSize));
    const QUrl ffmpeg = requireFFmpeg();

    FrameFolder frames(m_config.tempDirectory);
    // Copied into locals, so the code after the first co_await does not read m_config any more.
    const double fps = m_config.fps;
    const qint64 frameTotal = *count;
    logEncoding(frameTotal, fps, pixelSize, outputURL);
    co_await BlockingExecutor::shared().runBlocking([&] {
        // Frames are drawn with the GUI platform's fonts, which go with the application object:
        // its teardown stops the drawing at the next frame, as cancelled.
        const std::optional<ApplicationTeardownGate::Pass> pass = ApplicationTeardownGate::enter();
        // Without a pass the application is already going down, and no font may be touched. A pass
        // obtained is held until the lambda ends, that is, for all frames.
        if (!pass)
            throw CancelledError();
        const FrameInputs inputs{contentSize, &segment.style, &wordList, &presets};
        for (qint64 i = 0; i < frameTotal; ++i) {
            // A render given up wants none of its frames.
            if (ApplicationTeardownGate::isClosing() || cancellation.isCancelled()) {
                frames.discard();
                throw CancelledError();
            }
            // Computed from the frame number and not summed up, so rounding errors do not build
            // up: frame 90 at 30 fps is at exactly 3 s.
            const double time = static_cast<double>(i) / fps;
            QList<qsizetype> visible;
            std::optional<qsizetype> spoken;
            // Each empty frame says why it is empty, as the frames are drawn.
            if (wordList.isEmpty()) {
                LogSink::warning(QStringLiteral("Export"),
                                 QStringLiteral("Skipping caption rendering due to empty word list for segment ") + uuidText(working.id));
            } else {
                // Between windows nothing is visible. Such a frame still has its background box if
                // the style has one, unlike a caption without words, whose frames stay wholly
                // transparent.
                if (const auto window = activeCaptionWindow(working, time, duration, windowTolerance))
                    visible = window->wordIndices;
                spoken = captionWordIndex(working, time);
            }
            // Each frame is written as soon as it is drawn, so one image at a time is in memory
            // however long the caption is.
            frames.append(drawFrame(inputs, visible, spoken, time));
        }
    });
    co_await encodeFrameFolder(frames, outputURL, fps, pixelSize, ffmpeg);
}

// Encodes images that are already drawn. The output size comes from contentRect and not from the
// images, which FFmpeg scales to it.
QCoro::Task<void> encodeOverlayVideo(QList<QImage> images, QUrl outputURL, QString frameDirectory, std::optional<QUrl> ffmpegURL,
                                     double fps, QRectF contentRect)
{
    if (images.isEmpty()) {
        LogSink::warning(overlayCategory(), QStringLiteral("Cannot encode caption overlay video: frame sequence is empty."));
        throw ExportError::unsupportedFeature(QStringLiteral("No frames to encode"));
    }
    // Resolved before the frame folder exists, so a missing FFmpeg or a bad size leaves nothing on
    // disk.
    const QUrl ffmpeg = requireFFmpeg(ffmpegURL);
    const OverlaySize size = overlayPixelSize(contentRect);
    FrameFolder frames(frameDirectory);
    logEncoding(images.size(), fps, size, outputURL);
    co_await BlockingExecutor::shared().runBlocking([&] {
        for (const QImage &image : images)
            frames.append(image);
    });
    co_await encodeFrameFolder(frames, outputURL, fps, size, ffmpeg);
}

} // namespace quorvel
