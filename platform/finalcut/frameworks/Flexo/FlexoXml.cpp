// FFXML and its option and importer classes: FCPXML export of libraries, events and event clips,
// the settings exporter of projects, and the importer that merges a document into a library.

#include "FlexoObjects.h"

#include "platform/finalcut/FcpxmlExport.h"
#include "platform/finalcut/FcpxmlImport.h"
#include "platform/foundation/AtomicFile.h"

#include <QFileInfo>

using namespace quorvel;
using namespace quorvel::flexo;
using objc::Array;
using objc::Data;
using objc::String;

namespace {

// Stands in for an allocator where no instance is to be made through the class: FFXML is used here
// through class methods, and FFXMLExportOperationQueue objects are built directly by the settings
// exporter's operationQueue.
Object *noXmlAllocation(const ClassInfo *) { return nullptr; }

// The FCPXML version number the options report (1.14).
constexpr long exportVersion = 114;

struct ExportOptions final : Object {
    using Object::Object;
    objc::Ref<Object> documentURL;
    objc::Ref<Object> bundleURL;
    bool replacesExisting = false;
};

// How an import meets a project that the library already holds under the same uid: the
// default keeps both (the import comes in as a new project); replacing must be asked for.
enum class ConflictResolution : int { keepBoth = 0, replace = 1 };

// The importer reads library, target and conflictResolution when import_ runs, not when it is
// initialised, so changes made to the options in between still count.
struct ImportOptions final : Object {
    using Object::Object;
    objc::Ref<Object> library;
    objc::Ref<Object> target;
    objc::Ref<Object> libraryURL;
    objc::Ref<Object> documentURL;
    objc::Ref<Object> baseURL;
    bool suppressWarnings = false;
    ConflictResolution conflictResolution = ConflictResolution::keepBoth;
};

// One import job: the document's bytes, the options and the delegate are set by the initialiser,
// and the two lists are filled by import_. The lists exist from construction, so they can be asked
// for before an import has run. import_ appends without clearing, so a second run on the same
// importer adds to what the first one reported.
struct Importer final : Object {
    using Object::Object;
    // A copy of the document's bytes, so the Data object given to the initialiser need not outlive
    // it.
    QByteArray xml;
    objc::Ref<Object> options;
    objc::Ref<Object> delegate;
    objc::Ref<Array> warnings = objc::Ref<Array>::adopt(new Array);
    objc::Ref<Array> errors = objc::Ref<Array>::adopt(new Array);
};

// One export of a project to a file. An initialiser checks and stores the sequence and path, start
// does all the work in one call, and done and progress tell whether start has run.
struct SettingsExporter final : Object {
    using Object::Object;
    objc::Ref<Object> sequence;
    QString path;
    // Runs from 0 to 2; the initialiser refuses larger values, and the short initialiser passes 1.
    unsigned exportType = 1;
    unsigned long long xmlVersion = 0;
    // Means that the attempt is over, not that a file was written.
    bool done = false;
};

struct OperationQueue final : Object {
    using Object::Object;
};

Object *allocateExportOptions(const ClassInfo *cls) { return new ExportOptions(cls); }
Object *allocateImportOptions(const ClassInfo *cls) { return new ImportOptions(cls); }
Object *allocateImporter(const ClassInfo *cls) { return new Importer(cls); }
Object *allocateSettingsExporter(const ClassInfo *cls) { return new SettingsExporter(cls); }

// Lets the runtime reach these two fields by variable name. Each entry holds the name, the type
// encoding, a getter and a setter, and both functions work on the same members as the setLibrary_
// and setTarget_ messages, so the two ways in cannot disagree.
objc::IvarInfo importOptionIvars[] = {
    {"_library", "@\"FFLibrary\"", [](Object *self) -> Object * { return static_cast<ImportOptions *>(self)->library.get(); },
     [](Object *self, Object *value) { static_cast<ImportOptions *>(self)->library = value; }},
    {"_target", "@", [](Object *self) -> Object * { return static_cast<ImportOptions *>(self)->target.get(); },
     [](Object *self, Object *value) { static_cast<ImportOptions *>(self)->target = value; }},
};

// Turns the exporter's bytes into the result of a newXMLData message. Empty bytes count as
// failure: the result is null and, if the caller passed an error pointer, it receives code 2 with
// a text such as "Nothing to export: event". On success the error pointer is left untouched, so
// callers should judge by the result.
Object *dataOrError(const QByteArray &bytes, Object **error, const char *what)
{
    if (bytes.isEmpty()) {
        if (error)
            *error = objc::Error::make("FFXMLErrorDomain", 2, std::string("Nothing to export: ") + what);
        return nullptr;
    }
    // "new…" messages hand their result to the caller, who owns it; it stays in the pool here.
    return Data::make(bytes.toStdString());
}

// Accepts either an array or a single object. Of an array only the first element is used, so a
// list of three events exports the first one. An empty array is handed to asModel itself, just as
// a single object is.
const ModelObject *firstModel(Object *collection)
{
    const Array *array = objc::asArray(collection);
    return array && array->count() ? asModel(array->at(0)) : asModel(collection);
}

// Sends a delegate message when the delegate answers it.
void tell(Object *delegate, const char *selector, Object *argument)
{
    // The delegate's messages are optional: one that it has no method for is skipped, so a
    // delegate may implement just part of the progress protocol.
    if (objc::respondsToSelector(delegate, selector))
        objc::send<void>(delegate, selector, argument);
}

} // namespace

