/*
 * Plays one picked movie as the only clip of a store that the view owns. A load runs straight
 * through: the file is copied by the media loader, probed with ffprobe, written into the store as
 * one asset and one segment, and then handed to playback. Play state and playhead live in the
 * store; the view writes them there and listens to the store's signals to drive the controller and
 * its own widgets. refresh() rebuilds what the widgets show from m_activeAsset, m_clipDuration and
 * m_scrubberValue, so a change to one of these needs a refresh() after it.
 */
#include "Quorvel/editor/ui/inspector/CaptionPoCView.h"

#include "Quorvel/editor/rendering/playback/MultisourcePlaybackController.h"
#include "Quorvel/editor/rendering/preview/PreviewFrameLoader.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "Quorvel/editor/ui/player/MultisourceVideoPlayer.h"
#include "platform/foundation/NumberFormat.h"
#include "platform/foundation/NumberParsing.h"
#include "platform/player/SoftwarePlayer.h"
#include "shared/config/AppDataPaths.h"
#include "shared/config/LaunchEnvironment.h"
#include "shared/process/FFprobeService.h"
#include "shared/runtimes/UserFacingErrorMessages.h"
#include "shared/ui-kit/ContinuousCorners.h"
#include "shared/ui-kit/Surfaces.h"
#include "shared/ui-kit/SymbolGlyph.h"
#include "shared/ui-kit/SystemColors.h"
#include "shared/ui-kit/PlainTextAlert.h"
#include "shared/ui-kit/ProminentButtonStyle.h"

#include <QDateTime>
#include <QEvent>
#include <QHideEvent>
#include <QShowEvent>
#include <QFileDialog>
#include <QMimeDatabase>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <cmath>

namespace quorvel {

namespace {

// The clip length, in seconds, for a movie whose duration is missing, not finite or not above
// zero.
constexpr double pocFallbackDuration = 5.0;
constexpr int pocScrubberScale = 1000; // slider steps per second

// The size is set in pixels, and a fraction is dropped.
QFont sizedFont(const QWidget *widget, double pointSize)
{
    QFont font = widget->font();
    font.setPixelSize(int(pointSize));
    return font;
}

void setSecondary(QLabel *label)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, SystemColors::secondaryText());
    label->setPalette(palette);
}

// The empty stage: a dashed rounded frame around the hint to load a movie.
class CaptionPoCPlaceholder : public QWidget {
public:
    explicit CaptionPoCPlaceholder(QWidget *parent)
        : QWidget(parent)
    {
        auto *column = new QVBoxLayout(this);
        column->setAlignment(Qt::AlignCenter);
        column->setSpacing(8);
        auto *film = new QLabel(symbolGlyph(QStringLiteral("film")), this);
        film->setObjectName(QStringLiteral("placeholderSymbol"));
        film->setFont(sizedFont(film, 26));
        film->setAlignment(Qt::AlignCenter);
        column->addWidget(film);
        auto *hint = new QLabel(CaptionPoCView::tr("Load a .mov file to play it on the canvas"), this);
        hint->setObjectName(QStringLiteral("placeholderHint"));
        hint->setFont(sizedFont(hint, 12));
        hint->setAlignment(Qt::AlignCenter);
        column->addWidget(hint);
        for (QLabel *label : {film, hint})
            setSecondary(label);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // Dash lengths are in pen widths: 8 on, 8 off.
        QPen pen(SystemColors::secondaryText(), 1.5, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
        pen.setDashPattern({8 / 1.5, 8 / 1.5});
        painter.setPen(pen);
        // The inset is half of the 1.5-wide pen, so the outer half of the stroke is not cut off at
        // the widget's edge.
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), 24));
    }
};

// Reads a rate written as a fraction or as a plain number: "30000/1001" gives about 29.97 and "25"
// gives 25. A part that does not parse or a zero denominator, as in "0/0", gives no rate.
std::optional<double> frameRateOf(const QString &ratio)
{
    const qsizetype slash = ratio.indexOf(QLatin1Char('/'));
    if (slash < 0)
        return parseCLocaleDouble(ratio);
    const std::optional<double> num = parseCLocaleDouble(QStringView(ratio).left(slash));
    const std::optional<double> den = parseCLocaleDouble(QStringView(ratio).mid(slash + 1));
    if (!num || !den || *den == 0)
        return std::nullopt;
    return *num / *den;
}

