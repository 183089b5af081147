#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <exception>
#include <optional>
#include <string>
#include <variant>

namespace quorvel {

// How one FCPXML export treats captions, retouched segments, effects and transitions.
struct FCPXMLSemanticExportOptions {
    enum class CaptionsMode { styledTitles, nativeCaptions, faithfulOverlay };
    enum class RetouchMode { bake, drop };
    enum class BestEffortMode { bestEffort };

    CaptionsMode captions = CaptionsMode::styledTitles;
    RetouchMode retouch = RetouchMode::drop;
    BestEffortMode effects = BestEffortMode::bestEffort;
    BestEffortMode transitions = BestEffortMode::bestEffort;
    bool includeEventAssetClips = true;

    bool operator==(const FCPXMLSemanticExportOptions &) const = default;

    static QString rawValue(CaptionsMode mode);
    static QString rawValue(RetouchMode mode);
    static QString rawValue(BestEffortMode mode);
    // Exact, case-sensitive raw values; any other text gives no mode.
    static std::optional<CaptionsMode> captionsMode(const QString &raw);
    static std::optional<RetouchMode> retouchMode(const QString &raw);
    static std::optional<BestEffortMode> bestEffortMode(const QString &raw);
    static QList<CaptionsMode> allCaptionsModes();
    static QList<RetouchMode> allRetouchModes();
};

// The one error of an FCPXML export, with its one-line description for users (also its what()).
class FCPXMLExportError : public QuorvelError {
public:
    enum class Kind {
        preflightFailed,
        unresolvedAsset,
        invalidSegmentTiming,
        assetPreparationFailed,
        xmlWriteFailed,
        noExportableItems,
        xmlEncodingFailed,
    };

    static FCPXMLExportError preflightFailed(const QStringList &errors);
    static FCPXMLExportError unresolvedAsset(const QUuid &segmentID);
    static FCPXMLExportError invalidSegmentTiming(const QUuid &segmentID);
    static FCPXMLExportError assetPreparationFailed(const QString &message);
    static FCPXMLExportError xmlWriteFailed(const QString &message);
    static FCPXMLExportError noExportableItems();
    static FCPXMLExportError xmlEncodingFailed();

    Kind kind() const { return m_kind; }
    const QStringList &errors() const { return m_errors; }
    const std::optional<QUuid> &segmentID() const { return m_segmentID; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

    bool operator==(const FCPXMLExportError &other) const
    {
        return m_kind == other.m_kind && m_errors == other.m_errors && m_segmentID == other.m_segmentID && m_message == other.m_message;
    }

private:
    FCPXMLExportError(Kind kind) : m_kind(kind) {}
    FCPXMLExportError finished();

    Kind m_kind;
    QStringList m_errors;        // preflightFailed
    std::optional<QUuid> m_segmentID; // unresolvedAsset, invalidSegmentTiming
    QString m_message;           // assetPreparationFailed, xmlWriteFailed
    std::string m_what;
};

// The media made before planning: caption overlay movies, and (never filled) retouch bakes.
struct FCPXMLAssetPreparationResult {
    struct PreparedMedia {
        QUuid segmentID;
        QString displayName;
        QUrl url;
        double duration = 0;
        bool hasVideo = false;
        bool hasAudio = false;
        bool isStill = false;
        bool operator==(const PreparedMedia &) const = default;
    };

    QHash<QUuid, PreparedMedia> captionOverlaysBySegmentID;
    QHash<QUuid, PreparedMedia> retouchBakesBySegmentID;

    bool operator==(const FCPXMLAssetPreparationResult &) const = default;
    static const FCPXMLAssetPreparationResult &empty();
};

// The canonical upper-case 36-character text of a UUID, as documents and messages write it.
QString fcpxmlUUIDText(const QUuid &uuid);

} // namespace quorvel
