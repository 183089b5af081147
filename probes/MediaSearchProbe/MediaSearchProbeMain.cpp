// MediaSearchProbe: runs a text query against a media-analysis search index of Final Cut's
// search frameworks and prints the scored results, or lists the frameworks' search classes.

#include "probes/ProbeRuntime.h"
#include "platform/foundation/ProcessRole.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace quorvel::objc;

namespace {

// The runtime name of a Swift class: each part follows its length, so 4 and VAML give the module
// and 17 and VAMLSearchContext the class. The lookup needs this exact spelling.
const char *SearchContextClassName = "_TtC4VAML17VAMLSearchContext";
const char *DumpClassNames[] = {"USearchIndex", "_TtC4VAML17VAMLSearchContext", "_TtC4VAML24VAMLVisualSearchAnalyzer",
                                "_TtC4VAML31VAMLTranscriptionSearchAnalyzer", "_TtC4VAML21VAMLSearchQueryResult",
                                "_TtC4VAML20VAMLTranscriptPhrase", "VAMLSearchIndexWrapper_objc"};

void Usage()
{
    Print("Usage:");
    Print("  MediaSearchProbe dump");
    Print("  MediaSearchProbe query --type visual|transcript --index PATH.idx --lookup PATH.plist --text QUERY [--calibration]");
}

// Ends the process with status 2, the same status that bad arguments give by returning from
// RunQueryCommand or main. Being noreturn, it can close a function that returns a value, as in
// ParseSearchKind.
[[noreturn]] void UsageAndExit()
{
    Usage();
    ExitAfterValidatedStatus(2);
}

// Both commands run this before their first class lookup, because the classes they ask for come
// from these frameworks.
void LoadSearchFrameworks()
{
    for (const char *name : {"USearch", "VAMLSentencePiece", "VAML"})
        LoadFramework(name);
}

// The class line is printed even when the lookup finds nothing, so one absent class shows up in
// the dump and the remaining names are still tried. Class methods are skipped, and a method
// without a type encoding gets a placeholder.
void PrintMethodsForClassNamed(const char *name)
{
    ClassObject *cls = quorvel_objc_get_class(name);
    Print("class %@ -> %@", Text(name), cls);
    if (!cls)
        return;
    const ClassInfo *info = cls->info();
    for (std::size_t i = 0; i < info->methodCount; ++i)
        if (!info->methods[i].isClassMethod)
            Print("  - %@ %@", Text(info->methods[i].selector),
                  Text(info->methods[i].typeEncoding ? info->methods[i].typeEncoding : "(no encoding)"));
}

int RunDumpCommand()
{
    LoadSearchFrameworks();
    for (const char *name : DumpClassNames)
        PrintMethodsForClassNamed(name);
    return 0;
}

// Also serves as the range check for a kind: anything but 1 or 2 ends the process with status 2.
// The two selector functions below call it for that check alone and drop the string, which is why
// their "not 1" branch can only mean 2.
std::string SearchKindName(long kind)
{
    if (kind == 1)
        return "visual";
    if (kind == 2)
        return "transcript";
    Print("invalid search kind %ld", kind);
    ExitAfterValidatedStatus(2);
}

const char *LoadSelectorForKind(long kind)
{
    SearchKindName(kind);
    return kind == 1 ? "loadVisualSearchIndexWithIndexFilePath:lookupFilePath:useCalibrationModel:"
                     : "loadTranscriptionSearchIndexWithIndexFilePath:lookupFilePath:useCalibrationModel:";
}

const char *QuerySelectorForKind(long kind)
{
    SearchKindName(kind);
    return kind == 1 ? "visualSearchWithQueryText:status:" : "transcriptionSearchWithQueryText:status:";
}

// True only if the path can be read by stat and its being a folder matches wantFolder. With false,
// anything that is not a folder passes; a link is judged by its target.
bool FileExistsAtPath(const std::string &path, bool wantFolder)
{
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) == wantFolder;
}