// The rotation a stream's display matrix or its "rotate" tag asks for, in degrees.
double rotationOf(const QJsonObject &stream)
{
    // The first side data entry with a numeric rotation wins; the tag is read only when there is
    // none, and a missing or unreadable tag counts as 0.
    for (const QJsonValue &entry : stream.value(QStringLiteral("side_data_list")).toArray()) {
        const QJsonValue rotation = entry.toObject().value(QStringLiteral("rotation"));
        if (rotation.isDouble())
            return rotation.toDouble();
    }
    const QJsonValue tag = stream.value(QStringLiteral("tags")).toObject().value(QStringLiteral("rotate"));
    return parseCLocaleDouble(tag.toString()).value_or(0);
}

// A side that is not finite becomes 0, which applyDraftGeometry() takes as "keep the draft's
// side".
qint64 roundedSide(double side)
{
    return std::isfinite(side) ? qint64(std::round(std::abs(side))) : 0;
}

} // namespace

CaptionPoCView::CaptionPoCView(std::unique_ptr<EditorStore> store, std::shared_ptr<MultisourcePlaybackController> controller,
                               QWidget *parent)
    : QWidget(parent)
    , m_store(std::move(store))
    , m_controller(std::move(controller))
{
    setObjectName(QStringLiteral("CaptionPoCView"));
    // Without a controller from the caller the view makes its own. mediaLoader() reads m_store, so
    // this has to come after the store has been moved in.
    if (!m_controller) {
        MultisourcePlaybackController::Options options;
        options.frameLoader = mediaLoader();
        m_controller = std::make_shared<MultisourcePlaybackController>(std::make_shared<SoftwarePlayer>(), options);
    }
    setAutoFillBackground(true);
    QPalette background = palette();
    // A dark page of its own whatever the window's palette: its texts in the dark page's ink.
    background.setColor(QPalette::Window, QColor::fromRgbF(0.1f, 0.11f, 0.13f));
    background.setColor(QPalette::WindowText, SystemColors::primaryText());
    setPalette(background);

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(32, 32, 32, 32);
    root->setSpacing(20);
    root->setAlignment(Qt::AlignTop);

    auto *header = new QHBoxLayout;
    header->setSpacing(16);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(4);
    auto *title = new QLabel(tr("Standalone Canvas Preview"), this);
    title->setObjectName(QStringLiteral("pocTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(int(15));
    titleFont.setBold(true);
    title->setFont(titleFont);
    titles->addWidget(title);
    m_fileLabel = new QLabel(this);
    // A file name that looks like markup must be shown letter for letter and not be read as rich
    // text.
    m_fileLabel->setTextFormat(Qt::PlainText);
    m_fileLabel->setFont(sizedFont(m_fileLabel, 12));
    setSecondary(m_fileLabel);
    titles->addWidget(m_fileLabel);
    header->addLayout(titles);
    header->addStretch(1);
    m_open = new QPushButton(symbolGlyph(QStringLiteral("folder")) + QLatin1Char(' ') + tr("Open .mov"), this);
    m_open->setStyleSheet(borderedProminentStyleSheet());
    connect(m_open, &QPushButton::clicked, this, [this] { chooseVideo(); });
    header->addWidget(m_open);
    root->addLayout(header);
    root->addWidget(new HairlineDivider(SystemColors::separator(), this));

    // The stage: the canvas area over the transport, 16 apart.
    auto *stage = new QVBoxLayout;
    stage->setSpacing(16);
    m_stage = new QStackedWidget(this);
    m_stage->setMinimumHeight(420);
    // The order of the pages matters: refresh() picks them by index, 0 for this placeholder and 1
    // for the canvas area.
    m_stage->addWidget(new CaptionPoCPlaceholder(m_stage));
    m_canvasArea = new QWidget(m_stage);
    m_canvasArea->setAutoFillBackground(true);
    QPalette black = m_canvasArea->palette();
    black.setColor(QPalette::Window, Qt::black);
    m_canvasArea->setPalette(black);
    // The surface sits in no layout, so the canvas area's resize events, seen in eventFilter(),
    // are what keep it fitted and centred.
    m_canvasArea->installEventFilter(this);
    m_surface = new MultisourceVideoPlayer(*m_store, m_controller, m_canvasArea);
    m_stage->addWidget(m_canvasArea);
    stage->addWidget(m_stage, 1);

    m_transport = new QWidget(this);
    auto *transport = new QVBoxLayout(m_transport);
    transport->setContentsMargins(0, 0, 0, 0);
    transport->setSpacing(10);
    auto *buttons = new QHBoxLayout;
    m_play = new QPushButton(m_transport);
    m_play->setStyleSheet(borderedProminentStyleSheet());
    connect(m_play, &QPushButton::clicked, this, [this] { togglePlaying(); });
    buttons->addWidget(m_play);
    buttons->addStretch(1);
    transport->addLayout(buttons);
    m_scrubber = new QSlider(Qt::Horizontal, m_transport);
    connect(m_scrubber, &QSlider::sliderPressed, this, [this] { scrubbingChanged(true); });
    connect(m_scrubber, &QSlider::sliderReleased, this, [this] { scrubbingChanged(false); });
    // valueChanged also fires when refresh() moves the slider. Without the m_refreshing check that
    // would come back here as if the user had moved it, and start another refresh().
    connect(m_scrubber, &QSlider::valueChanged, this, [this](int value) {
        if (!m_refreshing)
            setScrubberValue(double(value) / pocScrubberScale);
    });
    transport->addWidget(m_scrubber);
    auto *times = new QHBoxLayout;
    m_elapsed = new QLabel(m_transport);
    m_total = new QLabel(m_transport);
    // The times in the caption font, the clip's length in the secondary colour.
    for (QLabel *time : {m_elapsed, m_total})
        time->setFont(sizedFont(time, 10));
    setSecondary(m_total);
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_total);
    transport->addLayout(times);
    stage->addWidget(m_transport);
    root->addLayout(stage, 1);

    // The one path from the store's play state to the player: togglePlaying() and scrubbing only
    // write to the store. With no movie loaded, a play request ends as a pause.
    connect(m_store.get(), &EditorStore::isPlayingPublished, this, [this](bool playing) {
        if (m_activeAsset && playing)
            m_controller->play();
        else
            pauseController();
        refresh();
    });
    // During a drag the playhead follows the slider, so its published values are ignored and
    // cannot pull the slider back.
    connect(m_store.get(), &EditorStore::playheadPublished, this, [this](double seconds) {
        if (m_isScrubbing)
            return;
        m_scrubberValue = clampedIntoClip(seconds);
        refresh();
    });
    refresh();
}

// Child widgets are otherwise deleted by the QWidget base destructor, which runs after the
// members, m_store among them, are gone. That is why the surface is deleted by hand here; deleting
// it also takes it off its parent's list of children.
CaptionPoCView::~CaptionPoCView()
{
    // The surface binds the controller to the store; both go before the store.
    delete m_surface;
    m_controller.reset();
}

// Gives the store's own frame loader when it is a PreviewFrameLoader, otherwise one that is
// created on first use and then kept, so that repeated calls do not make a new loader each time.
std::shared_ptr<PreviewFrameLoader> CaptionPoCView::mediaLoader()
{
    if (auto shared = std::dynamic_pointer_cast<PreviewFrameLoader>(m_store->playback().frameLoader()))
        return shared;
    if (!m_ownLoader)
        m_ownLoader = PreviewFrameLoader::create();
    return m_ownLoader;
}

// ---- Pure helpers -----------------------------------------------------------------------------

QSizeF CaptionPoCView::fittedCanvasSize(const QSizeF &container) const
{
    const double w = container.width();
    const double h = container.height();
    // Written as a negation so that a NaN side also counts as an empty container.
    if (!(w > 0) || !(h > 0))
        return {0, 0};
    // Sides below 1 count as 1, which keeps the division and the later w / aspect away from zero.
    const double aspect = double(std::max<qint64>(m_store->draftWidth(), 1)) / double(std::max<qint64>(m_store->draftHeight(), 1));
    // A 1920 x 1080 draft in 800 x 600 would need a width of about 1067 at full height, so the
    // width decides and the result is 800 x 450. In 1000 x 420 the height decides, giving about
    // 747 x 420.
    if (aspect * h <= w)
        return {aspect * h, h};
    return {w, w / aspect};
}

QString CaptionPoCView::formatTime(double seconds)
{
    if (!std::isfinite(seconds) || seconds < 0)
        return QStringLiteral("0:00");
    // The fraction is dropped, not rounded: 125.9 shows as "2:05", and 3725 as "62:05".
    const qint64 whole = qint64(seconds);
    return QString::asprintf("%lld:%02lld", whole / 60, whole % 60);
}

QMap<QString, QString> CaptionPoCView::videoMetadata(const MovieFacts &facts)
{
    QMap<QString, QString> metadata;
    if (!facts.hasVideoTrack)
        return metadata;
    metadata.insert(QStringLiteral("width"), QString::number(facts.width));
    metadata.insert(QStringLiteral("height"), QString::number(facts.height));
    if (facts.frameRate > 0)
        metadata.insert(QStringLiteral("frame_rate"), formatFixed(facts.frameRate, 2));
    return metadata;
}

// Reads the container's duration and the first video stream. If ffprobe fails, the facts stay at
// their defaults; a file without video can still give a duration, with hasVideoTrack false.
CaptionPoCView::MovieFacts CaptionPoCView::probeMovie(const QString &path)
{
    MovieFacts facts;
    // As long as ffprobe takes: a slow disk still gives the movie's size and rate.
    const TerminalProcessResult result = FFprobeService::run(
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-print_format"), QStringLiteral("json"),
         QStringLiteral("-show_entries"),
         QStringLiteral("format=duration:stream=codec_type,width,height,r_frame_rate,avg_frame_rate:stream_tags=rotate:"
                        "stream_side_data=rotation"),
         QStringLiteral("--"), path});
    if (result.exitCode != 0)
        return facts;
    const QJsonObject root = QJsonDocument::fromJson(result.stdout.toUtf8()).object();
    // ffprobe writes the duration as a JSON string, so it is taken as text and parsed.
    facts.durationSeconds = parseCLocaleDouble(root.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString());
    for (const QJsonValue &value : root.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        if (stream.value(QStringLiteral("codec_type")).toString() != u"video")
            continue;
        facts.hasVideoTrack = true;
        const double width = stream.value(QStringLiteral("width")).toDouble();
        const double height = stream.value(QStringLiteral("height")).toDouble();
        // Rounding comes first, so 89.99 still counts as 90. Then 90, -90 and 270 all leave 90 and
        // swap the sides, while 0 and 180 leave 0: 1920 x 1080 turned by -90 becomes 1080 x 1920.
        const bool quarterTurn = std::fmod(std::abs(std::round(rotationOf(stream))), 180.0) == 90.0;
        facts.width = roundedSide(quarterTurn ? height : width);
        facts.height = roundedSide(quarterTurn ? width : height);
        std::optional<double> rate = frameRateOf(stream.value(QStringLiteral("r_frame_rate")).toString());
        // The average rate is the fallback when the first one is missing, not finite or not above
        // zero; if both fail, the rate is 0, meaning unknown.
        if (!rate || !std::isfinite(*rate) || *rate <= 0)
            rate = frameRateOf(stream.value(QStringLiteral("avg_frame_rate")).toString());
        facts.frameRate = rate && std::isfinite(*rate) && *rate > 0 ? *rate : 0;
        // Later video streams are ignored.
        break;
    }
    return facts;
}

