#pragma once

// The model objects of the stand-in Flexo framework: a library document and the objects of its
// library (events, project records, projects, sequences, browser clips), each a view onto an
// element of the library's truth. Two objects that view the same element are equal.

#include "platform/finalcut/FinalCutLibrary.h"
#include "platform/objc/Foundation.h"

#include <QStringList>

#include <memory>

namespace quorvel::flexo {

using objc::ClassInfo;
using objc::Object;

// What every model object shares: the open library (kept alive by each object) and where the
// object lies in it.
struct LibraryHandle {
    std::shared_ptr<FinalCutLibrary> library;
    bool dirty = false;
};

class ModelObject : public Object {
public:
    ModelObject(const ClassInfo *cls, std::shared_ptr<LibraryHandle> handle, xmlNodePtr event, xmlNodePtr element);
    const std::shared_ptr<LibraryHandle> &handle() const { return m_handle; }
    FinalCutLibrary &library() const { return *m_handle->library; }
    xmlNodePtr event() const { return m_event; }
    xmlNodePtr element() const { return m_element; }
    std::string displayName() const;
    bool isEqualTo(const Object *other) const override;
    std::size_t hashValue() const override;
    std::string defaultDescription() const override;

private:
    std::shared_ptr<LibraryHandle> m_handle;
    xmlNodePtr m_event;
    xmlNodePtr m_element;
};

// The objects by class; each make() gives an autoreleased object.
Object *makeLibrary(const std::shared_ptr<LibraryHandle> &handle);
Object *makeEvent(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event);
Object *makeMediaEvent(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event);
Object *makeProjectRecord(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr project);
Object *makeSequence(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr project);
Object *makeProjectEventClip(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr project);
Object *makeBrowserClip(const std::shared_ptr<LibraryHandle> &handle, xmlNodePtr event, xmlNodePtr clip);

// The model object when the object is one, else null.
const ModelObject *asModel(const Object *object);
bool isKind(const Object *object, const char *className);

// Format of a sequence: its "format" resource's size and frame rate.
struct SequenceFormat {
    int width = 1920;
    int height = 1080;
    double framesPerSecond = 25;
    double durationSeconds = 0;
};
SequenceFormat sequenceFormat(const ModelObject &sequence);

std::string utf8(const QString &text);
QString qtext(const Object *object);  // the text of a String, else ""

} // namespace quorvel::flexo