QUORVEL_OBJC_CLASS(FFXML, "NSObject", noXmlAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFXMLExportOptions, "NSObject", allocateExportOptions, nullptr, 0);
// The 2 is the number of entries in importOptionIvars and is written by hand, so it has to change
// when the table does.
QUORVEL_OBJC_CLASS(FFXMLImportOptions, "NSObject", allocateImportOptions, importOptionIvars, 2);
QUORVEL_OBJC_CLASS(FFXMLImporter, "NSObject", allocateImporter, nullptr, 0);
QUORVEL_OBJC_CLASS(FFXMLSettingsExporter, "NSObject", allocateSettingsExporter, nullptr, 0);
QUORVEL_OBJC_CLASS(FFXMLExportOperationQueue, "NSObject", noXmlAllocation, nullptr, 0);

// ---- FFXML ----

QUORVEL_OBJC_CLASS_METHOD(bool, FFXML, supportsObjectForExport_, Object *object)
{
    return isKind(object, "FFAnchoredCollection") || isKind(object, "FFAnchoredSequence") || isKind(object, "FFLibrary");
}

QUORVEL_OBJC_CLASS_METHOD(Object *, FFXML, newXMLDataForLibrary_withOptions_taskDelegate_error_, Object *library,
                          Object *, Object *, Object **error)
{
    // The library is taken from the model, so the argument need not be the library object itself.
    // An argument that is no model ends as empty bytes and therefore as the "Nothing to export"
    // error.
    const ModelObject *model = asModel(library);
    return dataOrError(model ? FcpxmlExport::library(model->library()) : QByteArray(), error, "library");
}

QUORVEL_OBJC_CLASS_METHOD(Object *, FFXML, newXMLDataForEvents_withOptions_taskDelegate_error_, Object *events,
                          Object *, Object *, Object **error)
{
    // The event's own library goes along with its node, so the caller does not have to name the
    // library separately.
    const ModelObject *event = firstModel(events);
    return dataOrError(event ? FcpxmlExport::event(event->library(), event->event()) : QByteArray(), error, "event");
}

QUORVEL_OBJC_CLASS_METHOD(Object *, FFXML, newXMLDataForEventClips_withOptions_taskDelegate_error_, Object *clips,
                          Object *, Object *, Object **error)
{
    // An event clip is located by three things taken from the same model: its library, its event
    // and its own element. The project exporter's start uses the same call.
    const ModelObject *clip = firstModel(clips);
    return dataOrError(clip ? FcpxmlExport::eventItem(clip->library(), clip->event(), clip->element()) : QByteArray(),
                       error, "event clip");
}

// ---- FFXMLExportOptions ----

QUORVEL_OBJC_METHOD(Object *, FFXMLExportOptions, initWithUserDefaults) { return self; }
QUORVEL_OBJC_METHOD(void, FFXMLExportOptions, setDocumentURL_, Object *url) { static_cast<ExportOptions *>(self)->documentURL = url; }
QUORVEL_OBJC_METHOD(void, FFXMLExportOptions, setBundleURL_, Object *url) { static_cast<ExportOptions *>(self)->bundleURL = url; }
QUORVEL_OBJC_METHOD(void, FFXMLExportOptions, setReplacesExistingDocument_, bool value)
{
    static_cast<ExportOptions *>(self)->replacesExisting = value;
}
QUORVEL_OBJC_METHOD(long, FFXMLExportOptions, version) { return exportVersion; }
QUORVEL_OBJC_METHOD(bool, FFXMLExportOptions, includesLibrary) { return true; }
QUORVEL_OBJC_METHOD(bool, FFXMLExportOptions, includesEvents) { return true; }

// ---- FFXMLSettingsExporter: writes the project's document to its file when started ----