// ---- Loading ----------------------------------------------------------------------------------

QString CaptionPoCView::movieNameFilter()
{
    QStringList patterns;
    for (const QMimeType &type : QMimeDatabase().allMimeTypes()) {
        if (type.name().startsWith(QLatin1String("video/")))
            patterns += type.globPatterns();
    }
    // Several video types can share a pattern, so doubles are dropped before the patterns are
    // joined with spaces inside the parentheses, where the file dialog looks for them.
    patterns.removeDuplicates();
    patterns.sort();
    return tr("Movies (%1)").arg(patterns.join(u' '));
}

void CaptionPoCView::chooseVideo()
{
    // The file dialog runs its own event loop, so this method could be entered again while it is
    // open. The flag stops that, and refresh() disables the Open button by it.
    if (m_isImporting)
        return;
    m_isImporting = true;
    refresh();
    // With this argument the dialog is skipped, and only the flag is set and cleared.
    if (!LaunchEnvironment::arguments().contains(QStringLiteral("--run-tests"))) {
        const QString start = AppDataPaths::applicationSupportDirectory() + QStringLiteral("/InternalAssets");
        const QString picked = QFileDialog::getOpenFileName(this, tr("Choose a .mov file"), start,
                                                            movieNameFilter());
        if (!picked.isEmpty())
            loadVideo(picked);
    }
    // loadVideo() returns only when the movie is installed or has failed, so the import is over by
    // now.
    m_isImporting = false;
    refresh();
}

