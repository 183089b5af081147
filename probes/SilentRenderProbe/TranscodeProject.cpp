#include "TranscodeProject.h"

#include "probes/ProbeCopies.h"
#include "probes/ProbeLookups.h"

#include <sys/stat.h>

#include <atomic>
#include <filesystem>

using namespace quorvel::objc;

namespace {

std::atomic<unsigned long> NilSetInsertions{0};
Imp OriginalNSCFSetAddObject = nullptr;

void GuardedNSCFSetAddObject(Object *set, const char *selector, Object *object)
{
    if (object) {
        reinterpret_cast<void (*)(Object *, const char *, Object *)>(OriginalNSCFSetAddObject)(set, selector, object);
        return;
    }
    const unsigned long count = ++NilSetInsertions;
    Print("guarded nil set insertion #%lu into %@ count=%lu", count, ClassName(set), ObjectCollectionCount(set));
}

std::string CopyLibraryForTranscode(const std::string &libraryPath, const std::string &transcodePath)
{
    const std::string sidecar = transcodePath + ".assets";
    struct stat info{};
    if (::lstat(sidecar.c_str(), &info) == 0) {
        Print("sidecar already exists, refusing to overwrite: %@", Text(sidecar));
        return {};
    }
    std::error_code error;
    std::filesystem::create_directories(sidecar, error);
    if (error) {
        Print("create sidecar failed error=%@", Text(error.message()));
        return {};
    }
    const std::string name = FCPProbeLibraryCloneName(libraryPath);
    if (name.empty())
        return {};
    const std::string clone = sidecar + "/" + name;
    return FCPProbeCloneLibrary(libraryPath, clone) ? clone : std::string();
}

Object *LoadSequenceFromProjectRecord(Object *record)
{
    Object *project = Responds(record, "project") ? MsgId(record, "project") : nullptr;
    Print("record=%@ displayName=%@ project=%@", record, DisplayName(record), project);
    Object *projectData = Responds(project, "loadProjectData") ? MsgId(project, "loadProjectData") : nullptr;
    Object *sequence = Responds(projectData, "sequence") ? MsgId(projectData, "sequence") : nullptr;
    if (!sequence)
        sequence = ObjectIvarNamed(projectData, "_sequence");
    Print("nilSetInsertions=%lu", NilSetInsertions.load());
    Print("projectData class=%@ sequence=%@ sequence.class=%@", ClassName(projectData), sequence, ClassName(sequence));
    return sequence;
}

Object *LoadSequenceFromLibrary(const std::string &libraryPath, unsigned long index)
{
    Object *library = nullptr;
    if (!OpenLibraryDocument(libraryPath, &library) || !library)
        return nullptr;
    Object *event = FirstObject(Responds(library, "events") ? MsgId(library, "events") : nullptr);
    Object *projects = Responds(event, "projects") ? MsgId(event, "projects") : nullptr;
    const unsigned long count = ObjectCollectionCount(projects);
    Print("projects.count=%lu", count);
    if (index >= count) {
        Print("project index %lu is out of range", index);
        return nullptr;
    }
    return LoadSequenceFromProjectRecord(send<Object *>(projects, "objectAtIndex:", index));
}

int WriteSequenceToTranscode(Object *sequence, const std::string &transcodePath)
{
    Object *file = ClassNamed("FFTranscodeProjectFile");
    if (Responds(file, "Initialize")) {
        Print("calling FFTranscodeProjectFile.Initialize");
        MsgVoid(file, "Initialize");
    }
    Print("calling FFTranscodeProjectFile.WriteSequence:toPath:useTimelinePlaybackInShare:error:");
    Object *error = nullptr;
    const bool ok = Responds(file, "WriteSequence:toPath:useTimelinePlaybackInShare:error:")
        && send<bool>(file, "WriteSequence:toPath:useTimelinePlaybackInShare:error:", sequence, Text(transcodePath), true, &error);
    Print("WriteSequence ok=%@ output=%@ error=%@", YesNo(ok), Text(transcodePath), error);
    if (!ok)
        return 6;
    Print("output attrs=%@", FileAttributes(transcodePath));
    return 0;
}

template <typename Load>
int WriteTranscode(const std::string &libraryPath, const std::string &transcodePath, Load load)
{
    if (!EnsureParentDirectory(transcodePath))
        return 3;
    const std::string clone = CopyLibraryForTranscode(libraryPath, transcodePath);
    if (clone.empty())
        return 4;
    Object *sequence = load(clone);
    if (!sequence)
        return 5;
    return WriteSequenceToTranscode(sequence, transcodePath);
}

} // namespace

void InstallNilSetGuard()
{
    OriginalNSCFSetAddObject = quorvel_objc_replace_method(quorvel_objc_get_class("__NSCFSet"), "addObject:", false,
                                                           reinterpret_cast<Imp>(&GuardedNSCFSetAddObject));
    if (OriginalNSCFSetAddObject)
        Print("installed __NSCFSet addObject: nil guard");
    else
        Print("could not find __NSCFSet addObject:");
}

int WriteTranscodeProject(const std::string &libraryPath, unsigned long projectIndex, const std::string &transcodePath)
{
    return WriteTranscode(libraryPath, transcodePath, [&](const std::string &clone) { return LoadSequenceFromLibrary(clone, projectIndex); });
}

int WriteTranscodeProjectNamed(const std::string &libraryPath, const EventName &eventName, const std::string &projectName,
                               const std::string &transcodePath)
{
    return WriteTranscode(libraryPath, transcodePath, [&](const std::string &clone) {
        return LoadSequenceFromLibraryProject(clone, eventName, projectName, nullptr, nullptr);
    });
}

Object *LoadSequenceFromLibraryProject(const std::string &libraryPath, const EventName &eventName,
                                       const std::string &projectName, Object **document, Object **library)
{
    Object *openedLibrary = nullptr;
    Object *openedDocument = OpenLibraryDocument(libraryPath, &openedLibrary);
    if (!openedDocument || !openedLibrary)
        return nullptr;
    Object *record = FindProjectRecord(openedLibrary, eventName, projectName);
    Object *sequence = record ? LoadSequenceFromProjectRecord(record) : nullptr;
    if (sequence && document)
        *document = openedDocument;
    if (sequence && library)
        *library = openedLibrary;
    return sequence;
}