// The two bracketed results stand for "no such method" and "method returned nil".
// PrintSearchResult compares against these exact strings, so change them in both places.
std::string StringValueFromSelector(Object *object, const char *selector)
{
    if (!respondsToSelector(object, selector))
        return "(unavailable)";
    Object *value = send<Object *>(object, selector);
    if (!value)
        return "(nil)";
    return describe(value);
}

std::string FloatValueFromSelector(Object *object, const char *selector)
{
    if (!respondsToSelector(object, selector))
        return "(unavailable)";
    char text[64];
    std::snprintf(text, sizeof text, "%.8f", static_cast<double>(send<float>(object, selector)));
    return text;
}

std::string MediaTimeDescription(const MediaTime &time)
{
    return "{" + std::to_string(time.value) + "/" + std::to_string(time.timescale) + " flags=" + std::to_string(time.flags) + "}";
}

// A time counts as usable only with bit 0 of its flags set and a timescale above zero, which also
// rules out dividing by zero; otherwise it becomes NaN. A value of 48048 at timescale 24000 prints
// as 2.002s. If either the start or the duration is unusable, both are printed as raw fractions
// with their flags.
std::string TimeRangeValueFromSelector(Object *object, const char *selector)
{
    if (!respondsToSelector(object, selector))
        return "(unavailable)";
    const MediaTimeRange range = send<MediaTimeRange>(object, selector);
    const auto seconds = [](const MediaTime &t) {
        return (t.flags & 1) && t.timescale > 0 ? double(t.value) / t.timescale : std::nan("");
    };
    const double start = seconds(range.start), duration = seconds(range.duration);
    char text[128];
    if (std::isnan(start) || std::isnan(duration))
        return "start=" + MediaTimeDescription(range.start) + " duration=" + MediaTimeDescription(range.duration);
    std::snprintf(text, sizeof text, "start=%.3fs duration=%.3fs", start, duration);
    return text;
}

void PrintSearchResult(unsigned long index, Object *result)
{
    Print("result[%lu] class=%@ assetID=%@ displayName=%@ distance=%@ timeRange=%@", index, Text(className(result)),
          Text(StringValueFromSelector(result, "assetID")), Text(StringValueFromSelector(result, "displayName")),
          Text(FloatValueFromSelector(result, "distance")), Text(TimeRangeValueFromSelector(result, "timeRange")));
    // The text line is left out for results that have no text method, return nil or hold an empty
    // string.
    const std::string text = StringValueFromSelector(result, "text");
    if (text != "(unavailable)" && text != "(nil)" && !text.empty())
        Print("  text=%@", Text(text));
}

// Nil and empty results are told apart: nil ends the process with status 24, while an empty
// container prints resultCount=0 and the command succeeds. The container is recognised by the two
// methods used here, not by its class; lacking either gives status 25.
void PrintSearchResults(Object *results)
{
    if (!results) {
        Print("query returned nil results");
        ExitAfterValidatedStatus(24);
    }
    if (!respondsToSelector(results, "count") || !respondsToSelector(results, "objectAtIndex:")) {
        Print("query returned unsupported result container class=%@ value=%@", Text(className(results)), results);
        ExitAfterValidatedStatus(25);
    }
    const unsigned long count = send<unsigned long>(results, "count");
    Print("resultCount=%lu", count);
    for (unsigned long i = 0; i < count; ++i)
        PrintSearchResult(i, send<Object *>(results, "objectAtIndex:", i));
}

// Moves the caller's position onto the value, so the caller's loop steps past it: with --type at 1
// the value is read at 2 and the loop goes on at 3. The value is taken as it stands, even if it
// begins with dashes.
std::string RequiredValue(const std::vector<std::string> &arguments, std::size_t &position, const std::string &option)
{
    if (position + 1 >= arguments.size()) {
        Print("missing value for %@", Text(option));
        UsageAndExit();
    }
    return arguments[++position];
}

// Never returns 0, which RunQueryCommand relies on to mean that no --type was given.
long ParseSearchKind(const std::string &text)
{
    if (text == "visual")
        return 1;
    if (text == "transcript")
        return 2;
    Print("unknown --type %@; expected visual or transcript", Text(text));
    UsageAndExit();
}