// Copies first and probes the copy, not the picked file. If the copy fails, the facts stay empty
// and installCopiedVideo() reports the error.
void CaptionPoCView::loadVideo(const QString &pickedPath)
{
    m_importError.reset();
    // A file of that name already in the media folder with other contents is copied under a new
    // name by the loader, never taken in place of the one picked.
    const std::optional<QString> copied = mediaLoader()->importMedia(pickedPath);
    MovieFacts facts;
    try {
        if (copied)
            facts = probeMovie(*copied);
    } catch (const std::exception &) {
        // A movie that cannot be probed is installed all the same, without facts.
    }
    installCopiedVideo(pickedPath, copied, facts);
}

void CaptionPoCView::installCopiedVideo(const QString &pickedPath, const std::optional<QString> &copied, const MovieFacts &facts)
{
    // A failed copy leaves the movie loaded before, and its timeline, as they are.
    if (!copied) {
        m_importError = copyFailedText;
        showImportError();
        return;
    }
    // The same length goes into the asset, the segment and m_clipDuration, so the fallback of 5
    // seconds holds for all three.
    const double duration =
        facts.durationSeconds && std::isfinite(*facts.durationSeconds) && *facts.durationSeconds > 0 ? *facts.durationSeconds
                                                                                                       : pocFallbackDuration;
    AssetModel fields;
    fields.assetKey = QUuid::createUuid();
    fields.fileURL = QUrl::fromLocalFile(*copied);
    fields.sourceURL = QUrl::fromLocalFile(pickedPath);
    fields.type = AssetModelType::video;
    fields.mimeType = QStringLiteral("video/quicktime");
    fields.importedAt = QDateTime::currentDateTime();
    fields.importMethod = AssetModel::ImportMethod::filePicker;
    const QFileInfo info(*copied);
    if (info.exists())
        fields.fileSize = quint64(info.size());
    fields.duration = duration;
    fields.metadata = videoMetadata(facts);
    const AssetModel asset = AssetModel::make(fields);
    // The store is filled before m_activeAsset changes, so that syncPlayback() below finds the new
    // clip already on the timeline.
    installLoadedVideo(asset, facts, duration);
    const bool changed = !m_activeAsset || m_activeAsset->assetKey != asset.assetKey;
    m_activeAsset = asset;
    if (changed)
        syncPlayback();
    refresh();
}

