/*
 * Finds events, projects and exportable clips by comparing display names, sending messages only to
 * objects that answer them. A clip lookup first finds its event, gathers candidates from a few
 * roots around it, keeps those with the wanted name, and resolves each to an object that can be
 * exported. Matches are counted over the whole search instead of stopping at the first, so a
 * repeated name is reported as ambiguous and gives null. Nothing is cached: each lookup asks the
 * library again.
 */
#include "probes/ProbeLookups.h"

using namespace quorvel::objc;

namespace {

// Each root is asked for all of these in turn. Overlapping answers do no harm, because the
// candidate list drops equal objects.
const char *CandidateSelectors[] = {"displayOwnedClips", "ownedClips", "clipReferences", "allSequenceRecords",
                                    "projects", "clips", "eventClips"};
constexpr unsigned long MaximumPrintedCandidates = 80;

// Gives null where the method is missing, so optional steps can be chained, as in
// Answer(Answer(object, "media"), "sequence").
Object *Answer(Object *object, const char *selector) { return Responds(object, selector) ? MsgId(object, selector) : nullptr; }

// Compares the class's exact name, so a subclass under another name does not count as a clip
// reference.
bool IsFFClipRef(const Object *object) { return className(object) == "FFClipRef"; }

// Roots that are missing or equal to an earlier one are dropped on adding, so an event and a
// project sharing one root folder have it searched once.
Array *PrimaryEventClipSearchRoots(Object *event)
{
    auto *roots = Array::make();
    Object *project = Answer(event, "project");
    for (Object *root : {event, project, Answer(project, "rootFolder"), Answer(event, "rootFolder")})
        AddUniqueObject(roots, root);
    return roots;
}

// Takes each root itself and what its selectors return, one level deep; the members found are not
// searched in turn.
Array *EventClipCandidatesFromRoots(Array *roots)
{
    auto *candidates = Array::make();
    for (const auto &root : roots->items()) {
        AddUniqueObject(candidates, root.get());
        for (const char *selector : CandidateSelectors)
            AddObjectsFromSelector(root.get(), selector, candidates);
    }
    return candidates;
}

// Matches on the candidate's name but collects the resolved object. Two candidates that resolve to
// the same object count as one match, and one that resolves to nothing adds none. The name must be
// equal to the last character, case included.
void AppendResolvedEventClipMatches(Object *library, Array *candidates, const std::string &clipName, bool clipRefsOnly,
                                    Array *matches)
{
    for (const auto &candidate : candidates->items()) {
        if (clipRefsOnly && !IsFFClipRef(candidate.get()))
            continue;
        if (BrowserObjectName(candidate.get()) == clipName)
            AddUniqueObject(matches, ResolveEventClipFromBrowserObject(library, candidate.get()));
    }
}

void PrintEventClipCandidates(Array *candidates)
{
    Print("available event clip candidates=%lu", static_cast<unsigned long>(candidates->count()));
    for (std::size_t i = 0; i < candidates->count(); ++i) {
        // Items 0 to 79 are printed and the notice comes at index 80, so a list of exactly 80
        // shows no notice. The notice spells the number out and has to change together with the
        // constant.
        if (i == MaximumPrintedCandidates) {
            Print("  ... truncated candidate list after 80 items");
            return;
        }
        Object *candidate = candidates->at(i);
        Print("  candidate[%lu]=%@ class=%@ isProject=%@ isCompound=%@", static_cast<unsigned long>(i),
              Text(BrowserObjectName(candidate)), ClassName(candidate), YesNo(BoolSelectorOrNo(candidate, "isProject")),
              YesNo(BoolSelectorOrNo(candidate, "isCompoundClip")));
    }
}

Object *FindEventClipForEvent(Object *library, Object *event, const std::string &eventName, const std::string &clipName)
{
    Array *candidates = EventClipCandidatesFromRoots(PrimaryEventClipSearchRoots(event));
    auto *matches = Array::make();
    AppendResolvedEventClipMatches(library, candidates, clipName, true, matches);
    // The wider pass runs only when no clip reference with the name resolved. Were both always
    // run, a reference and another object with the same name could resolve differently and make a
    // good lookup ambiguous.
    if (matches->count() == 0)
        AppendResolvedEventClipMatches(library, candidates, clipName, false, matches);
    if (matches->count() == 0) {
        Print("compound/event clip not found in event=%@ clip=%@ (no library-wide fallback)", Text(eventName), Text(clipName));
        PrintEventClipCandidates(candidates);
        return nullptr;
    }
    if (matches->count() == 1) {
        Object *match = matches->at(0);
        Print("found event clip=%@ class=%@ name=%@", match, ClassName(match), Text(BrowserObjectName(match)));
        return match;
    }
    Print("compound/event clip is ambiguous event=%@ clip=%@ matches=%lu", Text(eventName), Text(clipName),
          static_cast<unsigned long>(matches->count()));
    for (std::size_t i = 0; i < matches->count(); ++i)
        Print("  match[%lu]=%@ class=%@ name=%@", static_cast<unsigned long>(i), matches->at(i), ClassName(matches->at(i)),
              Text(BrowserObjectName(matches->at(i))));
    return nullptr;
}

} // namespace

