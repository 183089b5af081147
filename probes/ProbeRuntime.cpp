/*
 * Brings up Final Cut Pro's frameworks inside this process and gives the probes their shared
 * tools: printing, message sends, collection walks, library opening and cleanup. BringUpFinalCut
 * loads the frameworks before anything looks up a class in them, then registers transformers,
 * finishes Flexo's setup and, unless told to skip it, scans the bundled plug-ins. Classes and
 * methods are found by name at run time, so most sends are guarded by Responds and report or skip
 * what is absent. The shared state is the folder of the transient copy, which
 * ExitAfterValidatedStatus removes before ending the process, and a counter for the effects shim.
 */
#include "probes/ProbeRuntime.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileOps.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/Paths.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

using namespace quorvel::objc;

namespace {

const char *DefaultFCPAppPath = "/Applications/Final Cut Pro Creator Studio.app";
const char *StandardFCPAppPath = "/Applications/Final Cut Pro.app";
// LoadFCPFrameworks goes through this list in order and stops the process at the first that fails
// to load, so the order here is the load order. "Interchange" is also matched by name there.
const char *FrameworkNames[] = {"ProCore", "MDPKit", "Interchange", "ProAppsFxSupport", "ProGraphics", "ProMedia",
                                "Ozone", "Helium", "HeliumSenso", "FxPlug", "MIO", "AudioEffects", "PluginManager",
                                "ProMediaLibrary", "ProShapes", "TextFramework", "TimelineKit", "Flexo"};
const char *EffectClassNames[] = {"FFFxPlugEffect", "FFHeColorEffect", "FFHeConformEffect", "FFIntrinsicColorConformEffect",
                                  "FFRollingShutterEffect", "FFStabilizationEffect"};
// Appended straight to the application path, hence the leading slash.
const char *FilterBundlePath = "/Contents/PlugIns/InternalFiltersXPC.pluginkit/Contents/PlugIns/Filters.bundle";

// Atomic, so that calls from several threads each get a number of their own.
std::atomic<unsigned long> EnsureEffectsRegisteredCalls{0};

// Follows links, so a link to a folder counts as one.
bool isFolder(const char *path)
{
    struct stat info{};
    return ::stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

// Formats like vsnprintf, with "%@" taking an object.
std::string formatWithObjects(const char *format, va_list arguments)
{
    std::string out;
    for (const char *p = format; *p;) {
        if (*p != '%') {
            out += *p++;
            continue;
        }
        const char *start = p++;
        if (*p == '%') {
            out += '%';
            ++p;
            continue;
        }
        // The check for the end of the text is needed because strchr also finds the terminating
        // zero; without it the scan would run past the format.
        while (*p && std::strchr("-+ #0123456789.", *p))
            ++p;
        std::string lengthModifier;
        while (*p && std::strchr("hlqLjzt", *p))
            lengthModifier += *p++;
        const char conversion = *p ? *p++ : '\0';
        // Holds the whole directive as written, so "%5.2f" is passed on to snprintf with its width
        // and precision.
        const std::string spec(start, p);
        char buffer[512];
        switch (conversion) {
        case '@':
            // Objects and strings are appended directly: the 512-byte buffer does not limit them,
            // and any width or precision given is ignored.
            out += describe(va_arg(arguments, Object *));
            break;
        case 's': {
            const char *text = va_arg(arguments, const char *);
            // A null string prints as "(null)" instead of being read.
            out += text ? text : "(null)";
            break;
        }
        case 'f': case 'e': case 'g':
            std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(arguments, double));
            out += buffer;
            break;
        // The length modifier decides how wide an argument is taken: "%lu" takes a long and "%d"
        // an int. Taking the wrong size would also upset every argument after it.
        default:
            if (lengthModifier == "ll" || lengthModifier == "q")
                std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(arguments, long long));
            else if (lengthModifier == "l")
                std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(arguments, long));
            else
                std::snprintf(buffer, sizeof buffer, spec.c_str(), va_arg(arguments, int));
            out += buffer;
        }
    }
    return out;
}

// Stands in for the real method, so it takes the receiver and selector that every Objective-C
// method gets. Only the first three calls are printed, while the counter goes on.
void NoopEnsureEffectsRegistered(Object *, const char *)
{
    const unsigned long count = ++EnsureEffectsRegisteredCalls;
    if (count <= 3)
        Print("shimmed FFEffect.ensureEffectsRegistered call #%lu", count);
}

} // namespace