// Replaces whatever the store held by one asset and one segment that refers to it by key, then
// rewinds and stops. The playhead goes to 0 and playing to false, so a new movie waits for a press
// on Play.
void CaptionPoCView::installLoadedVideo(const AssetModel &asset, const MovieFacts &facts, double duration)
{
    detachProject();
    m_store->assetList().setAssets({asset});
    m_store->setTracks({});
    SegmentModel clip;
    clip.id = QUuid::createUuid();
    clip.type = AssetModelType::video;
    clip.trackName = QStringLiteral("main");
    clip.targetStart = 0;
    clip.duration = duration;
    // The segment takes the whole movie at normal speed, so its source range is as long as its
    // place on the timeline: a 12.5 second movie runs from 0 to 12.5 in both.
    clip.sourceStart = 0;
    clip.sourceEnd = duration;
    clip.speed = 1;
    clip.transform.transformX = 0;
    clip.transform.transformY = 0;
    clip.transform.scaleX = 1;
    clip.transform.scaleY = 1;
    clip.transform.rotation = 0;
    clip.transform.alpha = 1;
    clip.assetKey = asset.assetKey;
    m_store->loading().setSegments({SegmentModel::make(clip)}, AssetModelType::video, {}, {});
    m_store->selection().setSelectedTimelineElement(TimelineSelection::segment(clip.id));
    m_store->setPlayhead(0);
    m_scrubberValue = 0;
    m_store->setCanvasMode(EditorStore::CanvasMode::playback);
    m_store->playback().setIsPlaying(false);
    applyDraftGeometry(facts);
    // detachProject() set this to 0 at the start. While it is 0, refresh() keeps the Play button
    // and the scrubber disabled.
    m_clipDuration = duration;
}

