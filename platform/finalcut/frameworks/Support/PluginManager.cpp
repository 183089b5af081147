// PROPlugInManager of the stand-in PluginManager framework: scans bundles and folders for
// plug-ins (the stand-in's filter bundle holds none that render).
#include "platform/objc/Foundation.h"

#include <QDir>

using namespace quorvel::objc;

namespace {

struct PlugInManager final : Object {
    using Object::Object;
    // Paths of the bundles found, as strings. Scans append without looking for duplicates, so
    // scanning the same folder twice lists its bundles twice.
    Ref<Array> plugIns = Ref<Array>::adopt(new Array);
};

Object *noAllocation(const ClassInfo *) { return nullptr; }

} // namespace

QUORVEL_OBJC_CLASS(PROPlugInManager, "NSObject", noAllocation, nullptr, 0);

QUORVEL_OBJC_CLASS_METHOD(Object *, PROPlugInManager, sharedPlugInManager)
{
    // Built on first use and kept until the process ends. It is constructed directly because the
    // class's registered allocator returns null, which leaves this as the one instance.
    static PlugInManager *shared = new PlugInManager(&_OBJC_CLASS_PROPlugInManager);
    return shared;
}
QUORVEL_OBJC_METHOD(void, PROPlugInManager, setRequiresProtocolsToBePresentWhenLoading_, bool) {}
QUORVEL_OBJC_METHOD(void, PROPlugInManager, scanForPlugInsInBundle_deferralNotification_, Object *bundle, Object *)
{
    // Records the bundle's path without loading any code; an object that is not a Bundle is
    // ignored.
    if (auto *found = dynamic_cast<Bundle *>(bundle))
        static_cast<PlugInManager *>(self)->plugIns->append(String::make(found->path()));
}
QUORVEL_OBJC_METHOD(void, PROPlugInManager, scanForPlugInsInDirectory_actuallyLoad_deferralNotification_, Object *folder,
                    bool, Object *)
{
    const QDir dir(QString::fromStdString(stringValue(folder)));
    // Looks at the folder's direct children only. entryList gives bare names, so filePath joins
    // each one to the folder again.
    for (const QString &entry : dir.entryList({QStringLiteral("*.bundle")}, QDir::Dirs))
        static_cast<PlugInManager *>(self)->plugIns->append(String::make(dir.filePath(entry).toStdString()));
}
QUORVEL_OBJC_METHOD(Object *, PROPlugInManager, plugIns) { return static_cast<PlugInManager *>(self)->plugIns.get(); }

QUORVEL_OBJC_IMAGE(PluginManager)
