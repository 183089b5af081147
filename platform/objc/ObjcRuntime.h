#pragma once

// A small object runtime in the manner of the Objective-C one, standing in for it on Linux.
//
// Final Cut's frameworks are shared objects of a stand-in application tree, and the tools that
// drive them look every class and every message up by name at run time, never by linking them:
// - a class is the exported symbol "_OBJC_CLASS_<Name>" (a ClassInfo) of a loaded image;
// - an instance method is the symbol "_i_<Class>__<selector>" and a class method
//   "_c_<Class>__<selector>", with every ':' of the selector written as '_' (the GNU runtime's
//   naming), found in any loaded image, so that categories work as they do on macOS.
// A symbol that is missing is a class or a message that the frameworks do not have.
//
// A method implementation is a plain C function whose first two arguments are the receiver and
// the selector, followed by the message's own arguments, exactly as the typed senders call it.
//
// Objects are reference counted (retain/release). Results of messages are handed back without
// ownership: whoever returns an object it does not keep puts it in the process-wide autorelease
// pool (autoreleased()), which lives until the process ends, as in a short-lived tool.
//
// Thread rules: class and method lookups and the replacement table are guarded by one mutex
// inside the runtime; reference counts are atomic. Objects themselves are not thread-safe.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#define QUORVEL_OBJC_EXPORT extern "C" __attribute__((visibility("default")))

namespace quorvel::objc {

class Object;
struct ClassInfo;
using Imp = void (*)();

// One declared instance variable: its name, its type encoding ("@" for an object, "q" for a
// 64-bit integer, ...) and, for object variables, how to read and store it.
struct IvarInfo {
    const char *name;
    const char *typeEncoding;
    Object *(*get)(Object *self);            // null for non-object variables
    void (*set)(Object *self, Object *value);  // null when it cannot be stored
};

// One declared method, for listings only (dispatch goes through the symbol table).
struct MethodInfo {
    const char *selector;
    const char *typeEncoding;
    bool isClassMethod;
};

// The description of a class, exported by its image as "_OBJC_CLASS_<name>".
struct ClassInfo {
    const char *name;
    const char *superclassName;  // null for a root class
    const IvarInfo *ivars;       // declaration order; may be null
    std::size_t ivarCount;
    const MethodInfo *methods;   // may be null
    std::size_t methodCount;
    // Allocates an uninitialised instance ("alloc"); null for classes that cannot be allocated.
    Object *(*allocate)(const ClassInfo *cls);
};

class Object {
public:
    explicit Object(const ClassInfo *cls);
    virtual ~Object();
    Object(const Object &) = delete;
    Object &operator=(const Object &) = delete;

    const ClassInfo *classInfo() const { return m_class; }
    void retain() { m_references.fetch_add(1, std::memory_order_relaxed); }
    void release();

