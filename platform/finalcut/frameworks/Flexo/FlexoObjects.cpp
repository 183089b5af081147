/*
 * Presents the XML of an open library as Objective-C style objects. The factories wrap a shared
 * library handle, an event node and an element node in a ModelObject, and the methods read the XML
 * when they are called, so names and durations are not cached. Callers walk from the library to
 * its events, then to browser clips or project records, and from a record through project and
 * project data to the sequence. Those last four steps wrap the same project node under different
 * classes.
 */
#include "FlexoObjects.h"

#include <cstdio>

using namespace quorvel;
using namespace quorvel::flexo;
using objc::Array;
using objc::Number;
using objc::String;

namespace {

// Only _sequence has a function that yields a value: it builds a new sequence object from the
// project node at each read. _projectName is listed with its type alone.
objc::IvarInfo projectDataIvars[] = {
    {"_projectName", "@\"NSString\"", nullptr, nullptr},
    {"_sequence", "@\"FFSequence\"", [](Object *self) -> Object * {
         auto *model = static_cast<ModelObject *>(self);
         return makeSequence(model->handle(), model->event(), model->element());
     }, nullptr},
};

// Classes with this allocator cannot be instantiated through the runtime; their objects come from
// the ModelObject constructor, which needs a handle and nodes.
Object *noAllocation(const ClassInfo *) { return nullptr; }
// An uninitialised instance, whose initializer gives the object it stands for (a sequence that
// initWithCoder: finds in its library).
Object *placeholderAllocation(const ClassInfo *cls) { return new Object(cls); }

} // namespace

QUORVEL_OBJC_CLASS(FFLibrary, "NSObject", noAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFEvent, "NSObject", noAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFMediaEventProject, "NSObject", noAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFProjectRecord, "NSObject", noAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFProject, "NSObject", noAllocation, nullptr, 0);
// The 2 is the length of projectDataIvars and has to change with that table.
QUORVEL_OBJC_CLASS(FFProjectData, "NSObject", noAllocation, projectDataIvars, 2);
QUORVEL_OBJC_CLASS(FFSequence, "NSObject", placeholderAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFAnchoredSequence, "NSObject", noAllocation, nullptr, 0);
QUORVEL_OBJC_CLASS(FFAnchoredCollection, "NSObject", noAllocation, nullptr, 0);

namespace quorvel::flexo {

std::string utf8(const QString &text) { return text.toStdString(); }
QString qtext(const Object *object) { return QString::fromStdString(objc::stringValue(object)); }

// The nodes are plain pointers into the library's document. The handle keeps the library alive,
// but a node must not be freed while an object still views it. The event is null for the library
// object, which lies in no event.
ModelObject::ModelObject(const ClassInfo *cls, std::shared_ptr<LibraryHandle> handle, xmlNodePtr event, xmlNodePtr element)
    : Object(cls), m_handle(std::move(handle)), m_event(event), m_element(element)
{
}

std::string ModelObject::displayName() const
{
    // The library's name comes from the library itself; other elements are named by elementName().
    if (m_element == library().libraryElement())
        return utf8(library().name());
    return utf8(elementName(m_element));
}

// The class counts as well as the element: an event and its media event view one node but are not
// equal, nor are a project record and its sequence.
bool ModelObject::isEqualTo(const Object *other) const
{
    auto *model = dynamic_cast<const ModelObject *>(other);
    return model && model->classInfo() == classInfo() && model->m_element == m_element;
}

// Equal objects share an element and so get the same hash, as hashed collections require. Views of
// one node under different classes collide, which isEqualTo() then settles.
std::size_t ModelObject::hashValue() const { return std::hash<const void *>{}(m_element); }

// The address printed is that of the XML node, not of this object, so two views of one event print
// alike, in the form <FFEvent 0x... 'Day 1'>.
std::string ModelObject::defaultDescription() const
{
    char address[32];
    std::snprintf(address, sizeof address, "%p", static_cast<const void *>(m_element));
    return "<" + std::string(classInfo()->name) + " " + address + " '" + displayName() + "'>";
}

const ModelObject *asModel(const Object *object) { return dynamic_cast<const ModelObject *>(object); }

// One C++ type serves many runtime classes, so asModel() cannot tell an event from a sequence.
// Code that needs a certain class has to ask by name here.
bool isKind(const Object *object, const char *className) { return objc::quorvel_objc_is_kind_of(object, className); }

Object *makeLibrary(const std::shared_ptr<LibraryHandle> &handle)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFLibrary, handle, nullptr, handle->library->libraryElement()));
}
// The event node is passed twice, as place and as element, so event() works on an event just as it
// does on the things inside it.
Object *makeEvent(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFEvent, handle, event, event));
}
Object *makeMediaEvent(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFMediaEventProject, handle, event, event));
}
Object *makeProjectRecord(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr project)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFProjectRecord, handle, event, project));
}
// Takes the project node, not the sequence element below it; sequenceFormat() relies on this when
// it looks for a child named sequence.
Object *makeSequence(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr project)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFSequence, handle, event, project));
}
Object *makeProjectEventClip(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr project)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFAnchoredSequence, handle, event, project));
}
Object *makeBrowserClip(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr clip)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFAnchoredCollection, handle, event, clip));
}