void CaptionPoCView::applyDraftGeometry(const MovieFacts &facts)
{
    if (!facts.hasVideoTrack)
        return;
    // The draft takes a whole rate, so 29.97 becomes 30. Each value falls back on its own: an
    // unknown rate keeps the draft's rate while the movie's size is still taken.
    const qint64 fps = qint64(std::lround(facts.frameRate));
    m_store->setDraftSize(facts.width >= 1 ? facts.width : m_store->draftWidth(),
                          facts.height >= 1 ? facts.height : m_store->draftHeight(), fps >= 1 ? fps : m_store->draftFPS());
    // The draft's aspect ratio may have changed, and no resize event would come to fit the surface
    // to it.
    layoutSurface();
}

// Lets go of the project host and the coordinator first, so the timeline is emptied with no
// project attached. It runs on the first show and again at the start of every install, and it
// leaves m_activeAsset to its callers.
void CaptionPoCView::detachProject()
{
    m_store->project().setProjectHost(nullptr);
    m_store->setTimelineCoordinator(nullptr);
    m_store->assetList().setAssets({});
    m_store->setTracks({});
    m_store->selection().setSelectedTimelineElement(std::nullopt);
    m_store->setPlayhead(0);
    m_store->playback().setIsPlaying(false);
    m_store->setCanvasMode(EditorStore::CanvasMode::playback);
    m_clipDuration = 0;
    m_scrubberValue = 0;
}

void CaptionPoCView::showImportError()
{
    refresh();
    // One alert at a time. m_alert is a QPointer, so it turns null by itself once the closed alert
    // is deleted, and the next error can open a new one.
    if (m_alert)
        return;
    auto *alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("cantLoadVideo"));
    alert->setText(tr("Can't Load Video"));
    alert->setInformativeText(m_importError ? userFacingMessage(*m_importError, UserFacingErrorCategory::captions)
                                            : tr("Unknown error"));
    showAsPlainText(*alert);
    alert->addButton(tr("OK"), QMessageBox::RejectRole);
    alert->setAttribute(Qt::WA_DeleteOnClose);
    connect(alert, &QMessageBox::finished, this, [this] { m_importError.reset(); });
    m_alert = alert;
    // open() returns at once; the error is kept until the alert finishes and is cleared then.
    alert->open();
}

// ---- Playback ---------------------------------------------------------------------------------

void CaptionPoCView::pauseController()
{
    // The player keeps its item, so a later Play starts at once from where it stopped.
    m_controller->pausePlayer();
}

// Brings the controller in line with the store after a load or when the view is shown. Playback
// mode is on only while a movie is loaded, and it is set before play() is called.
void CaptionPoCView::syncPlayback()
{
    if (m_activeAsset && m_store->canvasMode() != EditorStore::CanvasMode::playback)
        m_store->setCanvasMode(EditorStore::CanvasMode::playback);
    m_controller->setPlaybackMode(m_activeAsset.has_value());
    if (m_activeAsset && m_store->playback().isPlaying())
        m_controller->play();
    else
        pauseController();
}

void CaptionPoCView::togglePlaying()
{
    // Only the store is changed; the handler connected in the constructor starts or pauses the
    // player and updates the button.
    m_store->playback().setIsPlaying(!m_store->playback().isPlaying());
}