void Print(const char *format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    // The line is built in full before it is written, and flushed at once, so it is out even if
    // the next call into a framework never returns.
    const std::string line = formatWithObjects(format, arguments);
    va_end(arguments);
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

// An empty file gives an empty string and a failure gives nullopt, so callers can tell them apart.
// Both out parameters may be null.
std::optional<std::string> ReadWholeFile(const std::string &path, std::string *error, bool *tooLarge)
{
    // Cleared first, so an earlier call's value cannot pass for this one's.
    if (tooLarge)
        *tooLarge = false;
    try {
        // Whole while the machine can hold it: past its memory the read would only exhaust it.
        return quorvel::BoundedFile::read(QString::fromStdString(path), quorvel::MachineMemory::physicalBytes()).toStdString();
    } catch (const quorvel::FileSystemError &failure) {
        if (error)
            *error = failure.description().toStdString();
        if (tooLarge)
            *tooLarge = failure.kind() == quorvel::FileSystemError::Kind::tooLarge;
        return std::nullopt;
    }
}

Object *Text(const std::string &text) { return String::make(text); }
Object *YesNo(bool value) { return String::make(value ? "YES" : "NO"); }
Object *ClassName(const Object *object) { return String::make(className(object)); }

// A non-empty FCP_APP_PATH wins without a check that it exists. Otherwise the first installed
// application is taken. When neither is there the default path is still returned, so the later
// load error names a concrete place.
std::string FCPAppPath()
{
    if (const char *configured = std::getenv("FCP_APP_PATH"); configured && *configured)
        return configured;
    for (const char *candidate : {DefaultFCPAppPath, StandardFCPAppPath})
        if (isFolder(candidate))
            return candidate;
    return DefaultFCPAppPath;
}

// "ProCore" is loaded from "Contents/Frameworks/ProCore.framework/ProCore" in the application.
// RTLD_NOW resolves the symbols here, so a missing one shows as a load failure and not in the
// middle of a probe. The handle is not kept: the library stays loaded until the process ends.
void LoadFramework(const char *name)
{
    const std::string path = FCPAppPath() + "/Contents/Frameworks/" + name + ".framework/" + name;
    if (!dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        const char *error = dlerror();
        Print("dlopen %@ failed: %@", Text(name), Text(error ? error : ""));
        std::exit(10);
    }
}

void LoadFCPFrameworks(bool withInterchange)
{
    for (const char *name : FrameworkNames)
        if (withInterchange || std::strcmp(name, "Interchange") != 0)
            LoadFramework(name);
}

void RegisterValueTransformers()
{
    Object *transformer = ClassNamed("NSValueTransformer");
    if (Responds(transformer, "registerCustomValueTransformers"))
        MsgVoid(transformer, "registerCustomValueTransformers");
}

// Needs the frameworks loaded, since the class is looked up by name. An absent method is printed
// and does not stop the bring-up.
void FinishFlexoInit()
{
    Object *flexo = ClassNamed("Flexo");
    if (!Responds(flexo, "finishInitWithFeatureFlags:")) {
        Print("Flexo.finishInitWithFeatureFlags: unavailable");
        return;
    }
    Print("calling Flexo.finishInitWithFeatureFlags:");
    auto *flags = Dictionary::make();
    flags->set("supportsThirdPartyAudioUnits", Number::makeBool(true));
    MsgVoid1(flexo, "finishInitWithFeatureFlags:", flags);
    Print("finished Flexo.finishInitWithFeatureFlags:");
}

// True means that both scans were sent, not that they found anything; the count printed at the end
// does not affect the result. An absent manager, bundle or scan method gives false after its line.
bool ScanBundledFxPlugHostBundles()
{
    Object *managerClass = ClassNamed("PROPlugInManager");
    Object *manager = Responds(managerClass, "sharedPlugInManager") ? MsgId(managerClass, "sharedPlugInManager") : nullptr;
    if (!manager) {
        Print("FxPlug scanner: PROPlugInManager.sharedPlugInManager unavailable");
        return false;
    }
    // Optional: a manager without this setting is scanned all the same.
    if (Responds(manager, "setRequiresProtocolsToBePresentWhenLoading:")) {
        MsgVoidBool(manager, "setRequiresProtocolsToBePresentWhenLoading:", false);
        Print("FxPlug scanner: setRequiresProtocolsToBePresentWhenLoading:NO");
    }
    const std::string bundlePath = FCPAppPath() + FilterBundlePath;
    Object *bundle = MsgId1(ClassNamed("NSBundle"), "bundleWithPath:", Text(bundlePath));
    if (!bundle) {
        Print("FxPlug scanner: bundled Filters.bundle not found %@", Text(bundlePath));
        return false;
    }
    // The bundle must be loaded before it is scanned. One that is loaded already is left as it is.
    if (!MsgBool(bundle, "isLoaded")) {
        Object *error = nullptr;
        const bool ok = send<bool>(bundle, "loadAndReturnError:", &error);
        Print("FxPlug scanner: loaded Filters.bundle ok=%@ error=%@", YesNo(ok), error);
        if (!ok)
            return false;
    }
    if (!Responds(manager, "scanForPlugInsInBundle:deferralNotification:")) {
        Print("FxPlug scanner: scanForPlugInsInBundle:deferralNotification: unavailable");
        return false;
    }
    Print("FxPlug scanner: scanning bundled Filters.bundle");
    send<void>(manager, "scanForPlugInsInBundle:deferralNotification:", bundle, static_cast<Object *>(nullptr));
    if (!Responds(manager, "scanForPlugInsInDirectory:actuallyLoad:deferralNotification:")) {
        Print("FxPlug scanner: scanForPlugInsInDirectory:actuallyLoad:deferralNotification: unavailable");
        return false;
    }
    const std::string plugIns = FCPAppPath() + "/Contents/PlugIns";
    Print("FxPlug scanner: scanning directory %@ actuallyLoad:YES", Text(plugIns));
    send<void>(manager, "scanForPlugInsInDirectory:actuallyLoad:deferralNotification:", Text(plugIns), true,
               static_cast<Object *>(nullptr));
    if (Responds(manager, "plugIns")) {
        Object *plugInList = MsgId(manager, "plugIns");
        if (Responds(plugInList, "count"))
            Print("FxPlug scanner: manager.plugIns.count=%lu", MsgUnsignedInteger(plugInList, "count"));
    }
    return true;
}

// Calls registerEffects on each listed class that has it, then replaces FFEffect's
// ensureEffectsRegistered with the no-op. The order matters: after the swap that method registers
// nothing, so whatever it is needed for has to be done before. BringUpFinalCut does not call this;
// a probe that wants it must.
void InstallEffectRegistryShim()
{
    for (const char *name : EffectClassNames) {
        Object *cls = ClassNamed(name);
        if (Responds(cls, "registerEffects")) {
            Print("calling %@.registerEffects", Text(name));
            MsgVoid(cls, "registerEffects");
        }
    }
    auto *effect = quorvel_objc_get_class("FFEffect");
    if (effect && quorvel_objc_replace_method(effect, "ensureEffectsRegistered", true,
                                              reinterpret_cast<Imp>(&NoopEnsureEffectsRegistered)))
        Print("installed FFEffect.ensureEffectsRegistered no-op shim");
    else
        Print("could not find FFEffect ensureEffectsRegistered");
}

// Gives 0 on success and 11 when the scan fails; a framework that cannot be loaded never returns
// here, as LoadFramework exits with 10. A non-null skipScanLine is printed and takes the place of
// the scan.
int BringUpFinalCut(const char *skipScanLine)
{
    LoadFCPFrameworks();
    RegisterValueTransformers();
    FinishFlexoInit();
    if (skipScanLine) {
        // Printed through "%s", so a percent sign in the caller's text is not read as a directive.
        Print("%s", skipScanLine);
        return 0;
    }
    if (!ScanBundledFxPlugHostBundles()) {
        Print("required bundled FxPlug scan failed");
        return 11;
    }
    return 0;
}

// Empty means there is nothing to remove. It holds one folder, so a later staging that asks for
// removal at exit replaces the earlier entry.
std::string gFCPProbeTransientCopyRoot;

void FCPProbeCleanupTransientCopy()
{
    if (gFCPProbeTransientCopyRoot.empty())
        return;
    // Copied and cleared before the removal, so a second call does nothing, even when the first
    // removal failed.
    const std::string folder = gFCPProbeTransientCopyRoot;
    gFCPProbeTransientCopyRoot.clear();
    try {
        quorvel::FileOps::removeItem(QString::fromStdString(folder), true);
    } catch (const quorvel::FileSystemError &error) {
        Print("WARNING: failed to remove transient library copy %@ error=%@", Text(folder), Text(error.description().toStdString()));
    }
}

// _Exit runs no exit handlers or static destructors and need not flush streams, so the cleanup and
// both flushes must come before it.
void ExitAfterValidatedStatus(int status)
{
    FCPProbeCleanupTransientCopy();
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

Object *ClassNamed(const char *name) { return quorvel_objc_get_class(name); }
bool Responds(const Object *receiver, const char *selector) { return respondsToSelector(receiver, selector); }
// These senders differ only in the return and argument types they fix. The selector is plain text,
// so the compiler cannot check it: the caller must pick the sender whose types fit the method, and
// use Responds first where the method may be absent.
void MsgVoid(Object *receiver, const char *selector) { send<void>(receiver, selector); }
void MsgVoid1(Object *receiver, const char *selector, Object *argument) { send<void>(receiver, selector, argument); }
void MsgVoidBool(Object *receiver, const char *selector, bool argument) { send<void>(receiver, selector, argument); }
Object *MsgId(Object *receiver, const char *selector) { return send<Object *>(receiver, selector); }
Object *MsgId1(Object *receiver, const char *selector, Object *argument) { return send<Object *>(receiver, selector, argument); }
unsigned long MsgUnsignedInteger(Object *receiver, const char *selector) { return send<unsigned long>(receiver, selector); }
long MsgInteger(Object *receiver, const char *selector) { return send<long>(receiver, selector); }
bool MsgBool(Object *receiver, const char *selector) { return send<bool>(receiver, selector); }
bool MsgBool1(Object *receiver, const char *selector, Object *argument) { return send<bool>(receiver, selector, argument); }
double MsgDouble(Object *receiver, const char *selector) { return send<double>(receiver, selector); }
Object *MsgFFXMLNewData(Object *receiver, const char *selector, Object *a, Object *b, Object *c, Object **error)
{
    return send<Object *>(receiver, selector, a, b, c, error);
}

// Returns what the initializer answers and not the allocated object, since an Objective-C
// initializer may give back a different one or null.
Object *AllocInit(const char *className, const char *initializer)
{
    Object *instance = quorvel_objc_alloc(quorvel_objc_get_class(className));
    return Responds(instance, initializer) ? MsgId(instance, initializer) : nullptr;
}

namespace {

// Calls visit with each object variable of that exact name, from the object's class up to (not
// including) NSObject, in declaration order, until visit answers true.
template <typename Visit>
void forEachObjectIvar(const Object *object, const char *name, Visit visit)
{
    for (ClassObject *cls = quorvel_objc_class_of(object); cls; cls = quorvel_objc_superclass(cls)) {
        const ClassInfo *info = cls->info();
        // Ends the walk before NSObject's own variables are looked at.
        if (std::strcmp(info->name, "NSObject") == 0)
            return;
        for (std::size_t i = 0; i < info->ivarCount; ++i) {
            const IvarInfo &ivar = info->ivars[i];
            // An encoding that starts with "@" marks an object, so a number or struct of the same
            // name is passed over. visit comes last and sees only variables that passed the other
            // tests; its true ends the whole walk, not just this class.
            if (std::strcmp(ivar.name, name) == 0 && ivar.typeEncoding[0] == '@' && ivar.get && visit(ivar))
                return;
        }
    }
}

} // namespace

Object *ObjectIvarNamed(Object *object, const char *name)
{
    // A variable of the name that holds no object is passed over.
    Object *found = nullptr;
    // The lambda stores the value and answers whether it is an object, so a null in a subclass
    // lets the search go on to a superclass variable of the same name.
    if (object)
        forEachObjectIvar(object, name, [&](const IvarInfo &ivar) { return (found = ivar.get(object)) != nullptr; });
    return found;
}

// Stores into the nearest variable of the name, counting from the object's own class. The walk
// stops there even when it has no setter, and the result is then false. A null value may be
// stored.
bool SetObjectIvar(Object *object, const char *name, Object *value)
{
    bool stored = false;
    if (object)
        forEachObjectIvar(object, name, [&](const IvarInfo &ivar) {
            if (ivar.set)
                ivar.set(object, value), stored = true;
            return true;
        });
    return stored;
}

// Unlike BrowserObjectName this does not try "name": without a string displayName it goes straight
// to the description.
Object *DisplayName(Object *object)
{
    if (Responds(object, "displayName"))
        if (Object *name = MsgId(object, "displayName"); asString(name))
            return name;
    return Text(describe(object));
}

std::string DisplayNameText(Object *object)
{
    return describe(DisplayName(object));
}

// Prints the document and error in either case and gives null when the document cannot be opened.
// `library` is written only when a document was opened, so the caller should set it to null
// beforehand.
Object *OpenLibraryDocument(const std::string &path, Object **library)
{
    Object *document = quorvel_objc_alloc(quorvel_objc_get_class("FFLibraryDocument"));
    Object *error = nullptr;
    // The initializer's answer replaces the allocated object, because it may be null or another
    // object.
    if (Responds(document, "initWithURL:error:"))
        document = send<Object *>(document, "initWithURL:error:", static_cast<Object *>(URL::fileURL(path, true)), &error);
    else
        document = nullptr;
    Print("document=%@ error=%@", document, error);
    if (document && library)
        *library = Responds(document, "library") ? MsgId(document, "library") : nullptr;
    return document;
}

// Gives null when the path cannot be read. The permissions are printed in decimal, so mode 0644
// shows as 420, and the date is in whole seconds since 1970.
Object *FileAttributes(const std::string &path)
{
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0)
        return nullptr;
    return Text("{NSFileSize = " + std::to_string(info.st_size) + "; NSFilePosixPermissions = " + std::to_string(info.st_mode & 07777)
                + "; NSFileModificationDate = " + std::to_string(info.st_mtime) + "}");
}

bool EnsureParentDirectory(const std::string &path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    // A bare name such as "out.xml" has no parent part and needs nothing made.
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return true;
    std::filesystem::create_directories(folder, error);
    // Looks again after the creation, so success is reported only when a folder really stands at
    // the path.
    if (error || !std::filesystem::is_directory(folder)) {
        Print("mkdir parent failed path=%@ error=%@", Text(folder.string()), Text(error ? error.message() : "not a folder"));
        return false;
    }
    return true;
}

// Anything that does not answer count, such as a single object, counts as 0.
unsigned long ObjectCollectionCount(Object *object)
{
    return Responds(object, "count") ? MsgUnsignedInteger(object, "count") : 0;
}

// Arrays answer firstObject and sets anyObject. Which member a set gives is not fixed, so this is
// only a definite choice when the collection holds one.
Object *FirstObject(Object *collection)
{
    if (Responds(collection, "firstObject"))
        return MsgId(collection, "firstObject");
    if (Responds(collection, "anyObject"))
        return MsgId(collection, "anyObject");
    return nullptr;
}

// Ignores null and anything equal to an item already held, so the first one stays and the order of
// arrival is kept. Each call compares against the whole array.
void AddUniqueObject(Array *array, Object *object)
{
    if (!object)
        return;
    for (const auto &existing : array->items())
        if (isEqual(existing.get(), object))
            return;
    array->append(object);
}

// Gives plain pointers that own nothing, so the collection has to outlive their use. An object
// that is no array and lacks count or objectAtIndex: gives an empty list, which lets callers loop
// without a check.
std::vector<Object *> Members(Object *collection)
{
    std::vector<Object *> members;
    if (const Array *array = asArray(collection)) {
        for (const auto &item : array->items())
            members.push_back(item.get());
    } else if (Responds(collection, "count") && Responds(collection, "objectAtIndex:")) {
        const unsigned long count = MsgUnsignedInteger(collection, "count");
        for (unsigned long i = 0; i < count; ++i)
            members.push_back(send<Object *>(collection, "objectAtIndex:", i));
    }
    return members;
}

void AddObjectsFromCollection(Array *array, Object *collection)
{
    if (!collection || asString(collection))
        return;
    // A dictionary adds its values and not its keys. It is handled before Members, which reads by
    // index.
    if (const Dictionary *dictionary = asDictionary(collection)) {
        for (const auto &entry : dictionary->entries())
            AddUniqueObject(array, entry.second.get());
        return;
    }
    for (Object *member : Members(collection))
        AddUniqueObject(array, member);
}

void AddObjectsFromSelector(Object *receiver, const char *selector, Array *array)
{
    if (!Responds(receiver, selector))
        return;
    // Taken before the add, so "added" shows how many were new: five returned with two already
    // held print count=5 added=3.
    const std::size_t before = array->count();
    Object *result = MsgId(receiver, selector);
    AddObjectsFromCollection(array, result);
    Print("%@.%@ returned class=%@ count=%lu added=%lu", ClassName(receiver), Text(selector), ClassName(result),
          ObjectCollectionCount(result), static_cast<unsigned long>(array->count() - before));
}

bool ProcessIsAlive(long pid)
{
    // Signal 0 only tests whether the process exists. EPERM means it does but belongs to another
    // user. The check for a positive id comes first, because kill treats 0 and negative numbers as
    // process groups.
    return pid > 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM);
}

// Gives "" on failure, which callers must test before building a path on it: "" + "/name" would
// point at the root of the file system.
std::string ProbeTemporaryDirectory(std::string *failure)
{
    try {
        return quorvel::Paths::privateTemporaryRoot().toStdString();
    } catch (const quorvel::FileSystemError &error) {
        // The system's reason ("Not a directory"), or what the check refused ("open to group or others").
        if (failure)
            *failure = error.errorNumber() ? std::strerror(error.errorNumber()) : error.detail().toStdString();
        return {};
    }
}
