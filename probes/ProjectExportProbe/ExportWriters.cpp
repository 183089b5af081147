// Direct FCPXML export through FFXML, the settings exporter of projects, and the checks of the
// written file.

#include "ExportWriters.h"

#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/XmlDocument.h"
#include "probes/ProbeCopies.h"


#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <thread>

using namespace quorvel::objc;

namespace {

// Swaps the extension of the output path for .fcpxmld, or appends it when the last component has
// none. A dot counts only if it comes after the last slash: "/tmp/x.fcpxml" gives
// "/tmp/x.fcpxmld", while in "/a.b/out" the dot at 2 lies before the slash at 4, so the result is
// "/a.b/out.fcpxmld" and the folder name stays whole.
std::string BundlePathFor(const std::string &output)
{
    const std::size_t slash = output.find_last_of('/');
    const std::size_t dot = output.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return output + ".fcpxmld";
    return output.substr(0, dot) + ".fcpxmld";
}

Object *VersionText(Object *options)
{
    if (!Responds(options, "version"))
        return Text("(unavailable)");
    return Text(std::to_string(MsgInteger(options, "version")));
}

// Keeps three answers apart in the log: YES, NO, and "(unavailable)" for an object that has no
// such selector.
Object *FlagText(Object *options, const char *selector)
{
    return Responds(options, selector) ? YesNo(MsgBool(options, selector)) : Text("(unavailable)");
}

// Makes options from the user defaults and logs them. The two URLs are only printed here, not
// stored in the options; BuildDirectFFXMLExportOptions does the storing. A null result is returned
// without a line of its own, so a caller that needs one prints it.
Object *BuildExportOptions(const std::string &output)
{
    Object *options = AllocInit("FFXMLExportOptions", "initWithUserDefaults");
    if (!options)
        return nullptr;
    Print("export options=%@ version=%@ documentURL=%@ bundleURL=%@", options, VersionText(options),
          URL::fileURL(output, false), URL::fileURL(BundlePathFor(output), false));
    return options;
}

Object *BuildDirectFFXMLExportOptions(const std::string &output)
{
    Object *options = BuildExportOptions(output);
    if (!options) {
        Print("FFXMLExportOptions initWithUserDefaults returned nil");
        return nullptr;
    }
    Object *documentURL = URL::fileURL(output, false), *bundleURL = URL::fileURL(BundlePathFor(output), false);
    // Each setter is asked for first, because sending a selector the class lacks would raise an
    // exception. A missing setter is passed over and the options keep what the user defaults gave
    // them.
    if (Responds(options, "setDocumentURL:"))
        MsgVoid1(options, "setDocumentURL:", documentURL);
    if (Responds(options, "setBundleURL:"))
        MsgVoid1(options, "setBundleURL:", bundleURL);
    if (Responds(options, "setReplacesExistingDocument:"))
        MsgVoidBool(options, "setReplacesExistingDocument:", true);
    Print("direct export options=%@ version=%@ includesLibrary=%@ includesEvents=%@ documentURL=%@ bundleURL=%@", options,
          VersionText(options), FlagText(options, "includesLibrary"), FlagText(options, "includesEvents"), documentURL, bundleURL);
    return options;
}

// What differs between the members of the direct export family; RunDirectExport holds the steps
// they share. A new member needs a selector that takes three objects and an error pointer, as
// MsgFFXMLNewData sends exactly that shape.
struct DirectExport {
    const char *selector;
    // Printed through "%s", so it is plain text and a percent sign in it would have no effect.
    const char *missingLine;
    // Used as the format itself, so it must hold one %lu for the byte count followed by one %@ for
    // the error, in that order.
    const char *bytesLine;
};

const DirectExport LibraryExport{"newXMLDataForLibrary:withOptions:taskDelegate:error:",
                                 "FFXML does not respond to newXMLDataForLibrary:withOptions:taskDelegate:error:",
                                 "newXMLDataForLibrary bytes=%lu error=%@"};
const DirectExport EventExport{"newXMLDataForEvents:withOptions:taskDelegate:error:",
                               "FFXML does not respond to newXMLDataForEvents:withOptions:taskDelegate:error:",
                               "newXMLDataForEvents bytes=%lu error=%@"};
const DirectExport ClipExport{"newXMLDataForEventClips:withOptions:taskDelegate:error:",
                              "FFXML does not respond to newXMLDataForEventClips:withOptions:taskDelegate:error",
                              "newXMLDataForEventClips bytes=%lu error=%@"};

// Runs one member of the direct export family; the bytes go to *bytes.
int RunDirectExport(const DirectExport &member, Object *argument, const std::string &output, std::string *bytes)
{
    Object *xml = ClassNamed("FFXML");
    if (!Responds(xml, member.selector)) {
        Print("%s", member.missingLine);
        return 17;
    }
    Object *options = BuildDirectFFXMLExportOptions(output);
    if (!options)
        return 18;
    Object *error = nullptr;
    Object *data = MsgFFXMLNewData(xml, member.selector, argument, options, nullptr, &error);
    // A null result and an object that is not Data both fail the cast and become an empty string,
    // so the callers have a single case to test.
    const auto *dataBytes = dynamic_cast<const Data *>(data);
    *bytes = dataBytes ? dataBytes->bytes() : std::string();
    Print(member.bytesLine, static_cast<unsigned long>(bytes->size()), error);
    return 0;
}

// Last step of both export routes, run once the file is in place. The URL rewrite comes first and
// fills the bytes, so the size, the attributes and the parse all describe the final file. Its own
// non-zero status is passed on; otherwise 12 means an empty file, 15 one that is not XML, and 0
// success.
int ValidateWrittenXML(const ExportPaths &paths)
{
    std::string bytes;
    if (const int status = RewriteCopiedLibraryURLsIfNeeded(paths.output, paths.openedLibrary, paths.givenLibrary, &bytes))
        return status;
    Object *attributes = FileAttributes(paths.output);
    Print("xml output bytes=%lu attrs=%@", static_cast<unsigned long>(bytes.size()), attributes);
    if (bytes.empty())
        return 12;
    // Read through the bounded parser: the exported file lies where an agent can write.
    std::string root;
    try {
        const quorvel::XmlDocument document = quorvel::XmlDocument::parse(QByteArray::fromStdString(bytes), {.keepBlankNodes = true});
        // The name belongs to the parsed document, which is destroyed at the end of this block, so
        // it is copied into a string declared outside. The cast is needed because libxml2 names
        // are unsigned characters.
        root = document.root() ? reinterpret_cast<const char *>(document.root()->name) : "";
    } catch (const quorvel::XmlError &error) {
        Print("exported data did not parse as XML error=%@", Text(error.description().toStdString()));
        return 15;
    }
    Print("xml root=%@ output attrs=%@", Text(root), attributes);
    return 0;
}

// The direct exporters hand back bytes instead of a file, so the file is made here: folder first,
// then the write, then the same checks as for a file written by the settings exporter. Gives 8
// when the folder cannot be made and 16 when the write fails.
int WriteReturnedXMLData(const std::string &bytes, const ExportPaths &paths)
{
    if (!EnsureParentDirectory(paths.output))
        return 8;
    if (bytes.empty()) {
        Print("direct FFXML exporter returned no XML bytes");
        return 12;
    }
    try {
        quorvel::AtomicFile::write(QString::fromStdString(paths.output), QByteArray::fromStdString(bytes));
    } catch (const quorvel::FileSystemError &error) {
        Print("write returned fcpxml failed path=%@ error=%@", Text(paths.output), Text(error.description().toStdString()));
        return 16;
    }
    return ValidateWrittenXML(paths);
}

int WriteMember(const DirectExport &member, Object *argument, const ExportPaths &paths)
{
    std::string bytes;
    if (const int status = RunDirectExport(member, argument, paths.output, &bytes))
        return status;
    // An empty export stops before the output folder is created or an existing file is touched.
    if (bytes.empty())
        return 12;
    return WriteReturnedXMLData(bytes, paths);
}

Object *RecordSequence(Object *record)
{
    return Responds(record, "sequence") ? MsgId(record, "sequence") : nullptr;
}

// A record whose sequence is not loaded yet gets it from its project's data; some records only
// answer their sequence once that data has been loaded.
Object *LoadSequenceFromProjectRecord(Object *record)
{
    Object *project = Responds(record, "project") ? MsgId(record, "project") : nullptr;
    Print("record=%@ displayName=%@ project=%@", record, DisplayName(record), project);
    Object *sequence = RecordSequence(record);
    Print("record sequence before load=%@ class=%@", sequence, ClassName(sequence));
    if (sequence)
        return sequence;
    // Reached only when the record gave no sequence, so project data is not loaded for records
    // that already have one.
    Object *projectData = Responds(project, "loadProjectData") ? MsgId(project, "loadProjectData") : nullptr;
    sequence = Responds(projectData, "sequence") ? MsgId(projectData, "sequence") : nullptr;
    // Fallback for project data that has no sequence accessor or whose accessor gives null: the
    // instance variable is read directly.
    if (!sequence)
        sequence = ObjectIvarNamed(projectData, "_sequence");
    if (!sequence)
        sequence = RecordSequence(record);
    Print("projectData=%@ class=%@ sequence=%@ sequence.class=%@", projectData, ClassName(projectData), sequence, ClassName(sequence));
    return sequence;
}

// The leading decimal digits after optional white space, kept in 32 bits; a sign is no digit,
// so "-2" reads as 0 rather than wrapping to a huge type.
std::uint32_t LeadingUnsigned32(const char *text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    // Unsigned arithmetic wraps modulo 2^32 and reading stops at the first other character: "3x"
    // gives 3, "abc" gives 0, and "4294967297" gives 1.
    std::uint32_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text)
        value = value * 10u + static_cast<std::uint32_t>(*text - '0');
    return value;
}

