// Rendering and framework start-up of the stand-in Flexo: transcode project files, the sequence
// exporter (a placeholder movie by ffmpeg for the sequence's duration and format), the effect
// registry and Flexo's own initialisation.

#include "FlexoObjects.h"

#include "platform/finalcut/FinalCutError.h"
#include "platform/finalcut/KeyedArchive.h"
#include "platform/finalcut/PlaceholderMovie.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/objc/KeyedUnarchiver.h"

#include <QFile>

#include <atomic>
#include <cmath>
#include <iterator>

using namespace quorvel;
using namespace quorvel::flexo;
using objc::String;

namespace {

Object *noRenderAllocation(const ClassInfo *) { return nullptr; }

// Carries the settings from the factory method through the setters to start. The class cannot be
// allocated through the runtime, so its instances come from the factory and the methods can cast
// without a check.
struct SequenceExporter final : Object {
    using Object::Object;
    objc::Ref<Object> sequence;
    QString path;
    float scale = 1.0f;
    long long startFrame = 0;
    // An end before the start means that no range was chosen, and the whole sequence is rendered.
    long long endFrame = -1;
    bool done = false;
};

const char *registeredEffectIDs[] = {"FxPlug:7E2022A5-202B-4EEB-A311-AC2B585D01B0", "FFColorCorrectionEffect",
                                     "FFHeColorEffect"};
// Atomic because lookups and registration may run on different threads.
std::atomic<bool> effectsRegistered{false};

void setRenderError(Object **error, const std::string &text)
{
    if (error)
        *error = objc::Error::make("FFTranscodeErrorDomain", 1, text);
}

// Rounds to an even number of at least 2, since H.264 with yuv420p needs even sides. 180 stays
// 180, 333 becomes 334 (166.5 rounds to 167), and 0.4 is raised to 2.
int evenSize(double value) { return std::max(2, static_cast<int>(std::lround(value / 2)) * 2); }

} // namespace

QUORVEL_OBJC_CLASS(Flexo, "NSObject", noRenderAllocation, nullptr, 0);
// The effect classes declare their methods so that run-time listings show them.
namespace {
// Selectors and encodings have to agree with the methods defined below. In c24@0:8@16 the result
// is a BOOL and the arguments take 24 bytes: self at 0, the selector at 8 and an object at 16.
const objc::MethodInfo effectMethods[] = {
    {"ensureEffectsRegistered", "v16@0:8", true},    {"allRegisteredEffectIDs", "@16@0:8", true},
    {"effectIDIsRegistered:", "c24@0:8@16", true}, {"isFxPlugForEffectID:", "c24@0:8@16", true},
    {"classForEffectID:", "#24@0:8@16", true},
};
const objc::MethodInfo fxPlugEffectMethods[] = {{"registerEffects", "v16@0:8", true}};
} // namespace
// Filled in by hand because the class macro used elsewhere takes no method table. The variable
// keeps the _OBJC_CLASS_ prefix that the macro's classes are referred to by.
QUORVEL_OBJC_EXPORT const objc::ClassInfo _OBJC_CLASS_FFEffect = {
    "FFEffect", "NSObject", nullptr, 0, effectMethods, std::size(effectMethods), noRenderAllocation};
QUORVEL_OBJC_EXPORT const objc::ClassInfo _OBJC_CLASS_FFFxPlugEffect = {
    "FFFxPlugEffect", "FFEffect", nullptr, 0, fxPlugEffectMethods, std::size(fxPlugEffectMethods), noRenderAllocation};
QUORVEL_OBJC_CLASS(FFModelDocument, "NSObject", noRenderAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFTranscodeProjectFile, "NSObject", noRenderAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFSequenceSettingsExporter, "NSObject", noRenderAllocation, nullptr, 0);

QUORVEL_OBJC_CLASS_METHOD(void, Flexo, finishInitWithFeatureFlags_, Object *) {}
QUORVEL_OBJC_CLASS_METHOD(void, FFModelDocument, setShowProgress_, bool) {}

// ---- Effects ----

QUORVEL_OBJC_CLASS_METHOD(void, FFFxPlugEffect, registerEffects) { effectsRegistered = true; }
// Only raises a flag, so repeated calls change nothing.
QUORVEL_OBJC_CLASS_METHOD(void, FFEffect, ensureEffectsRegistered) { effectsRegistered = true; }

namespace {
// Every registry lookup first makes sure the effects are registered, through the runtime, so a
// tool that replaced that class method is the one that runs.
void ensureEffectsRegisteredBeforeLookup()
{
    objc::send<void>(objc::quorvel_objc_get_class("FFEffect"), "ensureEffectsRegistered");
}
} // namespace