    // The receiver's text for "%@" when it has no "description" method of its own.
    virtual std::string defaultDescription() const;
    // Value equality for the built-in value classes; identity otherwise.
    virtual bool isEqualTo(const Object *other) const { return other == this; }
    virtual std::size_t hashValue() const;

private:
    const ClassInfo *m_class;
    std::atomic<long> m_references{1};
};

// An owning reference (one retain held).
template <typename T>
class Ref {
public:
    Ref() = default;
    Ref(T *object) : m_object(object) { if (m_object) m_object->retain(); }
    Ref(const Ref &other) : Ref(other.m_object) {}
    Ref(Ref &&other) noexcept : m_object(other.m_object) { other.m_object = nullptr; }
    ~Ref() { if (m_object) m_object->release(); }
    Ref &operator=(Ref other) { std::swap(m_object, other.m_object); return *this; }
    // Takes over a reference that the caller already owns (a fresh object).
    static Ref adopt(T *object) { Ref r; r.m_object = object; return r; }
    T *get() const { return m_object; }
    T *operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T *m_object = nullptr;
};

// The object that stands for a class: the receiver of class messages.
class ClassObject final : public Object {
public:
    explicit ClassObject(const ClassInfo *info);
    const ClassInfo *info() const { return m_info; }
    std::string defaultDescription() const override;

private:
    const ClassInfo *m_info;
};

// Makes a fresh object (one reference owned by the caller) live until the process ends and
// gives it back without ownership.
QUORVEL_OBJC_EXPORT Object *quorvel_objc_autorelease(Object *object);
template <typename T>
T *autoreleased(T *fresh) { return static_cast<T *>(quorvel_objc_autorelease(fresh)); }

// Called by an image's constructor with the address of any symbol of it, so that its classes
// and methods can be found (dyld's image notifications on macOS).
QUORVEL_OBJC_EXPORT void quorvel_objc_add_image(const void *anySymbol);

// The class object of that name, or null.
QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_get_class(const char *name);
// The class object of a class description (for classes defined in the calling image).
QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_class_object(const ClassInfo *info);
QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_superclass(const ClassObject *cls);
QUORVEL_OBJC_EXPORT ClassObject *quorvel_objc_class_of(const Object *object);

// The implementation the receiver runs for the selector (class methods when the receiver is a
// class object), walking up the class chain; null when it does not answer.
QUORVEL_OBJC_EXPORT Imp quorvel_objc_lookup(const Object *receiver, const char *selector);
// Same, for instances of a class (isClassMethod false) or for the class itself.
QUORVEL_OBJC_EXPORT Imp quorvel_objc_class_lookup(const ClassObject *cls, const char *selector,
                                                  bool isClassMethod);
// Replaces the implementation of a method declared by the class itself (not inherited) for the
// rest of the process; gives the implementation that ran before, or null when the class does
// not have the method (nothing is replaced then).
QUORVEL_OBJC_EXPORT Imp quorvel_objc_replace_method(const ClassObject *cls, const char *selector,
                                                    bool isClassMethod, Imp replacement);

// The symbol name of a method: "_i_" or "_c_", the class name, "__", the selector with ':' as '_'.
std::string methodSymbolName(const char *className, const char *selector, bool isClassMethod);

inline bool respondsToSelector(const Object *receiver, const char *selector)
{
    return receiver && quorvel_objc_lookup(receiver, selector) != nullptr;
}

// Typed send: the caller asks respondsToSelector first; an unanswered message is a caller bug
// and sends nothing (gives a value-initialised result).
template <typename R, typename... Args>
R send(Object *receiver, const char *selector, Args... args)
{
    Ref<Object> keepAlive(receiver);
    const Imp imp = receiver ? quorvel_objc_lookup(receiver, selector) : nullptr;
    if (!imp) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R{};
    }
    return reinterpret_cast<R (*)(Object *, const char *, Args...)>(imp)(receiver, selector, args...);
}

// Whether the object is an instance of the class or of one of its subclasses.
QUORVEL_OBJC_EXPORT bool quorvel_objc_is_kind_of(const Object *object, const char *className);
// The class name of an object ("nil" for none).
std::string className(const Object *object);
// The object's "description" when it answers it, else its default text; "(null)" for none.
std::string describe(const Object *object);
// isEqual: of two objects (two nones are equal).
bool isEqual(const Object *a, const Object *b);

} // namespace quorvel::objc

namespace quorvel::objc {
// "alloc": a fresh instance of the class (autoreleased), or null when it cannot be allocated.
QUORVEL_OBJC_EXPORT Object *quorvel_objc_alloc(const ClassObject *cls);
} // namespace quorvel::objc

// Definitions of classes and methods inside an image. Selectors are written with '_' for ':'.
#define QUORVEL_OBJC_CLASS(Name, Super, Allocate, Ivars, IvarCount)                                  \
    QUORVEL_OBJC_EXPORT const ::quorvel::objc::ClassInfo _OBJC_CLASS_##Name = {                       \
        #Name, Super, Ivars, IvarCount, nullptr, 0, Allocate}
#define QUORVEL_OBJC_METHOD(Ret, Cls, Sel, ...)                                                       \
    QUORVEL_OBJC_EXPORT Ret _i_##Cls##__##Sel([[maybe_unused]] ::quorvel::objc::Object *self, const char *, ##__VA_ARGS__)
#define QUORVEL_OBJC_CLASS_METHOD(Ret, Cls, Sel, ...)                                                 \
    QUORVEL_OBJC_EXPORT Ret _c_##Cls##__##Sel(::quorvel::objc::Object *, const char *, ##__VA_ARGS__)
// Registers the image that holds this line with the runtime when it is loaded.
#define QUORVEL_OBJC_IMAGE(Tag)                                                                       \
    namespace {                                                                                        \
    __attribute__((constructor)) void quorvelObjcImage##Tag()                                          \
    {                                                                                                  \
        ::quorvel::objc::quorvel_objc_add_image(reinterpret_cast<const void *>(&quorvelObjcImage##Tag)); \
    }                                                                                                  \
    }