// The export types to try, in order. A non-empty FCP_XML_EXPORT_TYPE replaces the whole list with
// one value, so the other types are then not tried; an empty one counts as unset.
std::vector<unsigned> ExportTypes()
{
    const char *configured = std::getenv("FCP_XML_EXPORT_TYPE");
    if (configured && *configured)
        return {LeadingUnsigned32(configured)};
    return {1, 0, 2};
}

Object *CreateXMLSettingsExporter(Object *exporterClass, Object *sequence, const std::string &output)
{
    if (!exporterClass) {
        Print("FFXMLSettingsExporter class unavailable");
        return nullptr;
    }
    auto *cls = static_cast<ClassObject *>(exporterClass);
    for (unsigned type : ExportTypes()) {
        // A fresh instance for each attempt, since an Objective-C initialiser consumes its
        // receiver and one that returned null cannot be initialised again.
        Object *instance = quorvel_objc_alloc(cls);
        if (!Responds(instance, "initWithSequence:toFile:exportType:")) {
            Print("FFXMLSettingsExporter does not respond to initWithSequence:toFile:exportType:");
            // The answer would be the same for the remaining types, so the loop ends and the
            // initialiser without a type is tried below.
            break;
        }
        Print("trying FFXMLSettingsExporter initWithSequence:toFile:exportType: exportType=%u", type);
        if (Object *exporter = send<Object *>(instance, "initWithSequence:toFile:exportType:", sequence, Text(output), type)) {
            Print("created FFXMLSettingsExporter with exportType=%u", type);
            return exporter;
        }
    }
    Object *instance = quorvel_objc_alloc(cls);
    if (!Responds(instance, "initWithSequence:toFile:")) {
        Print("FFXMLSettingsExporter does not respond to initWithSequence:toFile:");
        return nullptr;
    }
    Print("trying FFXMLSettingsExporter initWithSequence:toFile:");
    Object *exporter = send<Object *>(instance, "initWithSequence:toFile:", sequence, Text(output));
    if (exporter)
        Print("created FFXMLSettingsExporter with initWithSequence:toFile:");
    return exporter;
}

