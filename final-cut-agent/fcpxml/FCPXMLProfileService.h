#pragma once

#include "final-cut-agent/fcpxml/FCPXMLElement.h"
#include "final-cut-agent/fcpxml/FCPXMLProfileError.h"
#include "final-cut-agent/fcpxml/FCPXMLProfilePreviewResult.h"
#include "final-cut-agent/fcpxml/FCPXMLProfileValidationReport.h"
#include "final-cut-agent/fcpxml/FCPXMLTimeValue.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace quorvel {

// Checks and rewrites the FCPXML that agents and exports put into a Final Cut workspace.
// Stateless: every operation is a pure function of its arguments. Content problems come back as
// message texts; only unreadable input and file failures throw FCPXMLProfileError.
struct FCPXMLProfileService {
    using ProfileError = FCPXMLProfileError;

    // One asset resource of a document.
    struct Resource {
        QString id;
        QString name;
        std::optional<QString> src;
        std::optional<QString> formatID;
        bool formatHasFrameDuration = false;
        bool hasVideo = false;
        bool hasAudio = false;
        bool isStill = false;

        bool operator==(const Resource &) const = default;
    };

    // One effect resource of a document.
    struct EffectResource {
        QString id;
        std::optional<QString> name;
        std::optional<QString> uid;

        bool operator==(const EffectResource &) const = default;
    };

    struct SequenceCanvas {
        qint64 width = 1920;
        qint64 height = 1080;
        qint64 frameRate = 30;

        bool operator==(const SequenceCanvas &) const = default;
    };

    struct NumberPair {
        double x = 0;
        double y = 0;
    };

    struct StrokeWidth {
        QString text;
        double value = 0;
    };

    using AssetTable = QMap<QString, Resource>;
    using EffectTable = QMap<QString, EffectResource>;
    using FormatTable = QMap<QString, FCPXMLElement>;

    // --- Tree operations ---------------------------------------------------------------------

    // The element and all its descendant elements, depth-first pre-order.
    static std::vector<FCPXMLElement> allElements(FCPXMLElement element);
    // The first element in document order, the start included, with exactly this name.
    static FCPXMLElement firstElement(const char *name, FCPXMLElement element);
    // Two numbers separated by spaces, tabs, line feeds or commas; pieces after the second
    // are ignored.
    static std::optional<NumberPair> parseNumberPair(const QString &text);
    // The children of element named name, in order.
    static std::vector<FCPXMLElement> childElements(const char *name, FCPXMLElement element);

    // --- Resource tables and sequence canvas --------------------------------------------------

    static FormatTable formatElementsByID(FCPXMLElement root);
    static AssetTable assetResources(FCPXMLElement root);
    static EffectTable effectResources(FCPXMLElement root);
    static bool isStillAsset(const QString &name, const std::optional<QString> &src,
                             const std::optional<QString> &duration, bool hasVideo, bool hasAudio,
                             FCPXMLElement format);
    static bool hasStillImageExtension(const QString &nameOrPath);
    // Lenient seconds of a time text ("1.5s", "120/30s", "4"); nothing when unreadable.
    static std::optional<double> fcpxmlTimeSeconds(const std::optional<QString> &text);
    static SequenceCanvas sequenceCanvas(FCPXMLElement root);
    static std::optional<qint64> framesPerSecond(const std::optional<QString> &frameDuration);

    // --- Identity and reference rules ---------------------------------------------------------

    static QStringList duplicateIDErrors(FCPXMLElement root);
    static QStringList missingReferenceErrors(FCPXMLElement root);
    static QStringList blankEffectUIDWarnings(FCPXMLElement root, const EffectTable &effects);

    // --- Time attribute rules -----------------------------------------------------------------

