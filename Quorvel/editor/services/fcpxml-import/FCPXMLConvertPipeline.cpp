/*
 * Converts an FCPXML document into a project YAML file and builds the errors of the conversion
 * commands. Data passes from bytes to import model to draft to YAML text, and each stage gives up
 * its input once the next one has it. Problems in reading or mapping the input are thrown.
 * Problems in the later output steps are caught, added to the findings and returned as a result,
 * after any old file at the output path has been removed.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLConvertPipeline.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLDocumentCensus.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLMediaFiles.h"

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

// Private, so an error can only be made through the named factories, which pair each kind with its
// wording and its messages.
FCPXMLConvertError::FCPXMLConvertError(Kind kind, const QString &description, QStringList messages)
    : QuorvelError(description.toStdString())
    , m_kind(kind)
    , m_messages(std::move(messages))
{
}

FCPXMLConvertError FCPXMLConvertError::preflightErrors(const QStringList &errors)
{
    // The list goes in twice: joined into the description for display, and as separate messages
    // for callers that handle them one by one.
    return {Kind::preflightErrors, QStringLiteral("FCPXML export preflight failed:\n") + errors.join(u'\n'), errors};
}

FCPXMLConvertError FCPXMLConvertError::strictPreflightWarnings(const QStringList &warnings)
{
    return {Kind::strictPreflightWarnings, QStringLiteral("--strict: preflight reported warnings:\n") + warnings.join(u'\n'), warnings};
}

FCPXMLConvertError FCPXMLConvertError::unreadableInput(const QString &path, const QString &reason)
{
    return {Kind::unreadableInput, QStringLiteral("Could not read input ") + path + QStringLiteral(": ") + reason};
}

FCPXMLConvertError FCPXMLConvertError::duplicateAssetBasename(const QString &fileName, const QString &firstPath,
                                                              const QString &secondPath)
{
    return {Kind::duplicateAssetBasename,
            QStringLiteral("Duplicate asset filename '") + fileName + QStringLiteral("' refers to both ") + firstPath
                + QStringLiteral(" and ") + secondPath
                + QStringLiteral("; step media is resolved by basename and cannot disambiguate them. Rename one of the files."),
            {fileName, firstPath, secondPath}};
}

namespace FCPXMLConvertPipeline {

namespace {

// FCPXML documents are read whole, and their text held about three times over while they are
// read (FCPXMLDocumentCensus); libxml2 takes at most one int of bytes in one document.
qint64 largestReadableDocument()
{
    // The smaller bound wins. If the census factor were 4, a 4 GiB machine would stop at 1 GiB of
    // text, and from 8 GiB upwards the limit would be 2147483647 bytes.
    return std::min<qint64>(MachineMemory::physicalBytes() / FCPXMLDocumentCensus::bytesPerTextByte,
                            std::numeric_limits<int>::max());
}

QString tooLargeToRead()
{
    const qint64 memory = MachineMemory::physicalBytes();
    // Makes the same division as largestReadableDocument, so the message names the bound that was
    // actually hit. A change to one has to be made in the other.
    if (memory / FCPXMLDocumentCensus::bytesPerTextByte < std::numeric_limits<int>::max())
        return QStringLiteral("reading it would take more than this machine's %1 of memory").arg(MachineMemory::describe(memory));
    return QStringLiteral("it is larger than the %1 bytes the XML reader takes in one document").arg(std::numeric_limits<int>::max());
}

QString descriptionOf(const std::exception &error)
{
    // A FileSystemError carries its own description, so it is asked for first; any other exception
    // offers only what(), read as UTF-8.
    if (const auto *fileError = dynamic_cast<const FileSystemError *>(&error))
        return fileError->description();
    return QString::fromUtf8(error.what());
}

// Removes a stale output file (or a link in its place), never a folder.
void removeStaleOutput(const QString &path)
{
    struct stat status{};
    // lstat looks at a link itself instead of following it, so a link to a folder counts as a link
    // and is unlinked while its target stays. When nothing is at the path, lstat fails and nothing
    // is done.
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISDIR(status.st_mode))
        ::unlink(QFile::encodeName(path).constData());
}

// The common exit of the output steps. Callers append their failure first, which makes it the last
// finding. Only the document path is cleared; media already placed in a workspace are not touched.
FcpxmlToQrvymlResult finishWithFailure(const QUrl &outputURL, QList<FCPXMLConversionFinding> findings)
{
    removeStaleOutput(outputURL.toLocalFile());
    return {outputURL, {std::move(findings)}};
}

FCPXMLConversionFinding outputFailure(const QString &construct, const QString &disposition)
{
    return {FCPXMLConversionFinding::Severity::failed, QStringLiteral("(output)"), std::nullopt, std::nullopt, construct, disposition};
}

// Relative media references count from the document's folder (a bundle's media sit in its
// "Media" folder), never from the process's; one that leads out of that folder is not followed.
void resolveRelativeMedia(FCPXMLImportModel &model, const QString &documentFolder)
{
    // Bound by reference, because the path is rewritten inside the model.
    for (auto &[id, asset] : model.assetsByID) {
        if (!asset.path)
            continue;
        const auto resolved = FCPXMLMediaFiles::resolveRelativeReference(*asset.path, documentFolder);
        if (!resolved)
            model.parseFindings.append({FCPXMLConversionFinding::Severity::dropped, QStringLiteral("resources/asset[") + id + u']',
                                        std::nullopt, std::nullopt, QStringLiteral("media-rep src ") + *asset.path,
                                        QStringLiteral("Relative media path leads outside the document's folder; not followed.")});
        // Runs for refused references too: the empty result clears the path, so the asset stays in
        // the model without a file. The finding above quotes the old path and therefore has to be
        // built before this assignment.
        asset.path = resolved;
    }
}

bool isValidUtf8(const QByteArray &bytes)
{
    // Decoding replaces malformed sequences with U+FFFD, so they do not survive the round trip: a
    // lone byte FF comes back as EF BF BD and the comparison fails.
    return QString::fromUtf8(bytes).toUtf8() == bytes;
}

} // namespace

QUrl qrvymlOutputURL(const QUrl &url)
{
    return FCPXMLMediaFiles::withExtension(url, QStringLiteral("qrvyml"),
                                           {QStringLiteral("qrvyml"), QStringLiteral("yaml"), QStringLiteral("yml")});
}

FcpxmlToQrvymlResult runFcpxmlToQrvyml(const FcpxmlToQrvymlRequest &request, const FCPXMLNativeMappings &mappings)
{
    const QString inputPath = request.inputFcpxmlURL.toLocalFile();
    FCPXMLImportModel model;
    {
        // Lives in its own block so that this function lets go of the raw text before mapping
        // starts.
        QByteArray bytes;
        try {
            bytes = BoundedFile::read(inputPath, largestReadableDocument());
        } catch (const FileSystemError &error) {
            // Only the too-large case gets its own wording, since the limit was chosen here; other
            // read errors keep their description.
            throw FCPXMLConvertError::unreadableInput(
                inputPath, error.kind() == FileSystemError::Kind::tooLarge ? tooLargeToRead() : error.description());
        }
        // Stands outside the try, so the parser's own errors reach the caller unchanged instead of
        // being reported as an unreadable input.
        model = FCPXMLImportModel::read(bytes, request.projectSelection);
    }
    // Checked before mapping, so a rate that cannot be exported ends the conversion while the
    // output path is still untouched.
    if (!FCPXMLToQrvymlMapper::exportableFrameRate(model.sequence.exactFPS))
        throw FCPXMLImportError::frameRateOutOfRange(model.project.name, model.sequence.formatID.value_or(QString()),
                                                     model.sequence.exactFPS);
    // Has to come before the mapping, which takes the model over. The folder is made absolute, so
    // an input given by a relative path also works.
    resolveRelativeMedia(model, QFileInfo(inputPath).absolutePath());
    // The draft is named after the output location as requested, not after the one whose extension
    // is adjusted below.
    auto [draft, report] = FCPXMLToQrvymlMapper::map(std::move(model), FCPXMLMediaFiles::fileStem(request.outputQrvymlURL.toLocalFile()),
                                                     mappings);
    // The model was moved from; resetting it frees whatever it still holds before the output steps
    // need memory.
    model = {};
    QList<FCPXMLConversionFinding> findings = std::move(report.findings);
    const QUrl outputURL = qrvymlOutputURL(request.outputQrvymlURL);
    const QString outputPath = outputURL.toLocalFile();

    if (request.materializeAssetsDirectory) {
        try {
            // The findings are passed by reference, so entries recorded before an exception stay
            // in the report ahead of the failure appended below.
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
        // Last use of the draft, which is why it can be moved into the serializer.
        yaml = YAMLSerialization::serialize(std::move(draft), false);
    } catch (const std::exception &error) {
        findings.append(outputFailure(QStringLiteral("YAML serialization"),
                                      QStringLiteral("Failed to serialize the converted draft to YAML: ") + descriptionOf(error)));
        return finishWithFailure(outputURL, std::move(findings));
    }
    // Tested before the write, so text that fails never reaches the output path.
    if (!isValidUtf8(yaml)) {
        findings.append(outputFailure(QStringLiteral("YAML encoding"), QStringLiteral("Serialized YAML was not valid UTF-8.")));
        return finishWithFailure(outputURL, std::move(findings));
    }
    try {
        // Shares the try with the write, so a folder that cannot be created is reported as a
        // failed write too.
        FCPXMLMediaFiles::createParentFolder(outputPath);
        AtomicFile::write(outputPath, yaml);
    } catch (const std::exception &error) {
        findings.append(outputFailure(QStringLiteral("qrvyml write"),
                                      QStringLiteral("Failed to write output ") + outputPath + QStringLiteral(": ") + descriptionOf(error)));
        return finishWithFailure(outputURL, std::move(findings));
    }
    // Success and failure return the same type, and the URL is filled in either way. Callers have
    // to look for a failed "(output)" finding to know whether the file exists.
    return {outputURL, {std::move(findings)}};
}

} // namespace FCPXMLConvertPipeline

} // namespace quorvel