// Operations still queued or running. An exporter without a queue, or a queue that does not tell
// its count, gives 0, which the wait in WriteXMLForProjectRecord takes as finished.
unsigned long OperationCount(Object *exporter)
{
    Object *queue = Responds(exporter, "operationQueue") ? MsgId(exporter, "operationQueue") : nullptr;
    return Responds(queue, "operationCount") ? MsgUnsignedInteger(queue, "operationCount") : 0;
}

} // namespace

int WriteXMLForLibrary(Object *library, const ExportPaths &paths)
{
    std::string bytes;
    if (const int status = RunDirectExport(LibraryExport, library, paths.output, &bytes))
        return status;
    if (bytes.empty())
        return 12;
    return WriteReturnedXMLData(bytes, paths);
}

int WriteXMLForEvent(Object *mediaEvent, const ExportPaths &paths)
{
    // The selector takes a collection of events, so the single event is wrapped in an array of
    // one; the library export passes its object bare.
    return WriteMember(EventExport, Array::make({Ref<Object>(mediaEvent)}), paths);
}

int WriteXMLForEventClip(Object *clip, const ExportPaths &paths)
{
    Object *xml = ClassNamed("FFXML");
    // The answer is only logged; the export is attempted whatever it says.
    if (Responds(xml, ClipExport.selector) && Responds(xml, "supportsObjectForExport:"))
        Print("FFXML supports event clip object=%@", YesNo(MsgBool1(xml, "supportsObjectForExport:", clip)));
    return WriteMember(ClipExport, Array::make({Ref<Object>(clip)}), paths);
}

