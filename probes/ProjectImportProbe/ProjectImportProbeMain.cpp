// ProjectImportProbe: imports an FCPXML document into a Final Cut library with Final Cut's own
// importer (by default into a media-less copy), inspects a library, or validates a document by
// importing it into a seed ".fcpxmld" bundle without saving anything.

#include "probes/ProbeCopies.h"
#include "probes/ProbeRuntime.h"
#include "platform/foundation/ProcessRole.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

using namespace quorvel::objc;

namespace {

// The one effect ID that PrintEffectRegistryProbe asks about on a normal start.
const char *ProbedEffectID = "FxPlug:7E2022A5-202B-4EEB-A311-AC2B585D01B0";
// Sent to FFEffect in this order by WarmEffectRegistryForExperiment.
const char *ExperimentSelectors[] = {"initEffectRegistry", "_registerBuiltInEffects", "_registerEffectWrapperEffects", "registerEffects"};
// Substrings searched for with case respected. They overlap: an ID containing "FFColor" also
// contains "Color", so two searches can report the same ID.
const char *RegistrySearchTexts[] = {"7E2022", "Color", "FFColor", "FxPlug"};
const char *RegistryDumpClasses[] = {"FFFxPlugEffect", "FFColorCorrectionHDREffect", "FFColorCorrectionEffect",
                                     "FFColorAdjustEffect", "FFHeColorEffect"};
// Used for saving when the document cannot name its own file type.
const char *DefaultLibraryDocumentType = "com.apple.flexo.library";

void PrintUsage()
{
    Print("usage: ProjectImportProbe [--copy | --in-place] [--event EVENT_NAME] XML_FILE LIBRARY.fcpbundle");
    Print("       ProjectImportProbe --inspect LIBRARY.fcpbundle");
    Print("       ProjectImportProbe --validate-into SEED.fcpxmld TARGET.fcpxml   (no .fcpbundle needed)");
}

// Accepts "1" and "true" in any letter case. Unset, empty and other values such as "yes" count as
// off.
bool EnvFlagEnabled(const char *name)
{
    const char *value = std::getenv(name);
    if (!value)
        return false;
    std::string lower = value;
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char can hold for bytes above 127.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    return lower == "1" || lower == "true";
}

// Stricter than EnvFlagEnabled: exactly "1" counts, so "true" is off here.
bool EnvIsOne(const char *name)
{
    const char *value = std::getenv(name);
    return value && std::strcmp(value, "1") == 0;
}

// The shim is installed unless the variable is exactly "1"; setting it to "true" leaves the shim
// in place.
bool ShouldInstallEffectRegistryShim() { return !EnvIsOne("FCP_IMPORT_DISABLE_EFFECT_SHIM"); }

// Keeps a multi-line description on one output line. The text keeps its length, so "\r\n" becomes
// two spaces.
std::string OneLine(std::string text)
{
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

// Prints null as (nil), a countable object as its count, and anything else as the object itself.
// Members are listed for arrays alone; another collection that answers "count" shows just the
// number.
void PrintDiagnosticCollection(const std::string &label, Object *object)
{
    if (!object) {
        Print("%@=(nil)", Text(label));
        return;
    }
    if (Responds(object, "count")) {
        Print("%@.count=%lu", Text(label), MsgUnsignedInteger(object, "count"));
        if (asArray(object)) {
            unsigned long index = 0;
            for (Object *member : Members(object))
                Print("%@[%lu]=%@", Text(label), index++, Text(member ? OneLine(describe(member)) : "(nil)"));
        }
        return;
    }
    Print("%@=%@", Text(label), object);
}

// Does nothing unless its variable is on. main calls it before the shim is installed, so the
// registration methods run without the shim.
void WarmEffectRegistryForExperiment()
{
    if (!EnvFlagEnabled("FCP_IMPORT_EXPERIMENT_EFFECT_REGISTRY"))
        return;
    Object *effect = ClassNamed("FFEffect");
    if (!effect) {
        Print("effect registry experiment: FFEffect class not found");
        return;
    }
    // A selector that is missing is reported and the loop goes on, so one absent method does not
    // hide the others.
    for (const char *selector : ExperimentSelectors) {
        if (Responds(effect, selector)) {
            Print("effect registry experiment: calling FFEffect.%@", Text(selector));
            MsgVoid(effect, selector);
        } else {
            Print("effect registry experiment: FFEffect.%@ unavailable", Text(selector));
        }
    }
}

// Optional dump in two independent parts: the list of registered IDs, then the IDs for the classes
// in RegistryDumpClasses. It reads and prints, and its outcome does not affect the exit status.
void PrintRegisteredEffectSummary()
{
    if (!EnvFlagEnabled("FCP_IMPORT_DUMP_EFFECT_REGISTRY"))
        return;
    Object *effect = ClassNamed("FFEffect");
    if (!effect) {
        Print("effect registry dump: FFEffect class not found");
        return;
    }
    if (Responds(effect, "allRegisteredEffectIDs")) {
        Object *ids = MsgId(effect, "allRegisteredEffectIDs");
        PrintDiagnosticCollection("effect registry dump: allRegisteredEffectIDs", ids);
        for (const char *search : RegistrySearchTexts) {
            Object *found = nullptr;
            // Being able to enumerate is tested first, because the answer need not be an array.
            // Without it, found stays null and is printed that way.
            if (Responds(ids, "objectEnumerator"))
                for (Object *id : Members(ids))
                    if (!found && describe(id).find(search) != std::string::npos)
                        found = id;
            Print("effect registry dump: first ID containing %@=%@", Text(search), found);
        }
    } else {
        Print("effect registry dump: allRegisteredEffectIDs unavailable");
    }
    if (!Responds(effect, "registeredEffectIDsForClass:")) {
        Print("effect registry dump: registeredEffectIDsForClass: unavailable");
        return;
    }
    for (const char *name : RegistryDumpClasses) {
        Object *cls = ClassNamed(name);
        // A class that does not exist and a class for which the registry answers null both end up
        // as "(nil)" in the output.
        Object *ids = cls ? MsgId1(effect, "registeredEffectIDsForClass:", cls) : nullptr;
        PrintDiagnosticCollection(std::string("effect registry dump: registeredEffectIDsForClass:") + name, ids);
    }
}

// Runs on each import, inspection or validation start, with no variable to turn it on. It shows
// whether the registry knows the ID, whether it takes it for an FxPlug, and which class it gives
// for it.
void PrintEffectRegistryProbe(const char *effectID)
{
    Object *effect = ClassNamed("FFEffect");
    if (!effect) {
        Print("effect registry probe: FFEffect class not found");
        return;
    }
    Print("effect registry probe: effectID=%@", Text(effectID));
    for (const char *selector : {"effectIDIsRegistered:", "isFxPlugForEffectID:"}) {
        // Drops the trailing colon for the printed name: "isFxPlugForEffectID:" becomes
        // "isFxPlugForEffectID". The selector itself must keep the colon for the call.
        const std::string name(selector, std::strlen(selector) - 1);
        if (Responds(effect, selector))
            Print("  FFEffect.%@=%@", Text(name), YesNo(MsgBool1(effect, selector, Text(effectID))));
        else
            Print("  FFEffect.%@ unavailable", Text(selector));
    }
    if (Responds(effect, "classForEffectID:"))
        Print("  FFEffect.classForEffectID=%@", MsgId1(effect, "classForEffectID:", Text(effectID)));
    else
        Print("  FFEffect.classForEffectID: unavailable");
}

// Reads the method table of the class directly instead of sending messages, so nothing in the
// class is run by the dump.
void PrintMethodsForClassNamed(const char *name)
{
    ClassObject *cls = quorvel_objc_get_class(name);
    if (!cls) {
        Print("method dump: %@ not found", Text(name));
        return;
    }
    const ClassInfo *info = cls->info();
    // Two passes over the same table, class methods first and then instance methods.
    for (const bool classMethods : {true, false}) {
        std::vector<const MethodInfo *> methods;
        for (std::size_t i = 0; i < info->methodCount; ++i)
            if (info->methods[i].isClassMethod == classMethods)
                methods.push_back(&info->methods[i]);
        // This count is taken before the name filter below, so it is usually larger than the
        // number of lines that follow.
        Print("method dump: %@ %@ methods=%u", Text(name), Text(classMethods ? "class" : "instance"), static_cast<unsigned>(methods.size()));
        for (const MethodInfo *method : methods) {
            const std::string selector = method->selector;
            // The first letters are left out so that both cases match: "egister" finds
            // "registerEffects" and "_didRegister", and "lug" finds "plug" and "Plug".
            if (selector.find("egister") != std::string::npos || selector.find("ffect") != std::string::npos
                || selector.find("lug") != std::string::npos)
                Print("  %@ %s", Text(selector), method->typeEncoding ? method->typeEncoding : "");
        }
    }
}

// Printed before and after an import, so the two listings can be compared to see what was added.
// An event or project without a displayName is printed as the object itself.
void PrintLibraryShape(Object *library)
{
    const auto events = Members(Responds(library, "events") ? MsgId(library, "events") : nullptr);
    Print("library events.count=%lu", static_cast<unsigned long>(events.size()));
    unsigned long eventIndex = 0;
    for (Object *event : events) {
        const auto projects = Members(Responds(event, "projects") ? MsgId(event, "projects") : nullptr);
        Print("  event[%lu]=%@ projects=%lu", eventIndex++, Responds(event, "displayName") ? MsgId(event, "displayName") : event,
              static_cast<unsigned long>(projects.size()));
        // Restarts for each event, so project[0] appears once under every event that has projects.
        unsigned long projectIndex = 0;
        for (Object *project : projects)
            Print("    project[%lu]=%@", projectIndex++, Responds(project, "displayName") ? MsgId(project, "displayName") : project);
    }
}

// Gives 0 for a null object and for a missing selector as well as for an empty collection, so a 0
// does not prove that the importer keeps such a list.
unsigned long DiagnosticCollectionCount(Object *object, const char *selector)
{
    if (!object || !Responds(object, selector))
        return 0;
    return ObjectCollectionCount(MsgId(object, selector));
}

// Asks both the importer and its errorReporter, since either may hold the list.
unsigned long ImporterCount(Object *importer, const char *selector)
{
    unsigned long count = DiagnosticCollectionCount(importer, selector);
    if (Responds(importer, "errorReporter"))
        count = std::max(count, DiagnosticCollectionCount(MsgId(importer, "errorReporter"), selector));
    return count;
}

// Prints what the importer and its reporter hold, each part only where the selector exists. The
// verdict is not made here; ImportVerdict counts the same lists again.
void PrintImportDiagnostics(Object *importer)
{
    if (Responds(importer, "suppressWarnings"))
        Print("importer.suppressWarnings=%@", YesNo(MsgBool(importer, "suppressWarnings")));
    if (Responds(importer, "warnings"))
        PrintDiagnosticCollection("importer.warnings", MsgId(importer, "warnings"));
    if (Responds(importer, "errors"))
        PrintDiagnosticCollection("importer.errors", MsgId(importer, "errors"));
    if (Responds(importer, "errorReporter")) {
        Object *reporter = MsgId(importer, "errorReporter");
        Print("importer.errorReporter=%@", reporter);
        if (Responds(reporter, "warnings"))
            PrintDiagnosticCollection("importer.errorReporter.warnings", MsgId(reporter, "warnings"));
        if (Responds(reporter, "errors"))
            PrintDiagnosticCollection("importer.errorReporter.errors", MsgId(reporter, "errors"));
    }
}

// Sets an instance variable by name, past any setter. A name the object does not have is reported
// and otherwise ignored.
void SetObjectIvarIfPresent(Object *object, const char *name, Object *value)
{
    if (SetObjectIvar(object, name, value))
        Print("set ivar %s=%@", name, value);
    else
        Print("ivar %s not found on %@", name, ClassName(object));
}

// Starts from the user-default options and then overrides what this tool decides. Each setter is
// tested first, so a missing one leaves that option as it was. A null target means the library
// itself.
Object *BuildImportOptions(const std::string &xmlPath, const std::string &libraryPath, Object *library, Object *target)
{
    Object *options = AllocInit("FFXMLImportOptions", "initWithUserDefaults");
    Object *documentURL = URL::fileURL(xmlPath, false);
    // Keeps the final slash: "/a/b/doc.fcpxml" gives "/a/b/", which becomes the base URL of the
    // document.
    const std::string folder = xmlPath.substr(0, xmlPath.find_last_of('/') + 1);
    Object *effectiveTarget = target ? target : library;
    if (Responds(options, "setLibrary:"))
        MsgVoid1(options, "setLibrary:", library);
    if (Responds(options, "setTarget:"))
        MsgVoid1(options, "setTarget:", effectiveTarget);
    if (Responds(options, "setLibraryURL:"))
        MsgVoid1(options, "setLibraryURL:", URL::fileURL(libraryPath, true));
    if (Responds(options, "setDocumentURL:"))
        MsgVoid1(options, "setDocumentURL:", documentURL);
    if (Responds(options, "setBaseURL:"))
        MsgVoid1(options, "setBaseURL:", URL::fileURL(folder, true));
    // Warnings must stay on, because ImportVerdict counts them to tell status 13 from 0.
    if (Responds(options, "setSuppressWarnings:"))
        MsgVoidBool(options, "setSuppressWarnings:", false);
    if (Responds(options, "setIncrementalImport:"))
        MsgVoidBool(options, "setIncrementalImport:", false);
    if (Responds(options, "setConflictResolutionType:"))
        send<void>(options, "setConflictResolutionType:", 0);
    // Repeats library and target directly in the instance variables, so they are in place even
    // where the setters above do not exist. The line printed next reads both back through the
    // getters.
    SetObjectIvarIfPresent(options, "_library", library);
    SetObjectIvarIfPresent(options, "_target", effectiveTarget);
    Print("options=%@ library=%@ target=%@", options, Responds(options, "library") ? MsgId(options, "library") : nullptr,
          Responds(options, "target") ? MsgId(options, "target") : nullptr);
    return options;
}

// Compares displayName and then name of one event before going on to the next, so the first event
// that matches by either wins. If two events share a name, the earlier one in the library's order
// is returned. An empty name gives null.
Object *FindEventByName(Object *library, const std::string &name)
{
    if (name.empty())
        return nullptr;
    for (Object *event : Members(Responds(library, "events") ? MsgId(library, "events") : nullptr))
        for (const char *selector : {"displayName", "name"})
            if (Responds(event, selector) && asString(MsgId(event, selector)) && stringValue(MsgId(event, selector)) == name)
                return event;
    return nullptr;
}

// What ImportVerdict needs. importer is not null in a run that RunImporter returns, since it ends
// the process otherwise; a null result means that the import failed.
struct ImportRun {
    Object *importer = nullptr;
    Object *result = nullptr;
};

// Creates the delegate and the importer and imports; ends with 6 when no importer is made.
ImportRun RunImporter(const std::string &xml, Object *options, Object *library, Object *target, const char *linePrefix)
{
    Object *delegate = AllocInit("ProjectImportProbeDelegate", "init");
    // The delegate is filled before the importer receives it, so a question asked as early as the
    // importer's initialisation already finds library, target and options.
    MsgVoid1(delegate, "setLibrary:", library);
    MsgVoid1(delegate, "setTarget:", target);
    MsgVoid1(delegate, "setOptions:", options);
    Object *importer = quorvel_objc_alloc(quorvel_objc_get_class("FFXMLImporter"));
    Object *initError = nullptr;
    if (Responds(importer, "initWithXMLData:options:taskDelegate:error:"))
        importer = MsgFFXMLNewData(importer, "initWithXMLData:options:taskDelegate:error:", Data::make(xml), options, delegate, &initError);
    else
        importer = nullptr;
    // linePrefix becomes part of the format string, so it must not contain a percent sign.
    Print((std::string(linePrefix) + "importer=%@ initError=%@").c_str(), importer, initError);
    if (!importer)
        ExitAfterValidatedStatus(6);
    Object *importError = nullptr;
    Object *result = send<Object *>(importer, "import:", &importError);
    Print("importResult=%@ importError=%@", result, importError);
    // Comes before the verdict, so that warnings and errors are shown for failed imports too.
    PrintImportDiagnostics(importer);
    Print("after import:");
    PrintLibraryShape(library);
    return {importer, result};
}

// Turns a run into a status, the worst outcome first: 7 for no result, 8 for errors, 13 for
// warnings alone, 0 for neither. A result with 1 error and 2 warnings gives 8; with no errors and
// 2 warnings it gives 13. warningLine needs exactly one %lu for the count.
int ImportVerdict(const ImportRun &run, const char *warningLine)
{
    if (!run.result)
        return 7;
    if (ImporterCount(run.importer, "errors") != 0)
        return 8;
    if (const unsigned long warnings = ImporterCount(run.importer, "warnings")) {
        Print(warningLine, warnings);
        return 13;
    }
    return 0;
}

// Opens the given path directly, without making a copy. A failed open ends with 3 here, while
// import and validation use 4 for it.
[[noreturn]] void InspectLibraryAndExit(const std::string &libraryPath)
{
    Object *library = nullptr;
    Object *document = OpenLibraryDocument(libraryPath, &library);
    if (!document || !library)
        ExitAfterValidatedStatus(3);
    PrintLibraryShape(library);
    ExitAfterValidatedStatus(0);
}

// The seed library serves as both library and target, and none of the save steps of
// ImportXMLAndExit follow. The status is 4 for a seed that does not open, 5 for an unreadable
// document, 6 for no importer, or the import's verdict.
[[noreturn]] void ValidateImportIntoXmldAndExit(const std::string &seedPath, const std::string &xmlPath)
{
    Object *library = nullptr;
    Object *document = OpenLibraryDocument(seedPath, &library);
    if (!document || !library) {
        Print("validate: could not open seed .fcpxmld=%@", Text(seedPath));
        ExitAfterValidatedStatus(4);
    }
    Print("validate: opened seed library, before import:");
    PrintLibraryShape(library);
    std::string readError;
    const auto xml = ReadWholeFile(xmlPath, &readError);
    if (!xml) {
        Print("validate: read target xml failed error=%@", Text(readError));
        ExitAfterValidatedStatus(5);
    }
    Object *options = BuildImportOptions(xmlPath, seedPath, library, library);
    const ImportRun run = RunImporter(*xml, options, library, library, "validate: ");
    ExitAfterValidatedStatus(ImportVerdict(run, "validate: Final Cut importer reported %lu warning(s)."));
}

// Order matters: stage or choose the library, open it, find the event, read the document, import,
// and save last. The early exits are 3 for a failed copy, 4 for a failed open, 12 for an unknown
// event, 5 for an unreadable document and 6 for no importer.
[[noreturn]] void ImportXMLAndExit(const std::string &xmlPath, const std::string &libraryPath, bool copy,
                                   const std::string &eventName)
{
    // From here on path is the library that is opened and saved; libraryPath stays the one from
    // the command line. They differ only when a copy is made.
    std::string path = libraryPath;
    if (copy) {
        path = FCPProbeStageLibrarySansMedia(libraryPath, "project-import-probe", false);
        if (path.empty())
            ExitAfterValidatedStatus(3);
        Print("copied library=%@", Text(path));
    } else {
        Print("in-place library=%@", Text(path));
    }
    Print("target library=%@", Text(path));
    Object *library = nullptr;
    Object *document = OpenLibraryDocument(path, &library);
    if (!document || !library)
        ExitAfterValidatedStatus(4);
    Print("before import:");
    PrintLibraryShape(library);
    Object *target = library;
    if (!eventName.empty()) {
        target = FindEventByName(library, eventName);
        Print("requested target event=%@ resolved target=%@", Text(eventName), target);
        // A named event that does not exist stops the run before the import; going on with the
        // library as target would put the content in the wrong place.
        if (!target)
            ExitAfterValidatedStatus(12);
    }
    // Through the bounded reader: a named pipe or a device given as the document fails at once.
    std::string readError;
    const auto xml = ReadWholeFile(xmlPath, &readError);
    if (!xml) {
        Print("read xml failed error=%@", Text(readError));
        ExitAfterValidatedStatus(5);
    }
    Object *options = BuildImportOptions(xmlPath, path, library, target);
    const ImportRun run = RunImporter(*xml, options, library, target, "");
    // Kept through the save below. Warnings (13) do not stop the save, not even in place, so a
    // library can be written while the tool still ends with 13.
    int status = ImportVerdict(run, "import: Final Cut importer completed with %lu warning(s).");

    // A failed import is never written over the library itself; a copy keeps it for inspection.
    if (!copy && (status == 7 || status == 8)) {
        Print("import failed; the library in place is left unsaved");
        ExitAfterValidatedStatus(status);
    }
    // The library is synced and its catalog prepared before the document is flushed and written.
    // Both steps are optional, and neither reports a result here.
    if (Responds(library, "sync")) {
        Print("calling library.sync");
        MsgVoid(library, "sync");
    }
    if (Responds(library, "prepareToSaveCatalog")) {
        Print("calling library.prepareToSaveCatalog");
        MsgVoid(library, "prepareToSaveCatalog");
    }
    // A failed flush does not prevent the write below. It sets 9 in place of the import's verdict,
    // and a failed write then replaces that with 10.
    if (Responds(document, "flushStorage:")) {
        Object *error = nullptr;
        const bool ok = send<bool>(document, "flushStorage:", &error);
        Print("document.flushStorage ok=%@ error=%@", YesNo(ok), error);
        if (!ok)
            status = 9;
    }
    if (Responds(document, "writeSafelyToURL:ofType:forSaveOperation:error:")) {
        Object *type = Responds(document, "fileType") ? MsgId(document, "fileType") : nullptr;
        // Covers both a document without "fileType" and one that answers null.
        if (!type)
            type = Text(DefaultLibraryDocumentType);
        Object *error = nullptr;
        const bool ok = send<bool>(document, "writeSafelyToURL:ofType:forSaveOperation:error:",
                                   static_cast<Object *>(URL::fileURL(path, true)), type, 0ul, &error);
        Print("document.writeSafely ok=%@ fileType=%@ error=%@", YesNo(ok), type, error);
        // Replaces any earlier status: an import with warnings (13) whose write fails ends with
        // 10.
        if (!ok)
            status = 10;
    } else {
        Print("document.writeSafelyToURL:ofType:forSaveOperation:error: unavailable");
        // Here an earlier status survives, unlike after a failed write: 13 stays 13, while 0
        // becomes 10 because nothing was written.
        if (status == 0)
            status = 10;
    }
    ExitAfterValidatedStatus(status);
}

} // namespace

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    // Registered before a copy can be staged, so that an ordinary return from main runs the
    // cleanup too.
    std::atexit(FCPProbeCleanupTransientCopy);
    // Fewer than two arguments ("--help" too): the usage, before anything of Final Cut is loaded.
    if (argc < 3) {
        PrintUsage();
        return 2;
    }
    const bool skipScan = EnvFlagEnabled("FCP_IMPORT_SKIP_INTERNAL_FXPLUG_SCAN");
    // The text does double duty: passing it asks for the scan to be skipped and gives the reason,
    // while null asks for the normal start. The flag also accepts "true", although the text names
    // 1.
    if (const int status = BringUpFinalCut(skipScan ? "skipping bundled FxPlug scan because FCP_IMPORT_SKIP_INTERNAL_FXPLUG_SCAN=1" : nullptr))
        return status;
    // The experiment has to come before the shim, and the dump and probe below come after it, so
    // they show the registry as the import will find it.
    WarmEffectRegistryForExperiment();
    if (ShouldInstallEffectRegistryShim())
        InstallEffectRegistryShim();
    else
        Print("skipping FFEffect.ensureEffectsRegistered shim because FCP_IMPORT_DISABLE_EFFECT_SHIM=1");
    PrintRegisteredEffectSummary();
    PrintEffectRegistryProbe(ProbedEffectID);
    if (EnvIsOne("FCP_IMPORT_DUMP_EFFECT_METHODS"))
        for (const char *name : {"FFEffect", "FFFxPlugEffect", "FFEffectRegistry"})
            PrintMethodsForClassNamed(name);

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    // Both mode switches are recognised as the first argument only. The count test at the top
    // guarantees two arguments, so arguments[1] exists here, but validation needs a third and
    // checks for it.
    if (arguments[0] == "--inspect")
        InspectLibraryAndExit(arguments[1]);
    if (arguments[0] == "--validate-into") {
        if (arguments.size() < 3) {
            Print("usage: ProjectImportProbe --validate-into SEED.fcpxmld TARGET.fcpxml");
            return 2;
        }
        ValidateImportIntoXmldAndExit(arguments[1], arguments[2]);
    }
    bool copy = true;
    std::string eventName;
    std::vector<std::string> positional;
    // Switches and paths may be mixed in any order. If --copy and --in-place are both given, the
    // last one counts.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (arguments[i] == "--copy") {
            copy = true;
        } else if (arguments[i] == "--in-place") {
            copy = false;
        } else if (arguments[i] == "--event") {
            if (i + 1 >= arguments.size()) {
                PrintUsage();
                return 2;
            }
            // Takes the next argument as the name, whatever it looks like, and moves past it so
            // that it is not also collected as a path.
            eventName = arguments[++i];
        } else {
            // An unknown switch lands here too and normally makes the count wrong, which leads to
            // the usage.
            positional.push_back(arguments[i]);
        }
    }
    // Exactly the document and the library must remain: "--event E doc.fcpxml L.fcpbundle" leaves
    // two and goes on, while leaving out the library gives one and ends with 2.
    if (positional.size() != 2) {
        PrintUsage();
        return 2;
    }
    ImportXMLAndExit(positional[0], positional[1], copy, eventName);
}
