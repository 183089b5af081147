/*
 * Turns a library's FCPXML into a list of media records. discoverMedia checks the size, reads and
 * parses the file, then walks the tree to collect clip names and event names by "ref" and the
 * usable assets by "id". It joins the three on that identifier and unites the results in a
 * DiscoveredMediaMap. Only when no asset yields a record does it fall back to the bare "src"
 * attributes in the document.
 */
#include "final-cut-agent/media/MediaDiscovery.h"

#include "final-cut-agent/media/DiscoveredMediaMap.h"
#include "shared/local-api/FCPMediaError.h"
#include "final-cut-agent/media/MediaText.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/XmlDocument.h"
#include "shared/process/LoggingService.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <libxml/tree.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>

namespace quorvel::QuorvelFCPMediaDiscoveryService {

namespace {

using NamesByRef = QHash<QString, QStringList>;

struct RepresentationInfo {
    QString kind;
    QString sourcePath;
};

struct AssetResourceInfo {
    QString id;
    std::optional<QString> uid;
    std::optional<QString> name;
    QString sourcePath;
    QString preprocessingSourcePath;
    QString preprocessingRepresentationKind;
    QStringList sourceAliases;
};

FCPMediaError discoveryError(int code, const QString &description)
{
    return {QString::fromLatin1(errorDomain), code, description};
}

// Shared by the size check and the bounded read, so both refusals look alike. The log gets the
// full path, the thrown error only the file name. The division rounds down: 268435457 bytes reads
// as 256 MB, and the exact byte counts in the brackets show the excess.
[[noreturn]] void refuseOversized(const QString &path, qint64 size)
{
    LoggingService::log(QStringLiteral("[QuorvelFCPMediaDiscoveryService] ERROR: FCPXML at ") + path + QStringLiteral(" is ")
                        + QString::number(size) + QStringLiteral(" bytes, exceeding the ") + QString::number(fcpxmlReadCap)
                        + QStringLiteral("-byte read cap; refusing to load it to protect broker responsiveness."));
    throw discoveryError(
        3, QStringLiteral("Quorvel couldn't index this Final Cut Library: its FCPXML description file is unexpectedly large (")
               + QString::number(size / 1048576)
               + QStringLiteral(" MB) and won't be loaded. FCPXML normally stays small, so this is highly unusual \u2014 "
                                "please contact Quorvel support. [")
               + QString::number(size) + QStringLiteral(" bytes > ") + QString::number(fcpxmlReadCap)
               + QStringLiteral("-byte limit; ") + QFileInfo(path).fileName() + QLatin1Char(']'));
}

// Each element before its children, the root included.
template <typename Visit>
void visitElements(xmlNodePtr element, const Visit &visit)
{
    visit(element);
    for (xmlNodePtr child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            visitElements(child, visit);
}

void makeUnique(NamesByRef &names)
{
    for (QStringList &list : names)
        list = MediaText::uniqueTrimmedCaseInsensitive(list);
}

NamesByRef clipNamesByRef(xmlNodePtr root)
{
    NamesByRef names;
    // Any element with both attributes counts, whatever its tag. Names listed for a ref that is no
    // asset do no harm, since the map is later looked up by asset id only.
    visitElements(root, [&](xmlNodePtr element) {
        const auto ref = trimmedXMLAttribute("ref", element);
        const auto name = trimmedXMLAttribute("name", element);
        if (ref && name)
            names[*ref] << *name;
    });
    makeUnique(names);
    return names;
}

// The event name travels down by value: it holds for the event's own subtree, and the event's
// siblings see the outer name again. An event without a name passes on the one it was given. The
// root starts with the default, so a ref outside any event is filed under the default event, if
// there is one.
void collectEventNames(xmlNodePtr element, std::optional<QString> current, NamesByRef &names)
{
    if (Xml::name(element) == QLatin1String("event"))
        if (auto name = trimmedXMLAttribute("name", element))
            current = name;
    if (auto ref = trimmedXMLAttribute("ref", element); ref && current)
        names[*ref] << *current;
    for (xmlNodePtr child = element->children; child; child = child->next)
        if (child->type == XML_ELEMENT_NODE)
            collectEventNames(child, current, names);
}

NamesByRef eventNamesByRef(xmlNodePtr root, const std::optional<QString> &defaultEventName)
{
    NamesByRef names;
    collectEventNames(root, defaultEventName, names);
    makeUnique(names);
    return names;
}

// Reads one asset and picks its files. With an original-media file /m/a.mov and a proxy-media file
// /p/a.mov, the source is /m/a.mov, preprocessing uses /p/a.mov, and both become aliases. With the
// proxy alone, it serves as source and for preprocessing.
std::optional<AssetResourceInfo> assetResource(xmlNodePtr asset)
{
    const auto id = trimmedXMLAttribute("id", asset);
    // The id is what clip and event names are joined on, so an asset without one is left out.
    if (!id)
        return std::nullopt;
    std::vector<RepresentationInfo> usable;
    for (xmlNodePtr rep : Xml::childElements(asset, "media-rep")) {
        const auto src = trimmedXMLAttribute("src", rep);
        const auto path = src ? localPathFromMediaSource(*src) : std::nullopt;
        // Skips representations that have no local path or whose extension is no known media kind.
        if (!path || mediaKind(*path) == QLatin1String("other"))
            continue;
        usable.push_back({trimmedXMLAttribute("kind", rep).value_or(QStringLiteral("media-rep")), *path});
    }
    // Only media-rep children are looked at, so an asset carrying its path in its own "src" ends
    // here and can be found only by the fallback.
    if (usable.empty())
        return std::nullopt;
    const auto ofKind = [&](const char *kind) {
        return std::find_if(usable.begin(), usable.end(), [&](const RepresentationInfo &rep) { return rep.kind == QLatin1String(kind); });
    };
    const auto original = ofKind("original-media");
    // The first usable representation stands in when none is marked as the original, so a source
    // exists from here on.
    const RepresentationInfo &source = original != usable.end() ? *original : usable.front();
    const auto proxy = ofKind("proxy-media");
    // Without a proxy the preprocessing path and kind are simply those of the source.
    const RepresentationInfo &preprocessing = proxy != usable.end() ? *proxy : source;
    QStringList aliases;
    for (const RepresentationInfo &rep : usable)
        aliases << rep.sourcePath;
    return AssetResourceInfo{*id,
                             trimmedXMLAttribute("uid", asset),
                             trimmedXMLAttribute("name", asset),
                             source.sourcePath,
                             preprocessing.sourcePath,
                             preprocessing.kind,
                             MediaText::uniqueTrimmedCaseInsensitive(aliases)};
}

// The last resort for documents whose assets gave nothing: every element's "src" that leads to a
// local path becomes a record, named after its file and without any asset identity.
void addFallbackSources(xmlNodePtr root, const std::optional<QString> &defaultEventName, DiscoveredMediaMap &map)
{
    QStringList paths;
    visitElements(root, [&](xmlNodePtr element) {
        if (const auto src = trimmedXMLAttribute("src", element))
            if (const auto path = localPathFromMediaSource(*src))
                paths << *path;
    });
    // Several elements may point at one file; it is entered once, and sorting makes the order of
    // entry independent of the document.
    paths.removeDuplicates();
    std::sort(paths.begin(), paths.end());
    for (const QString &path : paths) {
        DiscoveredMediaInput input;
        input.sourcePath = path;
        input.displayName = QFileInfo(path).fileName();
        input.eventName = eventNameForMediaPath(path, defaultEventName);
        input.inTimeline = true;
        map.replace(makeDiscoveredMedia(input));
    }
}

} // namespace

void checkFCPXMLSize(const QString &fcpxmlPath)
{
    struct stat status {};
    // A failed stat is no verdict on the size; the read that follows reports its own error.
    if (::stat(QFile::encodeName(fcpxmlPath).constData(), &status) != 0)
        return;
    // A file of exactly 268435456 bytes is accepted.
    if (status.st_size <= fcpxmlReadCap)
        return;
    refuseOversized(fcpxmlPath, status.st_size);
}

QList<QuorvelFCPDiscoveredMedia> discoverMedia(const QString &fcpxmlPath, const std::optional<QString> &defaultEventName)
{
    if (!QFileInfo::exists(fcpxmlPath))
        throw discoveryError(1, QStringLiteral("FCPXML file does not exist: ") + fcpxmlPath);
    checkFCPXMLSize(fcpxmlPath);
    QByteArray bytes;
    try {
        // At most cap + 1 bytes are read: a file that grew past the cap since the size check is
        // refused the same way.
        bytes = BoundedFile::read(fcpxmlPath, fcpxmlReadCap);
    } catch (const FileSystemError &error) {
        if (error.kind() == FileSystemError::Kind::tooLarge)
            refuseOversized(fcpxmlPath, fcpxmlReadCap + 1);
        throw;
    }
    const XmlDocument document = XmlDocument::parse(bytes, XmlParseOptions{.keepBlankNodes = false});
    // The tree is built, so the raw text, up to 256 MiB of it, is released before the walks begin.
    bytes = {};
    const xmlNodePtr root = document.root();
    if (!root)
        throw discoveryError(2, QStringLiteral("FCPXML root element is missing."));

    const NamesByRef clipNames = clipNamesByRef(root);
    const NamesByRef eventNames = eventNamesByRef(root, defaultEventName);
    std::vector<AssetResourceInfo> assets;
    visitElements(root, [&](xmlNodePtr element) {
        if (Xml::name(element) == QLatin1String("asset"))
            if (auto asset = assetResource(element))
                assets.push_back(std::move(*asset));
    });

    DiscoveredMediaMap map;
    for (const AssetResourceInfo &asset : assets) {
        DiscoveredMediaInput input;
        input.sourcePath = asset.sourcePath;
        input.preprocessingSourcePath = asset.preprocessingSourcePath;
        input.preprocessingRepresentationKind = asset.preprocessingRepresentationKind;
        input.timelineClipNames = clipNames.value(asset.id);
        // The default event applies here only to an asset that no element gave an event name.
        const auto events = eventNames.constFind(asset.id);
        if (events != eventNames.constEnd())
            input.eventNames = *events;
        else if (defaultEventName)
            input.eventNames = MediaText::uniqueTrimmedCaseInsensitive({*defaultEventName});
        // The first timeline clip name wins over the asset's own name; with neither, the display
        // name stays absent.
        input.displayName = input.timelineClipNames.isEmpty() ? asset.name : std::optional(input.timelineClipNames.first());
        // An event folder in the path takes precedence, so this single name can differ from the
        // first entry of eventNames, which serves only as the fallback.
        input.eventName = eventNameForMediaPath(
            asset.sourcePath, input.eventNames.isEmpty() ? defaultEventName : std::optional(input.eventNames.first()));
        input.fcpAssetId = asset.id;
        input.fcpAssetUID = asset.uid;
        input.fcpAssetName = asset.name;
        input.inTimeline = true;
        input.sourceAliases = asset.sourceAliases;
        // Two assets that point at one file end up as one record.
        map.unite(makeDiscoveredMedia(input));
    }
    // A single usable asset is enough to suppress the fallback.
    if (map.isEmpty())
        addFallbackSources(root, defaultEventName, map);

    QList<QuorvelFCPDiscoveredMedia> media = map.take();
    sortBySourcePath(media);
    return media;
}

} // namespace quorvel::QuorvelFCPMediaDiscoveryService