    static QSet<QString> timeAttributeNames(const QString &elementName);
    static bool isValidFCPXMLTime(const QString &text);
    static bool isSignedDecimalInteger(const QString &text);
    static bool containsNonDigit(const QString &text);
    static QStringList invalidTimeErrors(FCPXMLElement root);
    static QStringList authoringAttributeErrors(FCPXMLElement root);
    static QStringList nonPositiveDurationWarnings(FCPXMLElement root);
    static QList<FCPXMLProfileValidationReport::Diagnostic> transitionTimingDiagnostics(FCPXMLElement root);

    // --- Still images and element labels ------------------------------------------------------

    // " (name=\"..\" offset=\"..\" start=\"..\" ref=\"..\")" from the untrimmed texts, or empty.
    static QString elementAttributeSummary(FCPXMLElement element);
    static QString simpleLabel(FCPXMLElement element);
    // The simple label, or "<parent (..)>/<name>" inside a clip-like parent.
    static QString elementLabel(FCPXMLElement element);
    static QStringList stillImageErrors(FCPXMLElement root, const AssetTable &resources);

    // --- Crop, transform and Basic Title rules ------------------------------------------------

    static QStringList mediaAdjustmentWarnings(FCPXMLElement root, const EffectTable &effects);
    static QStringList cropRuleWarnings(FCPXMLElement adjustCrop);
    static std::optional<QString> cropValueWarning(const QString &label, const QString &rectName,
                                                   const char *edge, FCPXMLElement rect);
    static QStringList transformRuleWarnings(FCPXMLElement adjustTransform);
    static bool isBasicTitle(FCPXMLElement title, const EffectTable &effects);
    static QStringList basicTitleWarnings(FCPXMLElement title, qint64 canvasWidth, qint64 canvasHeight);
    static std::optional<QString> publishedParamValue(const QString &name, FCPXMLElement title);
    static std::vector<StrokeWidth> titleStrokeWidths(FCPXMLElement title);
    // The title's direct text-style-def children by trimmed id, each as its first direct
    // text-style; a later definition of an id replaces an earlier one.
    static QHash<QString, FCPXMLElement> textStyleDefinitions(FCPXMLElement title);

    // --- Element order ------------------------------------------------------------------------

    static QStringList elementOrderErrors(FCPXMLElement root);
    static std::optional<int> childOrderRank(const QString &parent, const QString &child);
    static qint64 timelineElementCount(FCPXMLElement root);

    // --- FCPXML time values (failures throw invalidAuthoringTimeValue) ------------------------

    static FCPXMLTimeValue reduceTime(qint64 numerator, qint64 denominator);
    static FCPXMLTimeValue parseFCPXMLTime(const QString &text);
    static QString formatFCPXMLTime(const FCPXMLTimeValue &value);
    // minuend - subtrahend.
    static FCPXMLTimeValue subtractTime(const FCPXMLTimeValue &subtrahend, const FCPXMLTimeValue &minuend);
    static FCPXMLTimeValue halveTime(const FCPXMLTimeValue &value);
    static FCPXMLTimeValue snapSecondsToFrameGrid(double seconds, const FCPXMLTimeValue &frameDuration);
    static FCPXMLTimeValue parseAuthoringSeconds(const QString &text, const FCPXMLTimeValue &frameDuration);
    static std::optional<FCPXMLTimeValue> sequenceFrameDuration(FCPXMLElement root);
    static void setAttribute(const QString &name, const QString &value, FCPXMLElement element);

    // --- Profile validation ------------------------------------------------------------------

    // Every rule over the document; never throws (unreadable text, or a module the checks need
    // that cannot be loaded, gives a failed report).
    static FCPXMLProfileValidationReport validate(const QString &xml);
    // Without duplicates, in ascending order of Unicode scalar values of the composed form.
    static QStringList sortedUniqueTexts(const QStringList &texts);

    // --- DTD validation and Final Cut application locations ---------------------------------

