#include "platform/objc/ObjcRuntime.h"

#include "platform/objc/Foundation.h"

#include <dlfcn.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace quorvel::objc {

namespace {

// Lock rules: every member of Registry is read and written under `mutex`. Method
// implementations are called outside it, so a method may look other methods up.
struct Registry {
    std::mutex mutex;
    std::vector<void *> images;  // dlopen handles, in the order the images arrived
    std::map<std::string, ClassObject *> classes;
    std::map<std::tuple<std::string, std::string, bool>, Imp> replacements;
    std::vector<Object *> autoreleasePool;
};

Registry &registry()
{
    static Registry *instance = new Registry;  // lives until the process ends, never torn down
    return *instance;
}

void *imageHandle(const void *anySymbol)
{
    Dl_info info{};
    if (!dladdr(anySymbol, &info) || !info.dli_fname)
        return nullptr;
    return dlopen(info.dli_fname, RTLD_NOLOAD | RTLD_LAZY);
}

// Looks a symbol up in the runtime's own image, the program, then every added image.
void *findSymbol(const std::string &symbol)
{
    if (void *found = dlsym(RTLD_DEFAULT, symbol.c_str()))
        return found;
    std::vector<void *> images;
    {
        std::lock_guard lock(registry().mutex);
        images = registry().images;
    }
    for (void *handle : images)
        if (void *found = dlsym(handle, symbol.c_str()))
            return found;
    return nullptr;
}

Imp findMethod(const ClassInfo *cls, const char *selector, bool isClassMethod, bool inherited)
{
    for (const ClassInfo *current = cls; current;) {
        {
            std::lock_guard lock(registry().mutex);
            auto &replacements = registry().replacements;
            auto it = replacements.find({current->name, selector, isClassMethod});
            if (it != replacements.end())
                return it->second;
        }
        if (void *found = findSymbol(methodSymbolName(current->name, selector, isClassMethod)))
            return reinterpret_cast<Imp>(found);
        if (!inherited || !current->superclassName)
            break;
        ClassObject *super = quorvel_objc_get_class(current->superclassName);
        current = super ? super->info() : nullptr;
    }
    return nullptr;
}

} // namespace

std::string methodSymbolName(const char *className, const char *selector, bool isClassMethod)
{
    std::string symbol = isClassMethod ? "_c_" : "_i_";
    symbol += className;
    symbol += "__";
    for (const char *c = selector; *c; ++c)
        symbol += (*c == ':') ? '_' : *c;
    return symbol;
}

Object::Object(const ClassInfo *cls) : m_class(cls) {}
Object::~Object() = default;

void Object::release()
{
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

std::string Object::defaultDescription() const
{
    char text[160];
    std::snprintf(text, sizeof text, "<%s: %p>", m_class ? m_class->name : "?", static_cast<const void *>(this));
    return text;
}

std::size_t Object::hashValue() const
{
    return std::hash<const void *>{}(this);
}

ClassObject::ClassObject(const ClassInfo *info) : Object(nullptr), m_info(info) {}

std::string ClassObject::defaultDescription() const
{
    return m_info->name;
}

QUORVEL_OBJC_EXPORT Object *quorvel_objc_autorelease(Object *object)
{
    if (object) {
        std::lock_guard lock(registry().mutex);
        registry().autoreleasePool.push_back(object);
    }
    return object;
}

QUORVEL_OBJC_EXPORT void quorvel_objc_add_image(const void *anySymbol)
{
    void *handle = imageHandle(anySymbol);
    if (!handle)
        return;
    std::lock_guard lock(registry().mutex);
    registry().images.push_back(handle);
}

QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_get_class(const char *name)
{
    if (!name || !*name)
        return nullptr;
    {
        std::lock_guard lock(registry().mutex);
        auto it = registry().classes.find(name);
        if (it != registry().classes.end())
            return it->second;
    }
    auto *info = static_cast<const ClassInfo *>(findSymbol(std::string("_OBJC_CLASS_") + name));
    return info ? quorvel_objc_class_object(info) : nullptr;
}

QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_class_object(const ClassInfo *info)
{
    if (!info)
        return nullptr;
    std::lock_guard lock(registry().mutex);
    ClassObject *&slot = registry().classes[info->name];
    if (!slot)
        slot = new ClassObject(info);  // class objects live as long as the process
    return slot;
}

QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_superclass(const ClassObject *cls)
{
    return cls && cls->info()->superclassName ? quorvel_objc_get_class(cls->info()->superclassName) : nullptr;
}

QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_class_of(const Object *object)
{
    if (!object)
        return nullptr;
    if (auto *cls = dynamic_cast<const ClassObject *>(object))
        return const_cast<ClassObject *>(cls);
    return quorvel_objc_class_object(object->classInfo());
}

QUORVEL_OBJC_EXPORT Imp quorvel_objc_lookup(const Object *receiver, const char *selector)
{
    if (!receiver || !selector)
        return nullptr;
    if (auto *cls = dynamic_cast<const ClassObject *>(receiver))
        return findMethod(cls->info(), selector, true, true);
    return findMethod(receiver->classInfo(), selector, false, true);
}

QUORVEL_OBJC_EXPORT Imp quorvel_objc_class_lookup(const ClassObject *cls, const char *selector, bool isClassMethod)
{
    return cls ? findMethod(cls->info(), selector, isClassMethod, true) : nullptr;
}

QUORVEL_OBJC_EXPORT Imp quorvel_objc_replace_method(const ClassObject *cls, const char *selector, bool isClassMethod,
                                                    Imp replacement)
{
    if (!cls)
        return nullptr;
    const Imp previous = findMethod(cls->info(), selector, isClassMethod, false);
    if (!previous)
        return nullptr;
    std::lock_guard lock(registry().mutex);
    registry().replacements[{cls->info()->name, selector, isClassMethod}] = replacement;
    return previous;
}

QUORVEL_OBJC_EXPORT bool quorvel_objc_is_kind_of(const Object *object, const char *className)
{
    if (!object || !className)
        return false;
    for (ClassObject *cls = quorvel_objc_class_of(object); cls; cls = quorvel_objc_superclass(cls))
        if (std::string(cls->info()->name) == className)
            return true;
    return false;
}

std::string className(const Object *object)
{
    if (!object)
        return "nil";
    if (auto *cls = dynamic_cast<const ClassObject *>(object))
        return cls->info()->name;
    return object->classInfo() ? object->classInfo()->name : "?";
}

std::string describe(const Object *object)
{
    if (!object)
        return "(null)";
    if (!dynamic_cast<const ClassObject *>(object)) {
        if (Imp imp = quorvel_objc_lookup(object, "description")) {
            auto *text = reinterpret_cast<Object *(*)(const Object *, const char *)>(imp)(object, "description");
            if (const String *string = asString(text))
                return string->utf8();
        }
    }
    return object->defaultDescription();
}

bool isEqual(const Object *a, const Object *b)
{
    if (!a || !b)
        return a == b;
    return a == b || a->isEqualTo(b);
}

} // namespace quorvel::objc

namespace quorvel::objc {

QUORVEL_OBJC_EXPORT Object *quorvel_objc_alloc(const ClassObject *cls)
{
    if (!cls || !cls->info()->allocate)
        return nullptr;
    return quorvel_objc_autorelease(cls->info()->allocate(cls->info()));
}

} // namespace quorvel::objc
