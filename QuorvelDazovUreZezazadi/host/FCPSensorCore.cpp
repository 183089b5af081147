/*
 * Turns the host's objects into one FinalCutContextSDKRead: the sequence, the times, and the
 * library and project they belong to. read prefers the sequence the timeline publishes, then
 * probes lists of selector and ivar names, and follows container links upward to reach the
 * project, event and library. Where no project can be bound it settles for a library, found
 * directly or through an event. Bindings carry a workspace path built from the canonical library
 * path, so path and folder-name rules here decide where a library's files are found again. The
 * name that last led to a sequence is remembered between calls under a mutex.
 */
#include "QuorvelDazovUreZezazadi/host/FCPSensorCore.h"

#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/PlatformPaths.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>
#include <mutex>

namespace quorvel::FCPSensorCore {

namespace {

using Kind = FCPXObject::Kind;

void log(const QString &message)
{
    LogSink::info(QStringLiteral("QuorvelFCPSensor"), message);
}

// The order of these lists is the order of the lookup: the first name that yields a usable object
// wins, and the selectors of a group are tried before its ivars.
const QStringList sequenceAccessors{"sequence", "currentSequence", "selectedSequence", "activeTimelineSequence",
                                    "timelineSequence", "primarySequence"};
const QStringList sequenceIvars{"_sequence", "_currentSequence", "_selectedSequence", "_activeSequence",
                                "_timelineSequence"};
const QStringList projectAccessors{"project", "currentProject", "selectedProject", "activeProject",
                                   "timelineProject"};
const QStringList projectIvars{"_project", "_currentProject", "_selectedProject", "_activeProject",
                               "_timelineProject"};
const QStringList timelineLibraryAccessors{"library", "currentLibrary", "selectedLibrary", "activeLibrary"};
const QStringList timelineLibraryIvars{"_library", "_currentLibrary", "_selectedLibrary", "_activeLibrary"};
const QStringList timelineEventAccessors{"event", "currentEvent", "selectedEvent", "activeEvent"};
const QStringList timelineEventIvars{"_event", "_currentEvent", "_selectedEvent", "_activeEvent"};
// The host lists extend the timeline lists, which must stay defined above them: objects at
// namespace scope in one source file are initialized in the order of their definitions.
const QStringList hostLibraryAccessors = timelineLibraryAccessors
                                         + QStringList{"browserLibrary", "currentBrowserLibrary", "selectedBrowserLibrary"};
const QStringList hostLibraryIvars = timelineLibraryIvars
                                     + QStringList{"_browserLibrary", "_currentBrowserLibrary", "_selectedBrowserLibrary"};
const QStringList hostEventAccessors = timelineEventAccessors
                                       + QStringList{"browserEvent", "currentBrowserEvent", "selectedBrowserEvent"};
const QStringList hostEventIvars = timelineEventIvars
                                   + QStringList{"_browserEvent", "_currentBrowserEvent", "_selectedBrowserEvent"};

// How the active sequence was last found; at most one name is set.
struct SequenceNameCache {
    std::mutex lock;
    std::optional<QString> accessor;
    std::optional<QString> ivar;
};

SequenceNameCache &sequenceNameCache()
{
    static SequenceNameCache cache;  // created once, thread-safely, on first use
    return cache;
}

// Treats an object of another kind as no result, so a selector named "sequence" that returns a
// project yields null and the caller tries its next name.
FCPXObjectRef accessorObject(const FCPXObject &object, const QString &accessor, Kind wanted)
{
    if (!object.respondsTo(accessor))
        return nullptr;
    FCPXObjectRef result = object.callAccessor(accessor);
    return result && result->kind == wanted ? result : nullptr;
}

using Builder = std::function<std::optional<FinalCutBinding>(const FCPXObjectRef &, const QString &label)>;

// An object that is found but cannot be turned into a binding does not end the search; the next
// name gets its turn. The label passed to make records the route, for example "timeline selector
// currentLibrary".
std::optional<FinalCutBinding> lookUpBinding(const FCPXObject &object, const QString &source,
                                             const QStringList &selectors, const QStringList &ivars, Kind kind,
                                             const Builder &make)
{
    for (const QString &name : selectors) {
        if (FCPXObjectRef found = accessorObject(object, name, kind))
            if (auto binding = make(found, source + QStringLiteral(" selector ") + name))
                return binding;
    }
    for (const QString &name : ivars) {
        if (FCPXObjectRef found = object.ivarObject(name, kind))
            if (auto binding = make(found, source + QStringLiteral(" ivar ") + name))
                return binding;
    }
    return std::nullopt;
}

// Adapts makeLibraryBinding, which takes a plain reference, to the Builder signature. The pointer
// is non-null because lookUpBinding calls a builder only for an object it found.
std::optional<FinalCutBinding> libraryBuilder(const FCPXObjectRef &library, const QString &label)
{
    return makeLibraryBinding(*library, label);
}

// Reduces an event binding to its library, so the event's own details do not pass for a project
// context. An empty input stays empty, which lets the caller try its next source.
std::optional<FinalCutBinding> collapsed(std::optional<FinalCutBinding> eventBinding, const QString &source)
{
    if (!eventBinding)
        return std::nullopt;
    return AuthoritativeFinalCutLibrary(*eventBinding, source).libraryOnlyBinding();
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// The form in which library paths are compared, hashed and stored. The second standardizing pass
// covers whatever resolving put into the path. A change to this result also changes the digest in
// workspace folder names, and existing workspaces would no longer be found under them.
QString canonicalPath(const QString &path)
{
    return Paths::standardized(Paths::resolved(Paths::standardized(path)));
}

// Fills the result from the best source down: published sequence, probed sequence, project without
// a sequence, library alone. bindingSource names the branch taken. A failed project binding is
// caught and ends up in errorText.
FinalCutContextSDKRead read(const FCPXObject &host, const FCPXObjectRef &timeline, std::uint64_t generation,
                            bool didInstallTimelineObserver)
{
    FinalCutContextSDKRead result;
    FCPXObjectRef published = timeline ? timeline->activeSequence : nullptr;
    FCPXObjectRef sequence;
    if (timeline) {
        sequence = published ? published : resolveActiveSequence(*timeline);
        result.playhead = formatTime(timeline->playheadSeconds);
        std::optional<double> end;
        // The end is known only when both parts are. Start 10 and duration 5 read "10.000s ->
        // 15.000s"; without a duration the end reads "invalid".
        if (timeline->rangeStartSeconds && timeline->rangeDurationSeconds)
            end = *timeline->rangeStartSeconds + *timeline->rangeDurationSeconds;
        result.range = formatTime(timeline->rangeStartSeconds) + QStringLiteral(" -> ") + formatTime(end);
    } else {
        // The sensor's writeReadout compares with this exact text to show that there is no
        // timeline, so the two must change together.
        result.playhead = QStringLiteral("invalid");
        result.range = QStringLiteral("no timeline");
    }
    result.hostName = host.name;
    result.hostVersionString = host.versionString;
    result.hostBundleIdentifier = host.bundleIdentifier;
    result.capturedAt = QDateTime::currentDateTimeUtc();

    if (sequence) {
        result.sequenceName = sequence->name;
        result.duration = formatTime(sequence->durationSeconds);
        try {
            const FinalCutBinding binding = makeProjectBinding(sequence, sequence->name);
            result.sdkLibraryBinding = binding;
            result.sdkProjectBinding = binding;
            result.bindingSource = published ? QStringLiteral("timeline.activeSequence")
                                             : QStringLiteral("timeline.activeSequenceFallback");
        } catch (const FinalCutBindingError &error) {
            // The sequence's name and duration stay in the result, but the project binding remains
            // empty, so affirmativeProject will not report a project from this read.
            result.sdkLibraryBinding = resolveLibraryBinding(host, timeline);
            result.bindingSource = QStringLiteral("timeline.activeSequence.bindingFailed");
            result.errorText = error.description();
        }
    } else if (timeline) {
        // No sequence was found, but the timeline may still expose its project, whose name then
        // stands in for the sequence name.
        if (auto binding = resolveProjectBinding(*timeline)) {
            result.sdkLibraryBinding = binding;
            result.sdkProjectBinding = binding;
            result.bindingSource = QStringLiteral("timeline.projectFallback");
            result.sequenceName = binding->projectName;
        } else {
            result.sdkLibraryBinding = resolveLibraryBinding(host, timeline);
            result.bindingSource = QStringLiteral("timeline.noProject");
            result.errorText = QStringLiteral("SDK timeline has no active Project.");
        }
    } else {
        result.sdkLibraryBinding = resolveLibraryBinding(host, timeline);
        result.bindingSource = QStringLiteral("host.timeline.nil");
        result.errorText = QStringLiteral("No SDK timeline object is available.");
    }
    result.hasTimeline = timeline != nullptr;
    result.hasPublicActiveSequence = published != nullptr;
    // Only the address is kept, as a number: it tells one timeline from another and does not keep
    // the object alive.
    if (timeline)
        result.timelineIdentity = reinterpret_cast<quintptr>(timeline.get());
    result.generation = generation;
    result.didInstallTimelineObserver = didInstallTimelineObserver;
    return result;
}

// Tries the name that worked last time before scanning the lists. If that name yields nothing now,
// the whole scan runs, and the cache changes only when the scan finds a sequence.
FCPXObjectRef resolveActiveSequence(const FCPXObject &timeline)
{
    SequenceNameCache &cache = sequenceNameCache();
    std::optional<QString> cachedAccessor, cachedIvar;
    {
        // The lock covers only the copying of the names. The calls into host objects happen
        // outside it, so a slow one does not hold up another reader.
        std::lock_guard guard(cache.lock);
        cachedAccessor = cache.accessor;
        cachedIvar = cache.ivar;
    }
    if (cachedAccessor) {
        if (FCPXObjectRef found = accessorObject(timeline, *cachedAccessor, Kind::sequence))
            return found;
    } else if (cachedIvar) {
        if (FCPXObjectRef found = timeline.ivarObject(*cachedIvar, Kind::sequence))
            return found;
    }
    for (const QString &name : sequenceAccessors) {
        if (FCPXObjectRef found = accessorObject(timeline, name, Kind::sequence)) {
            {
                std::lock_guard guard(cache.lock);
                // Setting one name clears the other, which keeps the rule that at most one is set;
                // the lookup above tests the accessor first and would otherwise pass over the
                // ivar.
                cache.accessor = name;
                cache.ivar.reset();
            }
            // Logged only after a scan, so reads served by the cached name do not repeat the line.
            log(QStringLiteral("Resolved FCP sequence through selector ") + name);
            return found;
        }
    }
    for (const QString &name : sequenceIvars) {
        if (FCPXObjectRef found = timeline.ivarObject(name, Kind::sequence)) {
            {
                std::lock_guard guard(cache.lock);
                cache.ivar = name;
                cache.accessor.reset();
            }
            log(QStringLiteral("Resolved FCP sequence through ivar ") + name);
            return found;
        }
    }
    return nullptr;
}

void resetSequenceNameCacheForTesting()
{
    SequenceNameCache &cache = sequenceNameCache();
    std::lock_guard guard(cache.lock);
    cache.accessor.reset();
    cache.ivar.reset();
}

// Walks from start, itself included, through its containers and keeps the nearest object of each
// kind. A sequence inside a project, event and library yields all three. If one is missing it
// throws, so a returned binding is complete.
FinalCutBinding makeProjectBinding(const FCPXObjectRef &start, const QString &sequenceName)
{
    FCPXObjectRef project, event, library;
    for (FCPXObjectRef object = start; object; object = object->container) {
        if (!project && object->kind == Kind::project)
            project = object;
        if (!event && object->kind == Kind::event)
            event = object;
        if (!library && object->kind == Kind::library)
            library = object;
    }
    // Checked from the inside out, because each later error names the object that the check before
    // it proved to exist.
    if (!project)
        throw FinalCutBindingError::missingProject();
    if (!event)
        throw FinalCutBindingError::missingEvent(project->name);
    if (!library)
        throw FinalCutBindingError::missingLibrary(event->name);
    FinalCutBinding binding;
    binding.libraryPath = canonicalPath(library->url);
    binding.libraryName = library->name;
    binding.eventName = event->name;
    binding.eventUID = event->uid;
    // Relies on libraryPath having been set to the canonical path above, so that the event folder
    // lies under the same path that is compared and hashed.
    binding.eventPath = eventFolderPath(binding.libraryPath, *event);
    binding.projectName = project->name;
    binding.projectUID = project->uid;
    binding.sequenceName = sequenceName;
    binding.workspacePath = libraryWorkspacePath(binding.libraryPath, workspaceRootPath());
    binding.contextKind = FinalCutContextKind::project;
    return binding;
}

std::optional<FinalCutBinding> resolveProjectBinding(const FCPXObject &timeline)
{
    // Turns the exception for an incomplete container chain into an empty result, so that the
    // loops below go on to the next name.
    auto attempt = [](const FCPXObjectRef &project, const QString &how) -> std::optional<FinalCutBinding> {
        try {
            FinalCutBinding binding = makeProjectBinding(project, project->name);
            log(QStringLiteral("Resolved FCP project through ") + how);
            return binding;
        } catch (const FinalCutBindingError &error) {
            log(QStringLiteral("FCP project ") + how + QStringLiteral(" could not bind: ") + error.description());
            return std::nullopt;
        }
    };
    for (const QString &name : projectAccessors)
        if (FCPXObjectRef project = accessorObject(timeline, name, Kind::project))
            if (auto binding = attempt(project, QStringLiteral("selector ") + name))
                return binding;
    for (const QString &name : projectIvars)
        if (FCPXObjectRef project = timeline.ivarObject(name, Kind::project))
            if (auto binding = attempt(project, QStringLiteral("ivar ") + name))
                return binding;
    return std::nullopt;
}

// Goes from the most specific source to the least: the timeline's library, the library of its
// event, the host's library, the library of the host's event. A timeline that exposes only an
// event therefore still wins over a library that is merely selected in the host's browser.
std::optional<FinalCutBinding> resolveLibraryBinding(const FCPXObject &host, const FCPXObjectRef &timeline)
{
    const QString timelineSource = QStringLiteral("timeline");
    const QString hostSource = QStringLiteral("host");
    if (timeline) {
        if (auto binding = lookUpBinding(*timeline, timelineSource, timelineLibraryAccessors, timelineLibraryIvars,
                                         Kind::library, libraryBuilder))
            return binding;
        if (auto binding = collapsed(lookUpBinding(*timeline, timelineSource, timelineEventAccessors,
                                                   timelineEventIvars, Kind::event, makeEventBinding),
                                     QStringLiteral("sdk.eventCollapsed")))
            return binding;
    }
    if (auto binding = lookUpBinding(host, hostSource, hostLibraryAccessors, hostLibraryIvars, Kind::library,
                                     libraryBuilder))
        return binding;
    return collapsed(lookUpBinding(host, hostSource, hostEventAccessors, hostEventIvars, Kind::event, makeEventBinding),
                     QStringLiteral("sdk.hostEventCollapsed"));
}

// Builds a binding without event or project. The fixed project name marks it as such, and
// affirmativeProject rejects that name. A value is returned in every case; the optional type
// matches the other builders.
std::optional<FinalCutBinding> makeLibraryBinding(const FCPXObject &library, const QString &label)
{
    FinalCutBinding binding;
    binding.libraryPath = canonicalPath(library.url);
    binding.libraryName = library.name;
    binding.projectName = libraryWorkspaceProjectName;
    binding.projectUID = QStringLiteral("library-only");
    binding.sequenceName = library.name;
    binding.workspacePath = libraryWorkspacePath(binding.libraryPath, workspaceRootPath());
    binding.contextKind = FinalCutContextKind::library;
    log(QStringLiteral("Resolved FCP Library through ") + label);
    return binding;
}

std::optional<FinalCutBinding> makeEventBinding(const FCPXObjectRef &event, const QString &label)
{
    // The search begins at the event and climbs until it meets a library or runs out of
    // containers. Without a library there is no path to derive a workspace from, so the event is
    // given up.
    FCPXObjectRef library = event;
    while (library && library->kind != Kind::library)
        library = library->container;
    if (!library) {
        log(QStringLiteral("FCP event ") + label + QStringLiteral(" did not expose a Library container."));
        return std::nullopt;
    }
    FinalCutBinding binding;
    binding.libraryPath = canonicalPath(library->url);
    binding.libraryName = library->name;
    binding.eventName = event->name;
    binding.eventUID = event->uid;
    binding.eventPath = eventFolderPath(binding.libraryPath, *event);
    binding.projectName = eventWorkspaceProjectName;
    binding.projectUID = QStringLiteral("event-only");
    binding.sequenceName = event->name;
    binding.workspacePath = libraryWorkspacePath(binding.libraryPath, workspaceRootPath());
    binding.contextKind = FinalCutContextKind::event;
    log(QStringLiteral("Resolved FCP Event through ") + label);
    return binding;
}

// Prefers the uid and uses the name only when the uid is blank: a uid of spaces and the name "Day
// 1" give the folder "Day 1" under the library. If both are blank a fixed name is used, since an
// empty component would denote the library itself.
QString eventFolderPath(const QString &libraryPath, const FCPXObject &event)
{
    QString component = event.uid.trimmed();
    if (component.isEmpty())
        component = event.name.trimmed();
    if (component.isEmpty())
        component = QStringLiteral("unknown-event");
    return Paths::standardized(Paths::joined(libraryPath, component));
}

QString workspaceRootPath()
{
    // The Application Support folder of this platform (the real user's, never a sandbox's).
    return PlatformPaths::quorvelSupportDirectory();
}

namespace {

// Dashes stand for what a folder name does not keep; runs of them fold into one, and the ends lose
// their dots and dashes so the name is never hidden or an option.
QString tidiedFolderName(QString folder)
{
    static const QRegularExpression dashes(QStringLiteral("-+"));
    // Folding comes before trimming. "..My---Film-" becomes "..My-Film-", then loses its leading
    // dots and its last dash and ends as "My-Film".
    folder.replace(dashes, QStringLiteral("-"));
    while (!folder.isEmpty() && (folder.front() == QLatin1Char('.') || folder.front() == QLatin1Char('-')))
        folder.remove(0, 1);
    while (!folder.isEmpty() && (folder.back() == QLatin1Char('.') || folder.back() == QLatin1Char('-')))
        folder.chop(1);
    return folder;
}

// Joins the library's base name with the first 12 hex digits of the SHA-256 of its canonical path.
// Two libraries named Trip in different folders thus get different names, "Trip-" plus different
// digits, and a library that moves gets a new one.
QString libraryFolderText(const QString &libraryPath)
{
    const QString canonical = canonicalPath(libraryPath);
    const QString digest = QString::fromLatin1(
        QCryptographicHash::hash(canonical.toUtf8(), QCryptographicHash::Sha256).toHex().left(12));
    return QFileInfo(canonical).completeBaseName() + QLatin1Char('-') + digest;
}

// The name earlier builds gave a library's folder: UTF-16 units, so a combining accent or a letter
// outside the basic plane became a dash. A workspace made then is still found under it.
QString earlierLibraryWorkspaceFolderName(const QString &libraryPath)
{
    QString folder;
    // Works on single UTF-16 units. "Cafe" with a combining accent becomes "Cafe-", and with the
    // dash before the digest folded in, the name reads "Cafe-" plus the digest. This result must
    // not change, because it is matched against folders already on disk.
    for (const QChar character : libraryFolderText(libraryPath)) {
        const bool kept = character.isLetterOrNumber() || character == QLatin1Char('.')
                          || character == QLatin1Char('_') || character == QLatin1Char('-');
        folder += kept ? character : QLatin1Char('-');
    }
    return tidiedFolderName(folder);
}

// Gives root/FinalCutWorkspaces/folderName/_library/workspace. Both the current and the earlier
// folder name go through here, so they differ in that one component.
QString libraryWorkspaceFolderPath(const QString &rootPath, const QString &folderName)
{
    QString path = Paths::joined(Paths::standardized(rootPath), QStringLiteral("FinalCutWorkspaces"));
    path = Paths::joined(path, folderName);
    path = Paths::joined(path, QStringLiteral("_library"));
    return Paths::standardized(Paths::joined(path, QStringLiteral("workspace")));
}

} // namespace

QString libraryWorkspaceFolderName(const QString &libraryPath)
{
    // Whole code points, so a letter outside the basic plane or a combining accent (a decomposed
    // "é", a Devanagari vowel sign) stays part of the name instead of turning into a hyphen.
    QString folder;
    for (const char32_t scalar : libraryFolderText(libraryPath).toUcs4()) {
        // Marks are accepted beside letters and digits, so "Café" with a combining accent stays
        // whole where the earlier rule cut it to "Cafe-". A space or a slash still becomes a
        // hyphen.
        const bool kept = QChar::isLetterOrNumber(scalar) || QChar::isMark(scalar) || scalar == U'.' || scalar == U'_'
                          || scalar == U'-';
        if (kept)
            folder += QString::fromUcs4(&scalar, 1);
        else
            folder += QLatin1Char('-');
    }
    return tidiedFolderName(folder);
}

// Looks at the disk, so the result depends on which folders exist and not on the path alone. For
// names that both rules spell alike, such as plain ASCII ones, no check is made.
QString libraryWorkspacePath(const QString &libraryPath, const QString &rootPath)
{
    const QString name = libraryWorkspaceFolderName(libraryPath);
    const QString current = libraryWorkspaceFolderPath(rootPath, name);
    const QString earlierName = earlierLibraryWorkspaceFolderName(libraryPath);
    // An existing folder under the current name wins even if one under the earlier name is there
    // too.
    if (earlierName == name || QFileInfo::exists(current))
        return current;
    // A library whose workspace was made under the earlier name keeps it, with its chats and files.
    const QString earlier = libraryWorkspaceFolderPath(rootPath, earlierName);
    // The earlier folder counts only if it is a directory. For a library with neither folder the
    // current name is returned, so new workspaces follow the new rule.
    return QFileInfo(earlier).isDir() ? earlier : current;
}

// Keeps two special cases apart: a missing value reads "invalid", while an infinite or NaN one
// reads "indefinite". A normal value has three decimals, so 12.5 gives "12.500s".
QString formatTime(std::optional<double> seconds)
{
    if (!seconds)
        return QStringLiteral("invalid");
    if (!std::isfinite(*seconds))
        return QStringLiteral("indefinite");
    return QString::asprintf("%.3fs", *seconds);
}

std::optional<FCPSensorProjectIdentity> affirmativeProject(const FinalCutContextSDKRead &read)
{
    const auto &binding = read.sdkProjectBinding;
    if (!binding || binding->contextKind != FinalCutContextKind::project || binding->projectName.isEmpty()
        || binding->projectName == libraryWorkspaceProjectName || binding->projectName == eventWorkspaceProjectName)
        return std::nullopt;
    return FCPSensorProjectIdentity{binding->libraryPath, binding->libraryName, binding->eventName,
                                    binding->eventPath,   binding->projectName, QStringLiteral("sdk")};
}

// Builds one line per topic for the panel's diagnostics. Missing bindings and a missing timeline
// show a dash, so the lines keep their places and two readouts can be compared line by line; only
// the error line is left out when there is no text for it.
QString diagnosticsText(const FinalCutContextSDKRead &read, bool stale, int observerInstallCount,
                        const QString &lastObserverEvent)
{
    const QString none = QStringLiteral("\u2014");
    QStringList lines{
        QStringLiteral("host: ") + read.hostName + QLatin1Char(' ') + read.hostVersionString + QStringLiteral(" (")
            + read.hostBundleIdentifier + QLatin1Char(')'),
        QStringLiteral("bindingSource: ") + read.bindingSource,
        QStringLiteral("sequence: ") + read.sequenceName,
        QStringLiteral("duration: ") + read.duration,
        QStringLiteral("range: ") + read.range,
        QStringLiteral("playhead: ") + read.playhead,
        QStringLiteral("hasTimeline: ") + yesNo(read.hasTimeline) + QStringLiteral("  hasPublicActiveSequence: ")
            + yesNo(read.hasPublicActiveSequence),
        QStringLiteral("library: ") + (read.sdkLibraryBinding ? read.sdkLibraryBinding->libraryPath : none),
        QStringLiteral("project: ") + (read.sdkProjectBinding ? read.sdkProjectBinding->projectName : none),
        QStringLiteral("observer installs: ") + QString::number(observerInstallCount) + QStringLiteral("  last event: ")
            + lastObserverEvent,
        QStringLiteral("timeline identity: ")
            + (read.timelineIdentity ? QString::number(::qHash(*read.timelineIdentity), 16) : none),
        QStringLiteral("stale: ") + yesNo(stale) + QStringLiteral("  generation: ") + QString::number(read.generation)
            + QStringLiteral("  at: ")
            + read.capturedAt.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral(" +0000"),
    };
    if (read.errorText && !read.errorText->isEmpty())
        lines.append(QStringLiteral("error: ") + *read.errorText);
    return lines.join(QLatin1Char('\n'));
}

} // namespace quorvel::FCPSensorCore
