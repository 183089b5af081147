#pragma once

#include "Quorvel/editor/services/fcpxml-import/FCPXMLConversionReport.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLDocumentCensus.h"
#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <optional>
#include <utility>

namespace quorvel {

// An FCPXML time as written ("1001/30000s"): never reduced, so 2002/60000 and 1001/30000 differ.
struct FCPXMLRationalTime {
    qint64 numerator = 0;
    qint64 denominator = 1;

    // "n/d s" with d not 0, a whole "ns", or a decimal "1.5s" kept to the microsecond; blanks
    // around the text are allowed, line breaks are not. Anything else, including a decimal whose
    // microseconds do not fit 64 bits, gives nothing.
    static std::optional<FCPXMLRationalTime> parse(const std::optional<QString> &text);
    double seconds() const { return double(numerator) / double(denominator); }

    bool operator==(const FCPXMLRationalTime &) const = default;
};

// What makes a document unusable for the import.
class FCPXMLImportError : public QuorvelError {
public:
    enum class Kind {
        notXML,
        multipleProjects,
        projectNotFound,
        noSequence,
        missingSequenceFormat,
        noProject,
        frameRateOutOfRange,
        documentTooLarge,
        tooManySegments,
        tooManyOverlaps
    };

    static FCPXMLImportError notXML(const QString &text);
    static FCPXMLImportError multipleProjects(const QStringList &names);
    static FCPXMLImportError projectNotFound(const QString &requested, const QStringList &available);
    static FCPXMLImportError noSequence(const QString &projectName);
    static FCPXMLImportError missingSequenceFormat(const QString &projectName);
    static FCPXMLImportError noProject();
    static FCPXMLImportError frameRateOutOfRange(const QString &projectName, const QString &formatID, double exactFPS);
    // What one document would cost the import past the machine's memory, and a lane deeper than
    // tracks are made for, each refused before it is spent.
    static FCPXMLImportError documentTooLarge(const FCPXMLDocumentCensus &census, qint64 machineMemory);
    static FCPXMLImportError tooManySegments(const QString &projectName, qint64 segments, qint64 machineMemory);
    static FCPXMLImportError tooManyOverlaps(const QString &fcpxmlPath, qint64 limit);

    Kind kind() const { return m_kind; }
    QString errorDescription() const { return QString::fromUtf8(what()); }

private:
    FCPXMLImportError(Kind kind, const QString &description);
    Kind m_kind;
};

// An optional value kept on the heap: a story item carries several rarely present groups of
// fields (an adjust-transform, fades, a title's style), and inline each would cost its whole size
// in every one of a long timeline's items. Reads like std::optional; copies copy the value.
template <class T>
class FCPXMLBoxedOptional {
public:
    FCPXMLBoxedOptional() = default;
    FCPXMLBoxedOptional(const T &value) : m_value(std::make_unique<T>(value)) {}
    FCPXMLBoxedOptional(T &&value) : m_value(std::make_unique<T>(std::move(value))) {}
    FCPXMLBoxedOptional(const std::optional<T> &value) : m_value(value ? std::make_unique<T>(*value) : nullptr) {}
    FCPXMLBoxedOptional(const FCPXMLBoxedOptional &other) : m_value(other ? std::make_unique<T>(*other) : nullptr) {}
    FCPXMLBoxedOptional(FCPXMLBoxedOptional &&) noexcept = default;
    FCPXMLBoxedOptional &operator=(const FCPXMLBoxedOptional &other)
    {
        if (this != &other)
            m_value = other ? std::make_unique<T>(*other) : nullptr;
        return *this;
    }
    FCPXMLBoxedOptional &operator=(FCPXMLBoxedOptional &&) noexcept = default;

    explicit operator bool() const { return m_value != nullptr; }
    bool has_value() const { return m_value != nullptr; }
    const T &operator*() const { return *m_value; }
    T &operator*() { return *m_value; }
    const T *operator->() const { return m_value.get(); }
    T *operator->() { return m_value.get(); }
    void reset() { m_value.reset(); }

private:
    std::unique_ptr<T> m_value;
};

// One FCPXML document read into memory: the chosen project, its sequence with the primary
// storyline as a tree of story items on one timeline (0 = the sequence's tcStart), the
// resources by id and the findings of the reading.
struct FCPXMLImportModel {
    struct ProjectInfo {
        QString name;
        std::optional<QString> eventName;
    };

    struct FormatResource {
        QString id;
        std::optional<QString> name;
        std::optional<FCPXMLRationalTime> frameDuration;
        std::optional<qint64> width;
        std::optional<qint64> height;
    };

    struct AssetResource {
        QString id;
        std::optional<QString> name;
        std::optional<QString> path;
        std::optional<double> durationSeconds;
        double startSeconds = 0;
        bool hasVideo = false;
        bool hasAudio = false;
        std::optional<QString> formatID;
        // How many sound channels the media hold, where the asset says.
        std::optional<qint64> audioChannels;
    };

    struct EffectResource {
        QString id;
        std::optional<QString> name;
        std::optional<QString> uid;
    };