double CaptionPoCView::clampedIntoClip(double time) const
{
    // std::clamp needs its upper bound to be no lower than its lower one, so a negative length
    // skips it. With a length of 0 every time becomes 0.
    if (m_clipDuration < 0)
        return time;
    return std::clamp(time, 0.0, m_clipDuration);
}

void CaptionPoCView::setScrubberValue(double value)
{
    m_scrubberValue = clampedIntoClip(value);
    // The playhead is moved along only during a drag; otherwise just the view's own value, the
    // slider and the elapsed time change.
    if (m_isScrubbing)
        m_store->setPlayhead(m_scrubberValue);
    refresh();
}

// Called with true when the slider is pressed and with false when it is released. Pressing stops
// playback, and releasing does not start it again.
void CaptionPoCView::scrubbingChanged(bool editing)
{
    if (editing) {
        m_isScrubbing = true;
        m_store->playback().setIsScrubbing(true);
        m_store->playback().setIsPlaying(false);
        return;
    }
    // Cleared before the final playhead is written, so the playhead handler is listening again for
    // that value. The frames are prewarmed last, when the playhead stands where the drag ended.
    m_isScrubbing = false;
    m_store->setPlayhead(m_scrubberValue);
    m_store->playback().setIsScrubbing(false);
    m_store->playback().prewarmFramesAtPlayhead();
}

// ---- Showing ----------------------------------------------------------------------------------

void CaptionPoCView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored; these leave playback alone.
    if (event->spontaneous())
        return;
    // Done on the first show only, so that hiding and showing the view again keeps the loaded
    // movie.
    if (!m_didDetachProject) {
        detachProject();
        m_didDetachProject = true;
    }
    syncPlayback();
    refresh();
}

void CaptionPoCView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    // The store's play state is not written here; syncPlayback() goes by it when the view is shown
    // again.
    m_controller->setPlaybackMode(false);
    pauseController();
}

bool CaptionPoCView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_canvasArea && event->type() == QEvent::Resize)
        layoutSurface();
    // The event is only observed: the base class's answer is passed on, so the canvas area still
    // handles its own resize.
    return QWidget::eventFilter(watched, event);
}

void CaptionPoCView::layoutSurface()
{
    const QSizeF fitted = fittedCanvasSize(m_canvasArea->size());
    // Rounded down so the surface never exceeds the canvas area. An 800 x 600 area with a 1920 x
    // 1080 draft gives 800 x 450, placed at (0, 75).
    const QSize size(int(std::floor(fitted.width())), int(std::floor(fitted.height())));
    m_surface->setVisible(m_activeAsset && !size.isEmpty());
    m_surface->setGeometry(QRect(QPoint((m_canvasArea->width() - size.width()) / 2, (m_canvasArea->height() - size.height()) / 2), size));
}

// Sets every changing widget from the current state, so it may be called at any time once the
// constructor has built them. m_refreshing is up for the whole run to keep the slider's own
// signals from being taken for user input.
void CaptionPoCView::refresh()
{
    m_refreshing = true;
    m_fileLabel->setText(m_activeAsset ? m_activeAsset->displayFileName() : tr("No video loaded"));
    m_open->setEnabled(!m_isImporting);
    m_stage->setCurrentIndex(m_activeAsset ? 1 : 0);
    m_transport->setVisible(m_activeAsset.has_value());
    const bool playing = m_store->playback().isPlaying();
    m_play->setText(symbolGlyph(playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill")) + QLatin1Char(' ')
                    + (playing ? tr("Pause") : tr("Play")));
    m_play->setEnabled(m_clipDuration > 0);
    // The range comes before the value because a slider clamps its value to the range it has. A
    // 12.5 second clip gives 0 to 12500; with no clip the floor of 0.1 seconds gives 0 to 100, so
    // the range is never empty.
    m_scrubber->setRange(0, int(std::lround(std::max(m_clipDuration, 0.1) * pocScrubberScale)));
    m_scrubber->setValue(int(std::lround(m_scrubberValue * pocScrubberScale)));
    m_scrubber->setEnabled(m_clipDuration > 0);
    m_elapsed->setText(formatTime(m_scrubberValue));
    m_total->setText(formatTime(m_clipDuration));
    layoutSurface();
    m_refreshing = false;
}

} // namespace quorvel