bool BoolSelectorOrNo(Object *object, const char *selector)
{
    return Responds(object, selector) && MsgBool(object, selector);
}

// Tries displayName, then name, and takes only an answer that is a string. An object with neither
// gets its description, so there is always a text to compare and print.
std::string BrowserObjectName(Object *object)
{
    for (const char *selector : {"displayName", "name"})
        if (Object *name = Answer(object, selector); asString(name))
            return stringValue(name);
    return describe(object);
}

// Keeps the last match while counting on, which is harmless because `found` is returned only when
// the count is exactly 1.
Object *FindEventByName(Object *library, const std::string &name)
{
    Object *found = nullptr;
    unsigned long matches = 0;
    for (Object *event : Members(Answer(library, "events"))) {
        if (DisplayNameText(event) != name)
            continue;
        ++matches;
        found = event;
        Print("matched event=%@ object=%@ class=%@", Text(name), event, ClassName(event));
    }
    if (matches == 1)
        return found;
    if (matches == 0)
        Print("event not found: %@", Text(name));
    else
        Print("event name is ambiguous: %@ matched %lu events", Text(name), matches);
    PrintAvailableProjects(library);
    return nullptr;
}

// Without an event name every event is searched, so a project called "Cut" in two events is
// ambiguous until the caller names one. With a name, all events bearing it are searched.
Object *FindProjectRecord(Object *library, const EventName &eventName, const std::string &projectName)
{
    Object *found = nullptr;
    unsigned long matches = 0;
    for (Object *event : Members(Answer(library, "events"))) {
        const std::string name = DisplayNameText(event);
        if (eventName && name != *eventName)
            continue;
        for (Object *record : Members(Answer(event, "projects"))) {
            if (DisplayNameText(record) != projectName)
                continue;
            Print("matched project event=%@ project=%@ record=%@ class=%@", Text(name), Text(projectName), record, ClassName(record));
            found = record;
            ++matches;
        }
    }
    if (matches == 1)
        return found;
    if (matches == 0 && eventName)
        Print("project not found: event=%@ project=%@", Text(*eventName), Text(projectName));
    else if (matches == 0)
        Print("project not found: %@", Text(projectName));
    else
        Print("project name is ambiguous: %@ matched %lu projects", Text(projectName), matches);
    PrintAvailableProjects(library);
    return nullptr;
}

void PrintAvailableProjects(Object *library)
{
    Print("available projects:");
    unsigned long eventIndex = 0;
    for (Object *event : Members(Answer(library, "events"))) {
        const auto projects = Members(Answer(event, "projects"));
        Print("  event[%lu]=%@ projects=%lu", eventIndex++, DisplayName(event), static_cast<unsigned long>(projects.size()));
        unsigned long projectIndex = 0;
        for (Object *project : projects)
            Print("    project[%lu]=%@", projectIndex++, DisplayName(project));
    }
}