// Starts from the defaults of 1920 by 1080 at 25 frames per second and replaces what the XML
// gives. A sequence whose format resource is not found keeps that size and rate but still gets its
// own duration.
SequenceFormat sequenceFormat(const ModelObject &sequence)
{
    SequenceFormat format;
    for (xmlNodePtr node : Xml::childElements(sequence.element(), "sequence")) {
        format.durationSeconds = fcpxmlSeconds(Xml::attribute(node, "duration").value_or(QString()));
        if (xmlNodePtr resource = sequence.library().resource(Xml::attribute(node, "format").value_or(QString()))) {
            format.width = Xml::attribute(resource, "width").value_or(QStringLiteral("1920")).toInt();
            format.height = Xml::attribute(resource, "height").value_or(QStringLiteral("1080")).toInt();
            // The rate is the inverse of the frame's length: 1/25s is 0.04 seconds and gives 25.
            // The test for a positive value keeps a zero length from being divided by.
            const double frame = fcpxmlSeconds(Xml::attribute(resource, "frameDuration").value_or(QString()));
            if (frame > 0)
                format.framesPerSecond = 1.0 / frame;
        }
    }
    return format;
}

} // namespace quorvel::flexo

namespace {

Object *displayNameOf(Object *self) { return String::make(static_cast<ModelObject *>(self)->displayName()); }
// The cast is unchecked. It holds for objects made by the factories, but not for a bare FFSequence
// placeholder, which must go through initWithCoder: before another method is called on it.
ModelObject *model(Object *self) { return static_cast<ModelObject *>(self); }

} // namespace

// FFLibrary
QUORVEL_OBJC_METHOD(Object *, FFLibrary, displayName) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFLibrary, name) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFLibrary, events)
{
    auto *events = Array::make();
    for (xmlNodePtr event : model(self)->library().events())
        events->append(makeEvent(model(self)->handle(), event));
    return events;
}
// Does nothing; the library is written by the document's save method.
QUORVEL_OBJC_METHOD(void, FFLibrary, sync) {}
QUORVEL_OBJC_METHOD(void, FFLibrary, prepareToSaveCatalog) {}
// Items that are not sequences are skipped, so the result can be shorter than the input and
// positions need not match. Each clip takes the handle of its own sequence, so one call may mix
// sequences of several libraries. The flag has no effect.
QUORVEL_OBJC_CLASS_METHOD(Object *, FFLibrary, eventClipsForSequences_returnAllFound_, Object *sequences, bool)
{
    auto *clips = Array::make();
    if (const objc::Array *array = objc::asArray(sequences))
        for (const auto &item : array->items())
            if (const ModelObject *sequence = asModel(item.get()); sequence && isKind(sequence, "FFSequence"))
                clips->append(makeProjectEventClip(sequence->handle(), sequence->event(), sequence->element()));
    return clips;
}

// FFEvent (the event record) and its media event
QUORVEL_OBJC_METHOD(Object *, FFEvent, displayName) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFEvent, name) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFEvent, UID)
{
    // An event without a uid gives an empty string, not null.
    return String::make(utf8(Xml::attribute(model(self)->element(), "uid").value_or(QString())));
}
QUORVEL_OBJC_METHOD(Object *, FFEvent, projects)
{
    auto *projects = Array::make();
    for (xmlNodePtr project : model(self)->library().projects(model(self)->event()))
        projects->append(makeProjectRecord(model(self)->handle(), model(self)->event(), project));
    return projects;
}
// Here "project" is the event's media side, the object that owns the browser clips, and not one of
// the projects in the event.
QUORVEL_OBJC_METHOD(Object *, FFEvent, project) { return makeMediaEvent(model(self)->handle(), model(self)->event()); }
QUORVEL_OBJC_METHOD(Object *, FFMediaEventProject, displayName) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFMediaEventProject, ownedClips)
{
    auto *clips = Array::make();
    for (xmlNodePtr clip : model(self)->library().clips(model(self)->event()))
        clips->append(makeBrowserClip(model(self)->handle(), model(self)->event(), clip));
    return clips;
}

// Project records, projects, project data and sequences
QUORVEL_OBJC_METHOD(Object *, FFProjectRecord, displayName) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFProjectRecord, name) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(bool, FFProjectRecord, isProject) { return true; }
QUORVEL_OBJC_METHOD(Object *, FFProjectRecord, project)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFProject, model(self)->handle(), model(self)->event(),
                                              model(self)->element()));
}
QUORVEL_OBJC_METHOD(Object *, FFProject, displayName) { return displayNameOf(self); }
// Nothing is read from disk: the data object is one more view of the project node already in
// memory.
QUORVEL_OBJC_METHOD(Object *, FFProject, loadProjectData)
{
    return objc::autoreleased(new ModelObject(&_OBJC_CLASS_FFProjectData, model(self)->handle(), model(self)->event(),
                                              model(self)->element()));
}
QUORVEL_OBJC_METHOD(Object *, FFProjectData, sequence)
{
    return makeSequence(model(self)->handle(), model(self)->event(), model(self)->element());
}
QUORVEL_OBJC_METHOD(Object *, FFSequence, displayName) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFSequence, name) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(double, FFSequence, durationSeconds) { return sequenceFormat(*model(self)).durationSeconds; }

// Event clips: a project's own event clip and the browser clips
QUORVEL_OBJC_METHOD(Object *, FFAnchoredSequence, displayName) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFAnchoredSequence, sequence)
{
    return makeSequence(model(self)->handle(), model(self)->event(), model(self)->element());
}
QUORVEL_OBJC_METHOD(bool, FFAnchoredSequence, isProject) { return true; }
QUORVEL_OBJC_METHOD(Object *, FFAnchoredCollection, displayName) { return displayNameOf(self); }
QUORVEL_OBJC_METHOD(Object *, FFAnchoredCollection, name) { return displayNameOf(self); }
// Decided by the element's name alone: a ref-clip is compound, while an asset-clip, as the sample
// library writes, is not.
QUORVEL_OBJC_METHOD(bool, FFAnchoredCollection, isCompoundClip)
{
    return Xml::name(model(self)->element()) == QLatin1String("ref-clip");
}
