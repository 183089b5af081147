/*
 * Converts the export's modes to and from raw text and builds the export's errors. Parsing has no
 * table of its own: it tries the listed modes and compares the text rawValue() gives for each, so
 * writing and reading cannot drift apart. Each error factory picks a kind, fills the field that
 * kind carries, if it has one, and ends with finished(), which stores the text of description()
 * for what().
 */
#include "Quorvel/editor/services/fcpxml-export/FCPXMLExportOptions.h"

namespace quorvel {

namespace {

// A mode missing from `modes` is never recognised, even when rawValue() can write it, so a new
// enumerator must be added to the matching list as well as to rawValue().
template <class Mode> std::optional<Mode> modeFromRaw(const QString &raw, const QList<Mode> &modes)
{
    for (const Mode mode : modes) {
        if (FCPXMLSemanticExportOptions::rawValue(mode) == raw)
            return mode;
    }
    return std::nullopt;
}

} // namespace

QString FCPXMLSemanticExportOptions::rawValue(CaptionsMode mode)
{
    switch (mode) {
    case CaptionsMode::styledTitles:
        return QStringLiteral("styled_titles");
    case CaptionsMode::nativeCaptions:
        return QStringLiteral("native_captions");
    case CaptionsMode::faithfulOverlay:
        return QStringLiteral("faithful_overlay");
    }
    return {};
}

QString FCPXMLSemanticExportOptions::rawValue(RetouchMode mode)
{
    // Anything but bake is written as "drop", so a third mode would need its own branch here
    // before it could be read back.
    return mode == RetouchMode::bake ? QStringLiteral("bake") : QStringLiteral("drop");
}

QString FCPXMLSemanticExportOptions::rawValue(BestEffortMode)
{
    return QStringLiteral("best_effort");
}

std::optional<FCPXMLSemanticExportOptions::CaptionsMode> FCPXMLSemanticExportOptions::captionsMode(const QString &raw)
{
    return modeFromRaw(raw, allCaptionsModes());
}

std::optional<FCPXMLSemanticExportOptions::RetouchMode> FCPXMLSemanticExportOptions::retouchMode(const QString &raw)
{
    return modeFromRaw(raw, allRetouchModes());
}

std::optional<FCPXMLSemanticExportOptions::BestEffortMode> FCPXMLSemanticExportOptions::bestEffortMode(const QString &raw)
{
    return modeFromRaw(raw, QList<BestEffortMode>{BestEffortMode::bestEffort});
}

QList<FCPXMLSemanticExportOptions::CaptionsMode> FCPXMLSemanticExportOptions::allCaptionsModes()
{
    return {CaptionsMode::styledTitles, CaptionsMode::nativeCaptions, CaptionsMode::faithfulOverlay};
}

QList<FCPXMLSemanticExportOptions::RetouchMode> FCPXMLSemanticExportOptions::allRetouchModes()
{
    return {RetouchMode::bake, RetouchMode::drop};
}

// Must run after the fields are set, because it renders them. The text is kept in m_what since
// what() returns a bare pointer, which has to stay valid as long as the error object does.
FCPXMLExportError FCPXMLExportError::finished()
{
    m_what = description().toStdString();
    return *this;
}

FCPXMLExportError FCPXMLExportError::preflightFailed(const QStringList &errors)
{
    FCPXMLExportError error(Kind::preflightFailed);
    error.m_errors = errors;
    return error.finished();
}

FCPXMLExportError FCPXMLExportError::unresolvedAsset(const QUuid &segmentID)
{
    FCPXMLExportError error(Kind::unresolvedAsset);
    error.m_segmentID = segmentID;
    return error.finished();
}

FCPXMLExportError FCPXMLExportError::invalidSegmentTiming(const QUuid &segmentID)
{
    FCPXMLExportError error(Kind::invalidSegmentTiming);
    error.m_segmentID = segmentID;
    return error.finished();
}

FCPXMLExportError FCPXMLExportError::assetPreparationFailed(const QString &message)
{
    FCPXMLExportError error(Kind::assetPreparationFailed);
    error.m_message = message;
    return error.finished();
}

FCPXMLExportError FCPXMLExportError::xmlWriteFailed(const QString &message)
{
    FCPXMLExportError error(Kind::xmlWriteFailed);
    error.m_message = message;
    return error.finished();
}

FCPXMLExportError FCPXMLExportError::noExportableItems()
{
    return FCPXMLExportError(Kind::noExportableItems).finished();
}

FCPXMLExportError FCPXMLExportError::xmlEncodingFailed()
{
    return FCPXMLExportError(Kind::xmlEncodingFailed).finished();
}

QString FCPXMLExportError::description() const
{
    // Stays empty for kinds that carry no segment; the cases that insert it belong to factories
    // that set it.
    const QString id = m_segmentID ? fcpxmlUUIDText(*m_segmentID) : QString();
    switch (m_kind) {
    case Kind::preflightFailed:
        return m_errors.join(QLatin1Char('\n'));
    case Kind::unresolvedAsset:
        return QStringLiteral("Could not resolve the media file for segment %1.").arg(id);
    case Kind::invalidSegmentTiming:
        return QStringLiteral("Segment %1 has invalid timing for FCPXML export.").arg(id);
    case Kind::assetPreparationFailed:
    case Kind::xmlWriteFailed:
        return m_message;
    case Kind::noExportableItems:
        return QStringLiteral("The draft has no FCPXML-exportable Quorvel segments.");
    case Kind::xmlEncodingFailed:
        return QStringLiteral("Failed to encode the FCPXML document as UTF-8.");
    }
    return {};
}

const FCPXMLAssetPreparationResult &FCPXMLAssetPreparationResult::empty()
{
    // Built once on first use and kept for the rest of the program, so callers may hold the
    // reference.
    static const FCPXMLAssetPreparationResult result;
    return result;
}

QString fcpxmlUUIDText(const QUuid &uuid)
{
    // Qt writes the hex digits in lower case.
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace quorvel
