/*
 * Converts an FCPXML document into a project YAML file in one pass: read, map to a draft, place
 * assets if asked, serialize, check the encoding, write. Findings gather in one list that travels
 * through the steps into the result. Trouble with reading or mapping leaves by exception; from
 * asset placement on it becomes a finding and the run ends through finishWithFailure, so callers
 * have to look at the report as well as catch.
 */
#include "Quorvel/editor/fcpxml-import/FCPXMLConvertPipeline.h"

#include "Quorvel/editor/project-yaml/YAMLSerialization.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

FCPXMLConvertError::FCPXMLConvertError(Kind kind, const QString &description)
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
{
}

FCPXMLConvertError FCPXMLConvertError::unreadableInput(const QString &path, const QString &reason)
{
    return {Kind::unreadableInput, QStringLiteral("Could not read input ") + path + QStringLiteral(": ") + reason};
}

namespace FCPXMLConvertPipeline {

namespace {

// FCPXML documents are read whole; this bounds what one may hold.
constexpr qint64 maximumDocumentBytes = 256 * BoundedFile::mebibyte;

QString descriptionOf(const std::exception &error)
{
    if (const auto *fileError = dynamic_cast<const FileSystemError *>(&error))
        return fileError->description();
    return QString::fromUtf8(error.what());
}

// Removes a stale output file (or a link in its place), never a folder.
void removeStaleOutput(const QString &path)
{
    // lstat looks at the link itself, so a link to a folder is unlinked and the folder stays.
    struct stat status{};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISDIR(status.st_mode))
        ::unlink(QFile::encodeName(path).constData());
}

// Clears the output path so that a file from an earlier run cannot be taken for this run's result.
// The caller appends its failure first, since the list is only passed on here.
FcpxmlToQrvymlResult finishWithFailure(const QUrl &outputURL, QList<FCPXMLConversionFinding> findings)
{
    removeStaleOutput(outputURL.toLocalFile());
    return {outputURL, {std::move(findings)}};
}

FCPXMLConversionFinding outputFailure(const QString &construct, const QString &disposition)
{
    return {FCPXMLConversionFinding::Severity::failed, QStringLiteral("(output)"), std::nullopt, std::nullopt, construct, disposition};
}

// Decoding replaces invalid sequences with U+FFFD, so encoding again yields different bytes and
// the comparison fails.
bool isValidUtf8(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

QUrl qrvymlOutputURL(const QUrl &url)
{
    const QString path = url.toLocalFile();
    const QFileInfo info(path);
    const QString suffix = info.suffix().toLower();
    if (suffix == u"qrvyml" || suffix == u"yaml" || suffix == u"yml")
        return url;
    const QString name = info.fileName();
    // Only a dot after the first character starts an extension: "cut.v2.fcpxml" gives
    // "cut.v2.qrvyml", and ".cut" is kept whole and gives ".cut.qrvyml".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString stem = dot > 0 ? name.left(dot) : name;
    return QUrl::fromLocalFile(info.dir().filePath(stem + QStringLiteral(".qrvyml")));
}

FcpxmlToQrvymlResult runFcpxmlToQrvyml(const FcpxmlToQrvymlRequest &request, const FCPXMLNativeMappings &mappings)
{
    const QString inputPath = request.inputFcpxmlURL.toLocalFile();
    QByteArray bytes;
    try {
        bytes = BoundedFile::read(inputPath, maximumDocumentBytes);
    } catch (const FileSystemError &error) {
        throw FCPXMLConvertError::unreadableInput(inputPath, error.description());
    }
    // Exceptions from here and from the mapper are not caught, so in that case an earlier output
    // file stays in place.
    const FCPXMLImportModel model = FCPXMLImportModel::read(bytes, request.projectSelection);
    // The draft is named after the requested output, not the input: "Trip.final.qrvyml" gives
    // "Trip.final".
    const QString name = QFileInfo(request.outputQrvymlURL.toLocalFile()).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    auto [draft, report] = FCPXMLToQrvymlMapper::map(model, dot > 0 ? name.left(dot) : name, mappings);
    QList<FCPXMLConversionFinding> findings = std::move(report.findings);
    const QUrl outputURL = qrvymlOutputURL(request.outputQrvymlURL);
    const QString outputPath = outputURL.toLocalFile();

    if (request.materializeAssetsDirectory) {
        try {
            // The findings go in by reference, so notes added before a throw stay in the report
            // ahead of the failure.
            draft = materializeAssets(draft, *request.materializeAssetsDirectory, request.linkAssets, findings);
        } catch (const std::exception &error) {
            findings.append(outputFailure(QStringLiteral("asset materialization"),
                                          QStringLiteral("Failed to materialize assets into ")
                                              + request.materializeAssetsDirectory->toLocalFile() + QStringLiteral(": ")
                                              + descriptionOf(error)));
            return finishWithFailure(outputURL, std::move(findings));
        }
    }
    QByteArray yaml;
    try {
        yaml = YAMLSerialization::serialize(draft, false);
    } catch (const std::exception &error) {
        findings.append(outputFailure(QStringLiteral("YAML serialization"),
                                      QStringLiteral("Failed to serialize the converted draft to YAML: ") + descriptionOf(error)));
        return finishWithFailure(outputURL, std::move(findings));
    }
    if (!isValidUtf8(yaml)) {
        findings.append(outputFailure(QStringLiteral("YAML encoding"), QStringLiteral("Serialized YAML was not valid UTF-8.")));
        return finishWithFailure(outputURL, std::move(findings));
    }
    try {
        const QString folder = QFileInfo(outputPath).absolutePath();
        if (!QDir().mkpath(folder)) {
            // mkpath tells only success or failure, so errno is set by hand for fromErrno to read;
            // the finding is built from that access error whatever stopped the folder.
            errno = EACCES;
            throw FileSystemError::fromErrno(folder, QStringLiteral("create folder"));
        }
        AtomicFile::write(outputPath, yaml);
    } catch (const std::exception &error) {
        findings.append(outputFailure(QStringLiteral("qrvyml write"),
                                      QStringLiteral("Failed to write output ") + outputPath + QStringLiteral(": ") + descriptionOf(error)));
        return finishWithFailure(outputURL, std::move(findings));
    }
    // The list may still hold findings from mapping or asset placement, so a non-empty report does
    // not by itself mean failure.
    return {outputURL, {std::move(findings)}};
}

} // namespace FCPXMLConvertPipeline

} // namespace quorvel