QUORVEL_OBJC_CLASS_METHOD(Object *, FFEffect, allRegisteredEffectIDs)
{
    ensureEffectsRegisteredBeforeLookup();
    auto *ids = objc::Array::make();
    // The flag is tested even after the call above: if that class method has been replaced by one
    // that registers nothing, the flag can still be false, and the caller gets an empty array, not
    // null.
    if (effectsRegistered)
        for (const char *id : registeredEffectIDs)
            ids->append(String::make(id));
    return ids;
}
QUORVEL_OBJC_CLASS_METHOD(bool, FFEffect, effectIDIsRegistered_, Object *effectID)
{
    ensureEffectsRegisteredBeforeLookup();
    for (const char *id : registeredEffectIDs)
        if (effectsRegistered && objc::stringValue(effectID) == id)
            return true;
    return false;
}
QUORVEL_OBJC_CLASS_METHOD(bool, FFEffect, isFxPlugForEffectID_, Object *effectID)
{
    ensureEffectsRegisteredBeforeLookup();
    // Tests the prefix alone, at position 0. An ID such as FxPlug:Other is an FxPlug ID here
    // although effectIDIsRegistered: denies it.
    return objc::stringValue(effectID).rfind("FxPlug:", 0) == 0;
}
QUORVEL_OBJC_CLASS_METHOD(Object *, FFEffect, classForEffectID_, Object *effectID)
{
    ensureEffectsRegisteredBeforeLookup();
    // Goes by the same prefix, so a registered ID without it, such as FFHeColorEffect, has no
    // class and gives null.
    return objc::stringValue(effectID).rfind("FxPlug:", 0) == 0 ? objc::quorvel_objc_get_class("FFFxPlugEffect") : nullptr;
}

// ---- Transcode project files: a property list whose "anchored-sequence" is a keyed archive of
// the sequence, which names the library and project it belongs to ----

namespace {

// The type matters as well as the value: the reader accepts the version only as a qint64.
const qint64 transcodeProjectVersion = 1;

// The sequence of the project with this identity in the library's event; none when the library
// cannot be opened or no longer holds the project.
Object *sequenceInLibrary(const QString &libraryPath, const QString &eventName, const QString &projectUID)
{
    try {
        auto handle = std::make_shared<LibraryHandle>();
        // Opens the library anew from its path, so the sequence reflects what was last saved, not
        // changes held in another handle. It does not equal the sequence that was written either,
        // as its nodes belong to another document.
        handle->library = std::make_shared<FinalCutLibrary>(FinalCutLibrary::open(libraryPath));
        xmlNodePtr event = handle->library->findEvent(eventName);
        // A missing event gives an empty list, and the search falls through to null. The event is
        // matched by name and the project by uid, so a renamed project is still found but a
        // renamed event is not.
        for (xmlNodePtr project : event ? handle->library->projects(event) : std::vector<xmlNodePtr>{})
            if (Xml::attribute(project, "uid").value_or(QString()) == projectUID)
                return makeSequence(handle, event, project);
    } catch (const FinalCutError &) {
    }
    return nullptr;
}

} // namespace

// The placeholder it is called on is not filled in: the result is another object, or null when the
// project cannot be found.
QUORVEL_OBJC_METHOD(Object *, FFSequence, initWithCoder_, Object *coder)
{
    const auto text = [&](const char *key) { return qtext(objc::send<Object *>(coder, "decodeObjectForKey:", String::make(key))); };
    return sequenceInLibrary(text("libraryPath"), text("eventName"), text("projectUID"));
}

QUORVEL_OBJC_CLASS_METHOD(void, FFTranscodeProjectFile, Initialize) {}

QUORVEL_OBJC_CLASS_METHOD(bool, FFTranscodeProjectFile, WriteSequence_toPath_useTimelinePlaybackInShare_error_,
                          Object *sequence, Object *path, bool, Object **error)
{
    const ModelObject *model = asModel(sequence);
    // Both tests are needed: the first gives access to the nodes, the second turns away model
    // objects of other classes, such as events.
    if (!model || !isKind(sequence, "FFSequence")) {
        setRenderError(error, "Not a sequence.");
        return false;
    }
    KeyedArchive::Dictionary fields{
        {QStringLiteral("libraryPath"), model->library().path()},
        {QStringLiteral("eventName"), elementName(model->event())},
        {QStringLiteral("projectName"), elementName(model->element())},
        {QStringLiteral("projectUID"), Xml::attribute(model->element(), "uid").value_or(QString())}};
    // The archive holds only names and identity, no timeline content, so the file is of use only
    // while the library stays at its path.
    KeyedArchive::Dictionary file{
        {QStringLiteral("anchored-sequence"), KeyedArchive::archiveObject(QStringLiteral("FFSequence"), fields)},
        {QStringLiteral("version"), transcodeProjectVersion}};
    try {
        AtomicFile::write(qtext(path), KeyedArchive::propertyListDictionary(file));
        return true;
    } catch (const std::exception &failure) {
        setRenderError(error, failure.what());
        return false;
    }
}