QUORVEL_OBJC_METHOD(Object *, FFXMLSettingsExporter, initWithSequence_toFile_exportType_, Object *sequence, Object *path,
                    unsigned exportType)
{
    // Refuses anything but an FFSequence, an empty path, or an export type above 2, by returning
    // null instead of self. start uses the sequence as a model without checking it again, so this
    // test is what start depends on. A negative type cast to unsigned becomes a large number and
    // is refused too.
    if (!isKind(sequence, "FFSequence") || objc::stringValue(path).empty() || exportType > 2)
        return nullptr;
    auto *exporter = static_cast<SettingsExporter *>(self);
    exporter->sequence = sequence;
    exporter->path = qtext(path);
    exporter->exportType = exportType;
    return self;
}
QUORVEL_OBJC_METHOD(Object *, FFXMLSettingsExporter, initWithSequence_toFile_, Object *sequence, Object *path)
{
    // Calls the longer initialiser's function directly, with null in the selector's place, so that
    // both ways in share the same checks.
    return _i_FFXMLSettingsExporter__initWithSequence_toFile_exportType_(self, nullptr, sequence, path, 1);
}
QUORVEL_OBJC_METHOD(bool, FFXMLSettingsExporter, exportLibrary) { return false; }
QUORVEL_OBJC_METHOD(Object *, FFXMLSettingsExporter, media) { return static_cast<SettingsExporter *>(self)->sequence.get(); }
QUORVEL_OBJC_METHOD(Object *, FFXMLSettingsExporter, toFile) { return String::make(utf8(static_cast<SettingsExporter *>(self)->path)); }
QUORVEL_OBJC_METHOD(void, FFXMLSettingsExporter, setXmlVersion_, unsigned long long version)
{
    static_cast<SettingsExporter *>(self)->xmlVersion = version;
}
// Exports on the calling thread and returns when the file has been written or the attempt has
// failed, so a caller that polls done sees true straight afterwards.
QUORVEL_OBJC_METHOD(void, FFXMLSettingsExporter, start)
{
    auto *exporter = static_cast<SettingsExporter *>(self);
    const ModelObject *sequence = asModel(exporter->sequence.get());
    // Building the document and writing it both sit inside the try: an exception from either must
    // not skip the line that sets done, or a caller waiting for done would wait without end.
    try {
        AtomicFile::write(exporter->path, FcpxmlExport::eventItem(sequence->library(), sequence->event(), sequence->element()));
    } catch (const std::exception &) {
        // The caller finds no file; Final Cut's exporter reports through the file too.
    }
    // Set after failure as well, and progress then answers 1.0, so success has to be judged by the
    // file.
    exporter->done = true;
}
QUORVEL_OBJC_METHOD(bool, FFXMLSettingsExporter, done) { return static_cast<SettingsExporter *>(self)->done; }
QUORVEL_OBJC_METHOD(double, FFXMLSettingsExporter, progress) { return static_cast<SettingsExporter *>(self)->done ? 1.0 : 0.0; }
QUORVEL_OBJC_METHOD(Object *, FFXMLSettingsExporter, operationQueue)
{
    // A new queue object is made for each call and autoreleased. It carries no state, so two calls
    // give different objects with the same answers.
    return objc::autoreleased(new OperationQueue(&_OBJC_CLASS_FFXMLExportOperationQueue));
}
// The export runs inside start and queues nothing, so a caller waiting for the queue to drain can
// go on at once.
QUORVEL_OBJC_METHOD(unsigned long, FFXMLExportOperationQueue, operationCount) { return 0; }
QUORVEL_OBJC_METHOD(void, FFXMLSettingsExporter, cancel) {}

// ---- FFXMLImportOptions ----

QUORVEL_OBJC_METHOD(Object *, FFXMLImportOptions, initWithUserDefaults) { return self; }
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setLibrary_, Object *value) { static_cast<ImportOptions *>(self)->library = value; }
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setTarget_, Object *value) { static_cast<ImportOptions *>(self)->target = value; }
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setLibraryURL_, Object *value) { static_cast<ImportOptions *>(self)->libraryURL = value; }
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setDocumentURL_, Object *value) { static_cast<ImportOptions *>(self)->documentURL = value; }
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setBaseURL_, Object *value) { static_cast<ImportOptions *>(self)->baseURL = value; }
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setSuppressWarnings_, bool value)
{
    static_cast<ImportOptions *>(self)->suppressWarnings = value;
}
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setIncrementalImport_, bool) {}
QUORVEL_OBJC_METHOD(void, FFXMLImportOptions, setConflictResolutionType_, int value)
{
    // Only the exact value 1 selects replacing. Anything else, such as 0, 2 or -1, falls back to
    // keeping both, so an unknown number cannot overwrite a project.
    static_cast<ImportOptions *>(self)->conflictResolution =
        value == int(ConflictResolution::replace) ? ConflictResolution::replace : ConflictResolution::keepBoth;
}
QUORVEL_OBJC_METHOD(Object *, FFXMLImportOptions, library) { return static_cast<ImportOptions *>(self)->library.get(); }
QUORVEL_OBJC_METHOD(Object *, FFXMLImportOptions, target) { return static_cast<ImportOptions *>(self)->target.get(); }