    struct TransformKeyframe {
        FCPXMLRationalTime time;
        QString value;
        std::optional<QString> interp;
        std::optional<QString> curve;
    };

    struct AdjustTransform {
        double positionX = 0;
        double positionY = 0;
        double scaleX = 1;
        double scaleY = 1;
        double rotation = 0;
        QList<TransformKeyframe> positionKeyframes;
        QList<TransformKeyframe> scaleKeyframes;
        QList<TransformKeyframe> rotationKeyframes;
    };

    struct AdjustCrop {
        QString mode = QStringLiteral("trim");
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
    };

    struct TimeMapPoint {
        FCPXMLRationalTime time;
        FCPXMLRationalTime value;
        std::optional<QString> interp;
    };

    struct FadeEnvelope {
        std::optional<double> fadeInSeconds;
        std::optional<QString> fadeInType;
        std::optional<double> fadeOutSeconds;
        std::optional<QString> fadeOutType;
        // The keyframes of the adjustment's animated "amount", in the clip's source time.
        QList<TransformKeyframe> keyframes;
    };

    struct VideoFilter {
        std::optional<QString> effectID;
        std::optional<QString> name;
        QMap<QString, QString> params;
    };

    struct TextStyleInfo {
        QString text;
        std::optional<QString> fontName;
        std::optional<double> fontSize;
        std::optional<QString> fontColor;
        std::optional<QString> alignment;
        std::optional<QString> strokeColor;
        std::optional<double> strokeWidth;
        bool bold = false;
        bool italic = false;
        std::optional<std::pair<double, double>> positionParam;
    };

    // The audio roles a sync clip's audio configuration switched off, by source: its own
    // storyline's clips, and the clips connected inside it. Roles as written ("dialogue",
    // "dialogue.dialogue-1").
    struct SyncSources {
        QStringList inactiveStorylineRoles;
        QStringList inactiveConnectedRoles;
    };

    // A clip's audio configuration (its <audio-channel-source> children): how many components it
    // switched off (active or enabled "0") and left on, and the source channels of those off, as
    // written ("1, 2").
    struct ChannelSources {
        qint64 componentsOff = 0;
        qint64 componentsOn = 0;
        QList<qint64> channelsOff;
    };

    struct CaptionBlock {
        QString text;
        double absoluteStart = 0;
        double duration = 0;
        std::optional<QString> role;
        QString fcpxmlPath;
    };

    struct StoryItem {
        enum class Kind { unknown, assetClip, video, audio, title, gap, transition, refClip, mcClip, syncClip, audition, clip };

        Kind kind = Kind::unknown;
        // Only for `unknown`: "spine (secondary storyline)".
        QString unknownElementName;
        std::optional<QString> name;
        std::optional<QString> ref;
        qint64 lane = 0;
        double absoluteStart = 0;
        double duration = 0;
        double sourceStart = 0;
        bool hasExplicitSourceStart = false;
        bool enabled = true;
        std::optional<QString> srcEnable;
        std::optional<QString> videoRole;
        std::optional<QString> audioRole;
        std::optional<QString> role;
        std::optional<QString> conformType;
        FCPXMLBoxedOptional<AdjustTransform> transform;
        FCPXMLBoxedOptional<AdjustCrop> crop;
        std::optional<double> volumeDB;
        FCPXMLBoxedOptional<FadeEnvelope> audioFade;
        std::optional<double> blendOpacity;
        FCPXMLBoxedOptional<FadeEnvelope> opacityFade;
        QList<TimeMapPoint> timeMap;
        QList<VideoFilter> videoFilters;
        FCPXMLBoxedOptional<TextStyleInfo> textStyle;
        QList<CaptionBlock> captionBlocks;
        // Only for sync clips whose <sync-source> switches a role off.
        FCPXMLBoxedOptional<SyncSources> syncSources;
        // Only for asset clips and container clips with an audio configuration.
        FCPXMLBoxedOptional<ChannelSources> channelSources;
        // The "com.quorvel." pairs our own export wrote: from <metadata>, or from the note's
        // "quorvel.metadata:" lines where the element has no metadata of its own.
        QMap<QString, QString> quorvelMetadata;
        QList<StoryItem> children;
        QString fcpxmlPath;
    };

    struct SequenceInfo {
        std::optional<QString> formatID;
        qint64 width = 0;
        qint64 height = 0;
        double exactFPS = 0;
        double tcStartSeconds = 0;
        std::optional<double> durationSeconds;
        QList<StoryItem> spine;
    };

    ProjectInfo project;
    SequenceInfo sequence;
    std::map<QString, FormatResource> formatsByID;
    std::map<QString, AssetResource> assetsByID;
    std::map<QString, EffectResource> effectsByID;
    QList<FCPXMLConversionFinding> parseFindings;

    // Reads a whole document. Entities are never expanded, no DTD or network resource is loaded,
    // libxml2's depth limit bounds the nesting the readers walk, and a document that holds more
    // than FCPXMLDocumentCensus allows is refused before it is parsed into a tree. Throws
    // FCPXMLImportError.
    static FCPXMLImportModel read(const QByteArray &xmlData, const std::optional<QString> &projectSelection);
};

} // namespace quorvel