// Checks run from the outside in: item, file, archive, version, then the library itself. Each
// failure sets its own message and returns null.
QUORVEL_OBJC_CLASS_METHOD(Object *, FFTranscodeProjectFile, ReadSequenceFromFile_forItem_error_, Object *path, Object *item,
                          Object **error)
{
    // The sequence is the file's item "1", in files of this version only.
    if (objc::stringValue(item) != "1") {
        setRenderError(error, "No such item in the transcode project.");
        return nullptr;
    }
    std::optional<KeyedArchive::Dictionary> plist;
    // A read failure is not reported at once. It leaves plist empty, so the lookup below finds
    // nothing and the caller is told that the file is not a transcode project.
    try {
        plist = KeyedArchive::readPropertyListDictionary(BoundedFile::read(qtext(path), 64 * BoundedFile::mebibyte));
    } catch (const FileSystemError &) {
    }
    // Gives null both when there is no property list and when the key is absent. The pointer leads
    // into plist and is valid only as long as plist is.
    const auto value = [&](const char *key) -> const KeyedArchive::Value * {
        const auto it = plist ? plist->find(QString::fromLatin1(key)) : KeyedArchive::Dictionary::const_iterator{};
        return plist && it != plist->end() ? &it->second : nullptr;
    };
    const auto *archive = value("anchored-sequence") ? std::get_if<QByteArray>(value("anchored-sequence")) : nullptr;
    if (!archive) {
        setRenderError(error, "The file is not a transcode project.");
        return nullptr;
    }
    const auto *version = value("version") ? std::get_if<qint64>(value("version")) : nullptr;
    if (!version || *version != transcodeProjectVersion) {
        setRenderError(error, "The transcode project was written by another version.");
        return nullptr;
    }
    try {
        // Unarchiving leads to initWithCoder: above, which gives null when the library or project
        // cannot be found; the class test turns that into an error.
        Object *sequence = objc::unarchiveObject(archive->toStdString());
        if (isKind(sequence, "FFSequence"))
            return sequence;
        setRenderError(error, "The library or project of the transcode project is gone.");
    } catch (const objc::ObjcException &exception) {
        setRenderError(error, exception.reason);
    }
    return nullptr;
}

// ---- The sequence exporter ----

QUORVEL_OBJC_CLASS_METHOD(Object *, FFSequenceSettingsExporter, exporterForSequence_toFile_flags_application_,
                          Object *sequence, Object *path, unsigned long long, Object *)
{
    // There is no error argument here, so a wrong sequence or an empty path shows only as a null
    // exporter. start depends on this test when it uses the sequence as a model object.
    if (!isKind(sequence, "FFSequence") || objc::stringValue(path).empty())
        return nullptr;
    auto *exporter = objc::autoreleased(new SequenceExporter(&_OBJC_CLASS_FFSequenceSettingsExporter));
    exporter->sequence = sequence;
    exporter->path = qtext(path);
    return exporter;
}
QUORVEL_OBJC_METHOD(void, FFSequenceSettingsExporter, setScaleFactor_, float scale)
{
    static_cast<SequenceExporter *>(self)->scale = scale;
}
QUORVEL_OBJC_METHOD(void, FFSequenceSettingsExporter, setExportRangeWithStartFrame_endFrame_, long long start, long long end)
{
    static_cast<SequenceExporter *>(self)->startFrame = start;
    static_cast<SequenceExporter *>(self)->endFrame = end;
}
QUORVEL_OBJC_METHOD(void, FFSequenceSettingsExporter, start)
{
    auto *exporter = static_cast<SequenceExporter *>(self);
    const SequenceFormat format = sequenceFormat(*asModel(exporter->sequence.get()));
    double seconds = format.durationSeconds;
    // Both ends belong to the range, hence the + 1: frames 0 to 49 at 25 frames per second are 50
    // frames, or 2 seconds.
    if (exporter->endFrame >= exporter->startFrame)
        seconds = double(exporter->endFrame - exporter->startFrame + 1) / format.framesPerSecond;
    try {
        // An empty sequence still gets one frame, 0.04 seconds at 25 per second. A 640 by 360
        // sequence at scale 0.5 renders at 320 by 180. The rate is passed as a whole number, so
        // 29.97 becomes 30.
        PlaceholderMovie::render(exporter->path, {.seconds = std::max(seconds, 1.0 / format.framesPerSecond),
                                                  .width = evenSize(format.width * exporter->scale),
                                                  .height = evenSize(format.height * exporter->scale),
                                                  .framesPerSecond = static_cast<int>(std::lround(format.framesPerSecond))});
    } catch (const FinalCutError &) {
        // No movie: the caller finds no file at the path.
    }
    // Set after a failed render too, so done means finished, not successful. Rendering blocks, so
    // the flag is already true when start returns.
    exporter->done = true;
}
QUORVEL_OBJC_METHOD(bool, FFSequenceSettingsExporter, done) { return static_cast<SequenceExporter *>(self)->done; }
// There are no values in between, because start does all the work in one call; for the same reason
// cancel has nothing to stop.
QUORVEL_OBJC_METHOD(double, FFSequenceSettingsExporter, progress) { return static_cast<SequenceExporter *>(self)->done ? 1.0 : 0.0; }
QUORVEL_OBJC_METHOD(void, FFSequenceSettingsExporter, cancel) {}

QUORVEL_OBJC_IMAGE(Flexo)