// ---- FFXMLImporter ----

QUORVEL_OBJC_METHOD(Object *, FFXMLImporter, initWithXMLData_options_taskDelegate_error_, Object *data, Object *options,
                    Object *delegate, Object **error)
{
    // The casts check the real types, and a null argument fails them as well. import_ later uses
    // static_cast on the stored options, which is valid because an object of another type is
    // turned away here with code 3.
    auto *bytes = dynamic_cast<const objc::Data *>(data);
    if (!bytes || bytes->bytes().empty() || !dynamic_cast<ImportOptions *>(options)) {
        if (error)
            *error = objc::Error::make("FFXMLErrorDomain", 3, "The importer needs XML data and import options.");
        return nullptr;
    }
    auto *importer = static_cast<Importer *>(self);
    importer->xml = QByteArray::fromStdString(bytes->bytes());
    importer->options = options;
    importer->delegate = delegate;
    return self;
}

QUORVEL_OBJC_METHOD(Object *, FFXMLImporter, import_, Object **error)
{
    // Runs the whole import in one call: progress is announced, a library is settled on, the
    // document is merged, the report is copied into the importer's lists, and the number of
    // imported items is returned.
    auto *importer = static_cast<Importer *>(self);
    auto *options = static_cast<ImportOptions *>(importer->options.get());
    Object *delegate = importer->delegate.get();
    tell(delegate, "showProgressWindow", nullptr);
    tell(delegate, "setProgressTitle:", String::make("Importing XML"));
    // The delegate is asked for a library only if the options have none. Its answer is ignored:
    // what counts is whether the options hold a library afterwards, so the delegate is expected to
    // set it on the options object it is given.
    if (!options->library && objc::respondsToSelector(delegate, "chooseLibraryForImport:error:"))
        objc::send<bool>(delegate, "chooseLibraryForImport:error:", static_cast<Object *>(options), static_cast<Object **>(nullptr));
    // Read after the delegate's turn; reading it earlier would miss a library that was just
    // chosen.
    const ModelObject *library = asModel(options->library.get());
    const ModelObject *target = asModel(options->target.get());
    if (!library) {
        // The window was shown before the library was known, so this early return has to hide it
        // as the normal ending does.
        tell(delegate, "hideProgressWindow", nullptr);
        if (error)
            *error = objc::Error::make("FFXMLErrorDomain", 4, "No library to import into.");
        return nullptr;
    }
    // Passed to the merge, which reports its steps through it; each text reaches the delegate if
    // it implements setProgressMessage:.
    const auto progress = [&](const QString &message) { tell(delegate, "setProgressMessage:", String::make(utf8(message))); };
    // Only an event narrows the merge to one place. With no target, or a target of another kind,
    // null is passed.
    const xmlNodePtr targetEvent = target && isKind(target, "FFEvent") ? target->event() : nullptr;
    const FcpxmlImportOptions mergeOptions{.replacesProjectsWithSameUID = options->conflictResolution == ConflictResolution::replace};
    const FcpxmlImportReport report = FcpxmlImport::merge(library->library(), importer->xml, targetEvent, progress, mergeOptions);
    // Warnings are collected even when suppressWarnings is set; that option is merely answered by
    // the importer's own suppressWarnings message.
    for (const QString &warning : report.warnings)
        importer->warnings->append(String::make(utf8(warning)));
    for (const QString &failure : report.errors)
        importer->errors->append(String::make(utf8(failure)));
    library->handle()->dirty = report.succeeded();
    tell(delegate, "hideProgressWindow", nullptr);
    // A document with errors changes nothing; the result says how many items came in.
    if (!report.succeeded() && error)
        *error = objc::Error::make("FFXMLErrorDomain", 5, utf8(report.errors.first()));
    // A failed merge also returns a number, so null means that no library was found. Callers tell
    // other failures by the error pointer or by the errors list.
    return objc::Number::make(report.importedItems);
}

QUORVEL_OBJC_METHOD(bool, FFXMLImporter, suppressWarnings)
{
    // An importer that has no options yet answers false.
    auto *options = static_cast<ImportOptions *>(static_cast<Importer *>(self)->options.get());
    return options && options->suppressWarnings;
}
// Hands out the importer's own array and not a copy, so a later import_ shows up in an array
// fetched earlier.
QUORVEL_OBJC_METHOD(Object *, FFXMLImporter, warnings) { return static_cast<Importer *>(self)->warnings.get(); }
QUORVEL_OBJC_METHOD(Object *, FFXMLImporter, errors) { return static_cast<Importer *>(self)->errors.get(); }
