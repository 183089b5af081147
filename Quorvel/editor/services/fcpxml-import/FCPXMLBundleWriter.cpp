/*
 * Packs an FCPXML document and the media files it names into one bundle folder. writeBundle parses
 * the document, builds a staging folder beside the destination, places each existing source file
 * under Media and rewrites the matching media-rep src, then writes Info.fcpxml and renames the
 * folder into place. The document must be written after the references have been rewritten, and
 * the rename must come last, since until then the destination is untouched. Failures reach the
 * caller as a BundleError, while StagingFolder removes what was built.
 */
#include "Quorvel/editor/services/fcpxml-import/FCPXMLBundleWriter.h"
#include "Quorvel/editor/services/fcpxml-import/FCPXMLMediaFiles.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/UuidText.h"
#include "platform/foundation/XmlDocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUuid>

#include <cstdio>

namespace quorvel::FCPXMLBundleWriter {

namespace {

QString staticDescription(BundleError::Kind kind, const QString &payload)
{
    return kind == BundleError::Kind::notXML ? QStringLiteral("Could not parse FCPXML for bundling: ") + payload
                                             : QStringLiteral("Bundle I/O failed: ") + payload;
}

// Every element named `name` below node, depth first, each before its descendants.
void descendantElements(xmlNodePtr node, const char *name, std::vector<xmlNodePtr> &out)
{
    for (xmlNodePtr child : Xml::childElements(node)) {
        if (Xml::name(child) == QLatin1String(name))
            out.push_back(child);
        descendantElements(child, name, out);
    }
}

// Removes the staging folder when the run ends, however it ends.
struct StagingFolder {
    QString path;
    ~StagingFolder()
    {
        // A destructor is noexcept by default, so an error escaping from here would end the
        // program, also while another exception is on its way to the caller. After a successful
        // move the path no longer names anything.
        try {
            FileOps::removeItem(path, true);
        } catch (const FileSystemError &) {
        }
    }
};

// An existing bundle is first renamed aside, because rename does not replace a folder that has
// content. The staging folder lies in the same parent folder, which keeps the rename within one
// file system.
void moveIntoPlace(const QString &staging, const QString &bundle)
{
    const QByteArray target = QFile::encodeName(bundle);
    if (!FCPXMLMediaFiles::isFree(bundle)) {
        const QString old = bundle + QStringLiteral(".old-") + uuidTextLowercase(QUuid::createUuid());
        if (std::rename(target.constData(), QFile::encodeName(old).constData()) != 0)
            throw FileSystemError::fromErrno(bundle, QStringLiteral("move aside"));
        if (std::rename(QFile::encodeName(staging).constData(), target.constData()) != 0) {
            // The error is built before the old bundle is renamed back, since that call may
            // overwrite errno.
            const FileSystemError error = FileSystemError::fromErrno(bundle, QStringLiteral("move into place"));
            std::rename(QFile::encodeName(old).constData(), target.constData());
            throw error;
        }
        FileOps::removeItem(old, true);
        return;
    }
    if (std::rename(QFile::encodeName(staging).constData(), target.constData()) != 0)
        throw FileSystemError::fromErrno(bundle, QStringLiteral("move into place"));
}

} // namespace

BundleError::BundleError(Kind kind, const QString &payload)
    : QuorvelError(staticDescription(kind, payload).toStdString())
    , m_kind(kind)
{
}

QUrl bundleURL(const QUrl &destination)
{
    return FCPXMLMediaFiles::withExtension(destination, QStringLiteral("fcpxmld"), {QStringLiteral("fcpxmld")});
}

Result writeBundle(const QByteArray &fcpxmlData, const QUrl &destination, bool linkAssets)
{
    XmlDocument document;
    try {
        // Blank text nodes are left out because libxml2 does not indent around them, and the
        // document is written formatted below.
        document = XmlDocument::parse(fcpxmlData, XmlParseOptions{.keepBlankNodes = false, .loadDtd = false});
    } catch (const XmlError &error) {
        throw BundleError(BundleError::Kind::notXML, error.description());
    }
    const QUrl bundle = bundleURL(destination);
    const QString bundlePath = bundle.toLocalFile();
    const QString parent = QFileInfo(bundlePath).absolutePath();
    // Set up before the folder exists, so that a creation that fails halfway is cleaned up too.
    // The random part keeps two runs for the same destination from sharing a folder.
    StagingFolder staging{parent + QStringLiteral("/.") + QFileInfo(bundlePath).fileName() + QStringLiteral(".staging-")
                          + uuidTextLowercase(QUuid::createUuid())};
    QString mediaFolder;
    try {
        mediaFolder = FileOps::makeFolderInside(parent, QFileInfo(staging.path).fileName() + QStringLiteral("/Media"));
    } catch (const FileSystemError &error) {
        throw BundleError(BundleError::Kind::ioFailed,
                          QStringLiteral("could not create ") + bundlePath + QStringLiteral("/Media: ") + error.description());
    }

    Result result{bundle, 0, {}};
    QHash<QString, QString> nameBySource;
    QSet<QString> used;
    std::vector<xmlNodePtr> reps;
    if (xmlNodePtr root = document.root())
        descendantElements(root, "media-rep", reps);
    for (xmlNodePtr rep : reps) {
        const auto src = Xml::attribute(rep, "src");
        // A reference without a src, or one that is not a file URL, stays as it is and adds no
        // warning.
        if (!src || src->isEmpty())
            continue;
        const auto path = FCPXMLMediaFiles::fileURLPath(*src);
        if (!path)
            continue;
        const QString source = *path;
        // A file named by several references is placed once, and the later ones point at the same
        // copy.
        if (const auto known = nameBySource.constFind(source); known != nameBySource.cend()) {
            Xml::setAttribute(rep, "src", QStringLiteral("./Media/") + *known);
            continue;
        }
        if (!QFileInfo::exists(source)) {
            // The missing path is not remembered, so a second reference to it adds a second
            // warning.
            result.warnings.append(QStringLiteral("media file missing, left as an external reference (not bundled): ") + source);
            continue;
        }
        // Files from different folders may share a name, but Media is flat; the set of used names
        // spans the whole run for that reason.
        const QString name = FCPXMLMediaFiles::uniqueName(QFileInfo(source).fileName(), used);
        try {
            // A pipe or a device would hold the copy or feed it without end, and a link may lead
            // anywhere: only a regular file is placed, anything else is a file that cannot be.
            if (!FCPXMLMediaFiles::isRegularFile(source))
                throw FileSystemError(FileSystemError::Kind::notRegularFile, source);
            FCPXMLMediaFiles::place(source, mediaFolder + u'/' + name, linkAssets);
        } catch (const FileSystemError &error) {
            throw BundleError(BundleError::Kind::ioFailed, QStringLiteral("could not bundle ") + source + QStringLiteral(": ") + error.description());
        }
        // Recorded after the file has been placed; a failure to place one ends the whole run
        // instead of skipping it.
        nameBySource.insert(source, name);
        Xml::setAttribute(rep, "src", QStringLiteral("./Media/") + name);
    }
    // Counts distinct source files, not references: three references to two files give 2.
    result.bundledMediaCount = nameBySource.size();

    const QString info = staging.path + QStringLiteral("/Info.fcpxml");
    try {
        AtomicFile::write(info, document.toBytes({.format = true, .declaration = true}));
    } catch (const FileSystemError &error) {
        throw BundleError(BundleError::Kind::ioFailed,
                          QStringLiteral("could not write ") + bundlePath + QStringLiteral("/Info.fcpxml: ") + error.description());
    }
    try {
        moveIntoPlace(staging.path, bundlePath);
    } catch (const FileSystemError &error) {
        throw BundleError(BundleError::Kind::ioFailed, error.description());
    }
    return result;
}

} // namespace quorvel::FCPXMLBundleWriter