    // Sentences for the agent; empty when the document is valid against its version's DTD.
    static QStringList validateAgainstDTD(const QString &xml, FCPXMLElement root);
    static std::optional<QString> locateDTD(const QString &version);
    // Application bundle folders where Final Cut may be, most preferred first; they may not exist.
    static QStringList finalCutApplicationCandidates();
    static QStringList uniqueByStandardizedPath(const QStringList &paths);

    // --- Time normalisation and proposal rename ----------------------------------------------

    // Replaces the quorvel-*-seconds authoring attributes by FCPXML times snapped to the frame
    // grid of fps, or of the sequence's format when fps is absent.
    static FCPXMLTimeNormalizationResult normalizeTimes(const QString &xml, std::optional<qint64> fps);
    // The document with its first project named projectName (already trimmed and non-empty);
    // nothing else changes.
    static QString renamedProposal(const QString &xml, const QString &projectName);
    // The document as a proposal stores it: renamed so, and each sequence of that project as
    // long as its primary storyline, so an edit that dropped clips leaves no empty tail.
    static QString fittedProposal(const QString &xml, const QString &projectName);

    // --- Preview ------------------------------------------------------------------------------

    // The document as a YAML draft of assets, tracks and steps; what it cannot show becomes a
    // warning. Throws invalidXML or missingRoot for unreadable input only.
    static FCPXMLProfilePreviewResult buildPreview(const QString &xml);
    // Three decimals at most, trailing zeros dropped ("0.333", "2", "1.5"); "0" when not finite.
    static QString previewNumber(double value);
    // "fcp_primary", "fcp_lane_<n>", "fcp_audio_lane_<|n|>".
    static QString previewTrackName(qint64 lane);

    // --- Proposal and preview files -----------------------------------------------------------

    // What Final Cut's importer said of a document: a failure text, or warnings.
    struct ImporterCheck {
        std::optional<QString> failure;
        QStringList warnings;
    };
    using ImporterValidator = std::function<ImporterCheck(const QString &xml)>;

    struct ProposalWrite {
        QString identifier;
        QString proposedFile; // fcp/proposals/<identifier>/proposed.fcpxml
        QString xml;
        FCPXMLProfileValidationReport report;
    };
    struct PreviewWrite {
        QString identifier;
        QString previewFile; // fcp/proposals/<identifier>/preview.yaml
        FCPXMLProfilePreviewResult preview;
    };

    // Creates proposals/<identifier> exclusively, or "<identifier>-2", "-3", ... when a proposal
    // made in the same millisecond has it; gives the identifier used and the folder.
    static std::pair<QString, QString> createProposalFolder(const QString &proposals, const QString &identifier);
    // The name trimmed; a blank name throws missingProposalProjectName.
    static QString requireProposalProjectName(const QString &projectName);
    // Canonical form, project renamed, validated and checked by the importer, then stored with
    // its preflight report in a new folder of fcp/proposals. Nothing is written for a rejected
    // document; write failures throw proposalWriteFailed.
    static ProposalWrite writeProposal(const QString &workspace, const QString &xml, const QString &projectName,
                                       const ImporterValidator &importerValidator);
    // The preview of the document in the given proposal's folder (a plain folder name) or a new
    // one. Preview errors throw FCPXMLProfileError, file errors FileSystemError.
    static PreviewWrite writePreview(const QString &workspace, const QString &xml, const std::optional<QString> &proposalID);

    // --- Canonical form -----------------------------------------------------------------------

    // The one text form in which the background agent stores and compares FCPXML: the input
    // trimmed and parsed (whitespace-only text between elements dropped, entities left as
    // references, no network), declared as XML 1.0 in UTF-8 without a standalone flag,
    // serialised with indentation, trimmed and ended by one line feed. Equal documents give
    // equal text. Throws FCPXMLProfileError: emptyXML for blank input, invalidXML with the
    // parser's message for text that does not parse.
    static QString canonicalXMLString(const QString &xml);
};

} // namespace quorvel