Object *AllocateSearchContext()
{
    ClassObject *cls = quorvel_objc_get_class(SearchContextClassName);
    if (!cls) {
        Print("VAMLSearchContext class unavailable");
        ExitAfterValidatedStatus(20);
    }
    Object *context = quorvel_objc_alloc(cls);
    // The pointer from init replaces the allocated one, since an Objective-C init may return
    // another object or nil.
    context = respondsToSelector(context, "init") ? send<Object *>(context, "init") : nullptr;
    if (!context) {
        Print("VAMLSearchContext init returned nil");
        ExitAfterValidatedStatus(21);
    }
    return context;
}

int RunQueryCommand(const std::vector<std::string> &arguments)
{
    long kind = 0;
    std::string index, lookup, text;
    bool calibration = false;
    // Starts at 1 because element 0 is the command itself. An option given twice keeps its last
    // value.
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string &argument = arguments[i];
        if (argument == "--type")
            kind = ParseSearchKind(RequiredValue(arguments, i, argument));
        else if (argument == "--index")
            index = RequiredValue(arguments, i, argument);
        else if (argument == "--lookup")
            lookup = RequiredValue(arguments, i, argument);
        else if (argument == "--text")
            text = RequiredValue(arguments, i, argument);
        else if (argument == "--calibration")
            calibration = true;
        else {
            Print("unknown argument %@", Text(argument));
            Usage();
            return 2;
        }
    }
    if (!kind || index.empty() || lookup.empty() || text.empty()) {
        Print("query requires --type, --index, --lookup, and --text");
        Usage();
        return 2;
    }
    // Both paths are checked before any framework is loaded, so a mistyped path ends early with
    // its own status, 3 or 4.
    if (!FileExistsAtPath(index, false)) {
        Print("index file does not exist: %@", Text(index));
        return 3;
    }
    if (!FileExistsAtPath(lookup, false)) {
        Print("lookup file does not exist: %@", Text(lookup));
        return 4;
    }
    LoadSearchFrameworks();
    Object *context = AllocateSearchContext();
    Print("context=%@ class=%@", context, Text(className(context)));
    Print("loading %@ index=%@ lookup=%@ calibration=%@", Text(SearchKindName(kind)), Text(index), Text(lookup),
          Text(calibration ? "YES" : "NO"));
    const char *loadSelector = LoadSelectorForKind(kind);
    if (!respondsToSelector(context, loadSelector)) {
        Print("context does not respond to %@", Text(loadSelector));
        ExitAfterValidatedStatus(22);
    }
    // The template type and the argument types fix the signature of the call, so they must match
    // the method's own. The casts pass each Text as a plain object pointer, and the temporaries
    // last until the call has returned.
    const long loadStatus = send<long>(context, loadSelector, static_cast<Object *>(Text(index)),
                                       static_cast<Object *>(Text(lookup)), calibration);
    // The status is only printed; the query runs whatever its value.
    Print("loadStatus=%ld", loadStatus);
    const char *querySelector = QuerySelectorForKind(kind);
    if (!respondsToSelector(context, querySelector)) {
        Print("context does not respond to %@", Text(querySelector));
        ExitAfterValidatedStatus(23);
    }
    // Starts at 0 so that the line below prints a defined value even if the query writes no
    // status.
    long queryStatus = 0;
    Object *results = send<Object *>(context, querySelector, static_cast<Object *>(Text(text)), &queryStatus);
    Print("queryStatus=%ld query=%@", queryStatus, Text(text));
    PrintSearchResults(results);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    quorvel::setProcessRole(quorvel::ProcessRole::commandLineTool);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.empty()) {
        Usage();
        return 2;
    }
    if (arguments[0] == "dump")
        return RunDumpCommand();
    if (arguments[0] == "query")
        return RunQueryCommand(arguments);
    Print("unknown command %@", Text(arguments[0]));
    Usage();
    return 2;
}
