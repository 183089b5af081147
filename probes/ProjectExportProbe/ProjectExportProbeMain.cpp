// ProjectExportProbe: exports FCPXML of a Final Cut library, one of its events, projects or event
// clips without Final Cut's user interface, by default from a media-less transient copy.

#include "ExportWriters.h"

#include "probes/ProbeCopies.h"
#include "probes/ProbeLookups.h"
#include "platform/foundation/ProcessRole.h"

#include <cstdlib>
#include <map>
#include <vector>

namespace {

// Also what main falls back on for an unknown command or a wrong number of arguments, so a command
// added to main's table needs its line here too.
void PrintUsage()
{
    Print("usage:");
    Print("  ProjectExportProbe [--copy | --in-place] export-library LIBRARY.fcpbundle OUTPUT.fcpxml");
    Print("  ProjectExportProbe [--copy | --in-place] export-event LIBRARY.fcpbundle EVENT_NAME OUTPUT.fcpxml");
    Print("  ProjectExportProbe [--copy | --in-place] export-project LIBRARY.fcpbundle PROJECT_NAME OUTPUT.fcpxml");
    Print("  ProjectExportProbe [--copy | --in-place] export-event-project LIBRARY.fcpbundle EVENT_NAME PROJECT_NAME OUTPUT.fcpxml");
    Print("  ProjectExportProbe [--copy | --in-place] export-project-settings LIBRARY.fcpbundle PROJECT_NAME OUTPUT.fcpxml");
    Print("  ProjectExportProbe [--copy | --in-place] export-event-project-settings LIBRARY.fcpbundle EVENT_NAME PROJECT_NAME OUTPUT.fcpxml");
    Print("  ProjectExportProbe [--copy | --in-place] export-event-clip LIBRARY.fcpbundle EVENT_NAME CLIP_NAME OUTPUT.fcpxml");
    Print("  ProjectExportProbe list-projects LIBRARY.fcpbundle");
}

// What OpenTargetLibrary fills in for the exporters. path is the library actually opened, so it
// differs from the command-line path in copy mode; both pointers stay null until the open has been
// tried.
struct Target {
    std::string path;
    Object *library = nullptr;
    Object *document = nullptr;
};

// Gives 0 on success, 3 when no copy could be made and 4 when the document or its library is
// missing. The exporters return a nonzero value unchanged, so these numbers become the tool's exit
// status. target->path is set before the open, because the exporters later hand it to the writers
// as openedLibrary.
int OpenTargetLibrary(const std::string &libraryPath, bool copy, Target *target)
{
    if (copy) {
        target->path = CopyLibrary(libraryPath);
        if (target->path.empty())
            return 3;
        Print("copied library=%@", Text(target->path));
    } else {
        target->path = libraryPath;
        Print("in-place library=%@", Text(target->path));
    }
    Print("target library=%@", Text(target->path));
    target->document = OpenLibraryDocument(target->path, &target->library);
    // A document without a library counts as a failure too, so after a 0 callers use
    // target.library without testing it.
    return target->document && target->library ? 0 : 4;
}

int ExportLibraryXML(const std::string &library, const std::string &output, bool copy)
{
    Target target;
    if (const int status = OpenTargetLibrary(library, copy, &target))
        return status;
    return WriteXMLForLibrary(target.library, {output, target.path, library});
}

// Goes from the name to the event record, and from there to the media event object that the writer
// takes. Status 5 covers both a name that is not found and a record that leads to no media event.
int ExportEventXML(const std::string &library, const std::string &eventName, const std::string &output, bool copy)
{
    Target target;
    if (const int status = OpenTargetLibrary(library, copy, &target))
        return status;
    // Runs before the event is looked up; a nonzero status ends the export before anything is
    // written.
    if (const int status = WarmDirectFFXMLLibraryExporter(target.library))
        return status;
    Object *event = FindEventByName(target.library, eventName);
    if (!event)
        return 5;
    // The record found by name is not what gets exported: its "project" object is. A record that
    // does not answer that selector is handled like one that answers null.
    Object *mediaEvent = Responds(event, "project") ? MsgId(event, "project") : nullptr;
    if (!mediaEvent) {
        Print("event did not resolve to an exportable media event object: event=%@", Text(eventName));
        return 5;
    }
    Print("resolved event=%@ record=%@ mediaEvent=%@ class=%@", Text(eventName), event, mediaEvent, ClassName(mediaEvent));
    return WriteXMLForEvent(mediaEvent, {output, target.path, library});
}

// Serves four commands. An empty eventName means that the command named no event, and settings
// picks the writer: the project record itself goes to WriteXMLForProjectRecord, otherwise the
// record is first resolved to an event clip.
int ExportProjectXML(const std::string &library, const EventName &eventName, const std::string &projectName,
                     const std::string &output, bool copy, bool settings)
{
    Target target;
    if (const int status = OpenTargetLibrary(library, copy, &target))
        return status;
    Object *record = FindProjectRecord(target.library, eventName, projectName);
    if (!record)
        return 5;
    const ExportPaths paths{output, target.path, library};
    // The settings export works from the record, so it leaves before the exporter is warmed and
    // before a clip is resolved. A project that resolves to no clip can therefore still reach this
    // writer.
    if (settings)
        return WriteXMLForProjectRecord(record, paths);
    if (const int status = WarmDirectFFXMLLibraryExporter(target.library))
        return status;
    Object *clip = ResolveEventClipFromBrowserObject(target.library, record);
    if (!clip) {
        // With no event given, null is printed in its place; dereferencing the empty optional
        // would be undefined.
        Print("project did not resolve to an exportable Event Clip (no name-based fallback): event=%@ project=%@",
              eventName ? Text(*eventName) : nullptr, Text(projectName));
        return 5;
    }
    return WriteXMLForEventClip(clip, paths);
}

// Unlike the project export, this looks the clip up directly by event and clip name, with no
// record to resolve in between.
int ExportEventClipXML(const std::string &library, const std::string &eventName, const std::string &clipName,
                       const std::string &output, bool copy)
{
    Target target;
    if (const int status = OpenTargetLibrary(library, copy, &target))
        return status;
    if (const int status = WarmDirectFFXMLLibraryExporter(target.library))
        return status;
    Object *clip = FindEventClip(target.library, eventName, clipName);
    if (!clip)
        return 5;
    return WriteXMLForEventClip(clip, {output, target.path, library});
}

// Follows the same copy switch as the exports, so by default the listing is read from a copy as
// well.
int ListProjects(const std::string &library, bool copy)
{
    Target target;
    if (const int status = OpenTargetLibrary(library, copy, &target))
        return status;
    PrintAvailableProjects(target.library);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    // Registered before a copy can exist, so that the early returns below run the cleanup as well.
    std::atexit(FCPProbeCleanupTransientCopy);
    // Fewer than two arguments ("--help" too): the usage, before anything of Final Cut is loaded.
    if (argc < 3) {
        PrintUsage();
        return 2;
    }
    if (const int status = BringUpFinalCut())
        return status;
    InstallEffectRegistryShim();

    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool copy = true;
    // The switch is recognised as the first argument and nowhere else. Later on it would count as
    // an operand and usually fail the count check below.
    if (arguments[0] == "--copy" || arguments[0] == "--in-place") {
        copy = arguments[0] == "--copy";
        arguments.erase(arguments.begin());
    }
    if (arguments.empty()) {
        PrintUsage();
        return 2;
    }
    const std::string command = arguments[0];
    const std::vector<std::string> a(arguments.begin() + 1, arguments.end());
    // Operands per command, without the command itself. For "--in-place export-event L E O" the
    // switch is erased, the command is taken off and three operands remain, which matches 3. This
    // check is what makes the fixed indexes a[0] to a[3] below valid.
    static const std::map<std::string, std::size_t> counts = {
        {"export-library", 2}, {"export-event", 3}, {"export-project", 3}, {"export-event-project", 4},
        {"export-project-settings", 3}, {"export-event-project-settings", 4}, {"export-event-clip", 4}, {"list-projects", 1}};
    const auto known = counts.find(command);
    if (known == counts.end() || known->second != a.size()) {
        PrintUsage();
        return 2;
    }
    if (command == "list-projects")
        return ListProjects(a[0], copy);
    // Each export command in the table has a branch below that replaces this 2. A command added to
    // the table without a branch would end with the usage status but print no usage.
    int status = 2;
    if (command == "export-library")
        status = ExportLibraryXML(a[0], a[1], copy);
    else if (command == "export-event")
        status = ExportEventXML(a[0], a[1], a[2], copy);
    else if (command == "export-project")
        status = ExportProjectXML(a[0], std::nullopt, a[1], a[2], copy, false);
    else if (command == "export-event-project")
        status = ExportProjectXML(a[0], a[1], a[2], a[3], copy, false);
    else if (command == "export-project-settings")
        status = ExportProjectXML(a[0], std::nullopt, a[1], a[2], copy, true);
    else if (command == "export-event-project-settings")
        status = ExportProjectXML(a[0], a[1], a[2], a[3], copy, true);
    else if (command == "export-event-clip")
        status = ExportEventClipXML(a[0], a[1], a[2], a[3], copy);
    ExitAfterValidatedStatus(status);
}
