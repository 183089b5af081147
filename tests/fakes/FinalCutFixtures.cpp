/*
 * Makes test data for Final Cut: keyed archives assembled node by node with libplist, and a sample
 * library built once and then copied for tests that change it. The archive functions work
 * together, as archivedClass supplies nodes that keyedArchiveOf takes over and frees.
 */
#include "tests/fakes/FinalCutFixtures.h"

#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/finalcut/SampleLibrary.h"
#include "platform/foundation/FileOps.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFileInfo>

namespace quorvel::testing {

QByteArray keyedArchiveOf(const std::vector<plist_t> &objects, uint64_t rootIndex)
{
    plist_t array = plist_new_array();
    // The array now owns the node, and freeing the archive below frees it too, so a node may be
    // listed only once.
    for (plist_t object : objects)
        plist_array_append_item(array, object);
    plist_t top = plist_new_dict();
    // The root is an index into "$objects". Nothing adds the customary "$null" at 0, so with the
    // default of 1 the caller's list must hold an entry before the root.
    plist_dict_set_item(top, "root", plist_new_uid(rootIndex));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$version", plist_new_uint(100000));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$objects", array);
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &bytes, &length);
    // Copies the bytes, so libplist's buffer can be freed next.
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    plist_free(archive);
    return result;
}

plist_t archivedClass(const char *name)
{
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string(name));
    return cls;
}

QString sharedSampleLibrary()
{
    static const QString path = [] {
        // Static, so that the folder outlives this lambda, which runs only on the first call.
        static ScratchDir folder;
        const QString bundle = folder.filePath(QStringLiteral("Shared Sample & Co.fcpbundle"));
        SampleLibrary::build(bundle);
        return bundle;
    }();
    return path;
}

QString copyOfSampleLibrary(const QString &folder, const QString &name)
{
    const QString destination = folder + QLatin1Char('/') + name;
    FileOps::copyItem(sharedSampleLibrary(), destination);
    return destination;
}

QString fcpxmlDtdPath()
{
    // The two names a DTD of a version may have, in the order the validator looks for them.
    const QString version = QString::fromLatin1(FinalCutLibrary::fcpxmlVersion);
    const QString folder = quorvel::testing::sourceDir() + QStringLiteral("/resources/final-cut-agent/FCPXMLDTD/");
    // For a version "1.11" the names are "FCPXMLv1_11.dtd", then "fcpxml-1.11.dtd". The inner
    // QString copy keeps replace() from changing version itself.
    for (const QString &name : {QStringLiteral("FCPXMLv%1.dtd").arg(QString(version).replace(QLatin1Char('.'), QLatin1Char('_'))),
                                QStringLiteral("fcpxml-%1.dtd").arg(version)})
        if (QFileInfo::exists(folder + name))
            return folder + name;
    return {};
}

} // namespace quorvel::testing