// Runs a full library export and drops the bytes. The path only fills the URLs in the options, and
// nothing is written to it here; the process id keeps the names of tools running side by side
// apart. 19 means the export ran but gave no bytes.
int WarmDirectFFXMLLibraryExporter(Object *library)
{
    const std::string warmPath = ProbeTemporaryDirectory() + "/project-export-warmup-" + std::to_string(::getpid()) + ".fcpxml";
    std::string bytes;
    if (const int status = RunDirectExport(LibraryExport, library, warmPath, &bytes))
        return status;
    return bytes.empty() ? 19 : 0;
}

// Unlike the direct exports, the settings exporter writes the output itself, so the folder must
// exist before start. Gives 8 without a folder, 9 without a sequence, 10 without an exporter and
// 11 on timeout; after that the result is that of ValidateWrittenXML.
int WriteXMLForProjectRecord(Object *record, const ExportPaths &paths)
{
    if (!EnsureParentDirectory(paths.output))
        return 8;
    Object *options = BuildExportOptions(paths.output);
    // These options serve only to learn the XML version, which is handed to the exporter below. 0
    // stands for unknown and leaves the exporter's own version in place.
    const unsigned long long version = Responds(options, "version") ? static_cast<unsigned long long>(MsgInteger(options, "version")) : 0;
    Object *sequence = LoadSequenceFromProjectRecord(record);
    if (!sequence)
        return 9;
    Object *exporter = CreateXMLSettingsExporter(ClassNamed("FFXMLSettingsExporter"), sequence, paths.output);
    Print("settings exporter=%@ class=%@ exportLibrary=%@", exporter, ClassName(exporter), FlagText(exporter, "exportLibrary"));
    Object *media = Responds(exporter, "media") ? MsgId(exporter, "media") : nullptr;
    Print("settings exporter media=%@ media.class=%@ toFile=%@", Responds(exporter, "media") ? media : Text("(unavailable)"),
          Responds(exporter, "media") ? ClassName(media) : Text("(unavailable)"),
          Responds(exporter, "toFile") ? MsgId(exporter, "toFile") : Text("(unavailable)"));
    if (!exporter)
        return 10;
    if (version != 0 && Responds(exporter, "setXmlVersion:")) {
        Print("setting xml version=%llu", version);
        send<void>(exporter, "setXmlVersion:", version);
    }
    Print("calling xml exporter.start");
    MsgVoid(exporter, "start");
    // The steady clock keeps the 180 second limit unaffected by changes to the system time. With
    // 200 ms between polls that is at most about 900 rounds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(180);
    double lastProgress = -1.0;
    // Together with the progress of -1, a start value meant to differ from the first reading, so
    // the first round prints a line; later rounds print only on a change.
    unsigned long lastCount = ULONG_MAX;
    while (std::chrono::steady_clock::now() < deadline) {
        const bool done = !Responds(exporter, "done") || MsgBool(exporter, "done");
        const double progress = Responds(exporter, "progress") ? MsgDouble(exporter, "progress") : 1.0;
        const unsigned long count = OperationCount(exporter);
        if (progress != lastProgress || count != lastCount) {
            Print("xml export progress=%.3f done=%@ operations=%lu", progress, YesNo(done), count);
            lastProgress = progress;
            lastCount = count;
        }
        // The operation count alone ends the wait; done and progress only feed the log line.
        if (count == 0)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    // Asked again rather than taken from the last round, so work that finished during the final
    // sleep still counts as success.
    if (OperationCount(exporter) != 0) {
        Print("xml exporter timed out; calling cancel");
        if (Responds(exporter, "cancel"))
            MsgVoid(exporter, "cancel");
        return 11;
    }
    return ValidateWrittenXML(paths);
}