Object *FindEventClip(Object *library, const std::string &eventName, const std::string &clipName)
{
    Object *event = FindEventByName(library, eventName);
    // A missing or ambiguous event has already been printed by FindEventByName, so null passes on
    // without another line.
    return event ? FindEventClipForEvent(library, event, eventName, clipName) : nullptr;
}

// Tries the object's own sequence, then its media's, then its project data, and last its own
// stored variable. loadProjectData is sent only when the first two give nothing. Variables are
// read directly only after the matching accessor has failed.
Object *SequenceFromBrowserObject(Object *object)
{
    if (Object *sequence = Answer(object, "sequence"))
        return sequence;
    if (Object *sequence = Answer(Answer(object, "media"), "sequence"))
        return sequence;
    Object *projectData = Answer(Answer(object, "project"), "loadProjectData");
    if (Object *sequence = Answer(projectData, "sequence"))
        return sequence;
    if (Object *sequence = ObjectIvarNamed(projectData, "_sequence"))
        return sequence;
    return ObjectIvarNamed(object, "_sequence");
}

// Turns a browser item into something that can be exported, trying the most specific route first:
// a clip reference's media, then the clip the library knows for the sequence, then the item itself
// if the exporter supports it. Null means that no route led to exactly one clip.
Object *ResolveEventClipFromBrowserObject(Object *, Object *object)
{
    Object *xml = ClassNamed("FFXML");
    const bool answersSupport = Responds(xml, "supportsObjectForExport:");
    const bool supported = answersSupport && MsgBool1(xml, "supportsObjectForExport:", object);
    Object *media = Answer(object, "media");
    Object *sequence = SequenceFromBrowserObject(object);
    Object *mediaID = Answer(object, "mediaID");
    Print("matched event item object=%@ class=%@ name=%@ supportsObject=%@ isProject=%@ isCompound=%@ media=%@ media.class=%@ "
          "sequence=%@ sequence.class=%@ mediaID=%@",
          object, ClassName(object), Text(BrowserObjectName(object)), YesNo(supported), YesNo(BoolSelectorOrNo(object, "isProject")),
          YesNo(BoolSelectorOrNo(object, "isCompoundClip")), media, ClassName(media), sequence, ClassName(sequence), mediaID);
    // Only a clip reference gives way to its media, and only if the exporter accepts that media;
    // otherwise the sequence routes below still get their turn.
    if (IsFFClipRef(object) && media && answersSupport) {
        const bool mediaSupported = MsgBool1(xml, "supportsObjectForExport:", media);
        Print("FFClipRef media supportsObject=%@ media=%@ class=%@", YesNo(mediaSupported), media, ClassName(media));
        if (mediaSupported)
            return media;
    }
    Object *libraryClass = ClassNamed("FFLibrary");
    if (sequence && Responds(libraryClass, "eventClipsForSequences:returnAllFound:")) {
        Object *clips = send<Object *>(libraryClass, "eventClipsForSequences:returnAllFound:",
                                       static_cast<Object *>(Array::make({Ref<Object>(sequence)})), true);
        const unsigned long count = ObjectCollectionCount(clips);
        Print("FFLibrary.eventClipsForSequences returned %@ count=%lu", clips, count);
        // Asking for all clips is what makes a double visible. Two or more end the search at once,
        // since the single-clip call below would hide the ambiguity by giving just one.
        if (count >= 2) {
            Print("eventClipsForSequences is ambiguous for sequence=%@ count=%lu; refusing to guess which one to export", sequence, count);
            return nullptr;
        }
        // A count of 0 or a null first item falls through to the next route instead of failing.
        if (Object *first = FirstObject(clips))
            return first;
    }
    if (sequence && Responds(libraryClass, "eventClipForSequence:")) {
        Object *clip = MsgId1(libraryClass, "eventClipForSequence:", sequence);
        Print("FFLibrary.eventClipForSequence returned %@ class=%@", clip, ClassName(clip));
        if (clip)
            return clip;
    }
    if (supported) {
        Print("using matched object directly as exportable event clip");
        return object;
    }
    return nullptr;
}
