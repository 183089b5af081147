#include "platform/objc/KeyedUnarchiver.h"

#include <plist/plist.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>

namespace quorvel::objc {

namespace {

struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

std::string stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char *text = nullptr;
    plist_get_string_val(node, &text);
    std::string result = text ? text : "";
    std::free(text);
    return result;
}

[[noreturn]] void raiseIncomprehensible()
{
    throw ObjcException{"NSInvalidArgumentException",
                        "*** -[NSKeyedUnarchiver initForReadingWithData:]: incomprehensible archive"};
}

[[noreturn]] void raiseCannotDecode(const std::string &className, const std::string &key)
{
    throw ObjcException{"NSInvalidUnarchiveOperationException",
                        "*** -[NSKeyedUnarchiver decodeObjectForKey:]: cannot decode object of class (" + className
                            + ") for key (" + key + "); the class may be defined in source code or a library that is not linked"};
}

// A class name as the archive gives it may only name a class, never another symbol.
bool isClassName(const std::string &name)
{
    if (name.empty() || name.size() > 256)
        return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && c != '_')
            return false;
    return true;
}

} // namespace

// The coder that initWithCoder: receives: it reads the keys of the object being decoded.
class KeyedUnarchiver final : public Object {
public:
    explicit KeyedUnarchiver(plist_t objects);

    Object *decodeRoot(plist_t top) { return decodeReference(plist_dict_get_item(top, "root"), "root"); }
    Object *decodeObjectForKey(const std::string &key)
    {
        return m_current ? decodeReference(plist_dict_get_item(m_current, key.c_str()), key) : nullptr;
    }
    bool containsValueForKey(const std::string &key) const
    {
        return m_current && plist_dict_get_item(m_current, key.c_str());
    }

private:
    Object *decodeReference(plist_t reference, const std::string &key);
    Object *decodeNode(plist_t node, const std::string &key);
    Object *decodeInstance(plist_t node, const std::string &key);

    plist_t m_objects;
    plist_t m_current = nullptr;  // the archived object whose initWithCoder: runs
    // Objects already made, by UID; a UID whose object is being made maps to none.
    std::map<uint64_t, Ref<Object>> m_made;
};

} // namespace quorvel::objc

using namespace quorvel::objc;

namespace {
Object *allocateNoUnarchiver(const ClassInfo *) { return nullptr; }
} // namespace

QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSKeyedUnarchiver = {"NSKeyedUnarchiver", "NSObject", nullptr, 0,
                                                                     nullptr, 0, allocateNoUnarchiver};

namespace quorvel::objc {

KeyedUnarchiver::KeyedUnarchiver(plist_t objects) : Object(&_OBJC_CLASS_NSKeyedUnarchiver), m_objects(objects) {}

Object *KeyedUnarchiver::decodeReference(plist_t reference, const std::string &key)
{
    if (!reference)
        return nullptr;
    if (plist_get_node_type(reference) != PLIST_UID)
        return decodeNode(reference, key);  // a value written in place
    uint64_t index = 0;
    plist_get_uid_val(reference, &index);
    if (index >= plist_array_get_size(m_objects))
        raiseIncomprehensible();
    if (const auto made = m_made.find(index); made != m_made.end()) {
        if (!made->second)
            throw ObjcException{"NSInvalidUnarchiveOperationException",
                                "*** -[NSKeyedUnarchiver decodeObjectForKey:]: the object for key (" + key + ") contains itself"};
        return made->second.get();
    }
    m_made.emplace(index, nullptr);
    Object *object = decodeNode(plist_array_get_item(m_objects, static_cast<uint32_t>(index)), key);
    if (object)
        m_made[index] = Ref<Object>(object);
    else
        m_made.erase(index);  // "$null" and objects whose initializer gave none
    return object;
}

Object *KeyedUnarchiver::decodeNode(plist_t node, const std::string &key)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        std::string text = stringOf(node);
        return text == "$null" ? nullptr : String::make(std::move(text));
    }
    case PLIST_UINT: {
        uint64_t number = 0;  // signed integers are kept in their two's complement
        plist_get_uint_val(node, &number);
        return Number::make(static_cast<double>(static_cast<int64_t>(number)));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Number::make(number);
    }
    case PLIST_BOOLEAN: {
        uint8_t value = 0;
        plist_get_bool_val(node, &value);
        return Number::makeBool(value != 0);
    }
    case PLIST_DATA: {
        uint64_t length = 0;
        const char *bytes = plist_get_data_ptr(node, &length);
        return Data::make(std::string(bytes ? bytes : "", bytes ? length : 0));
    }
    case PLIST_DICT:
        return decodeInstance(node, key);
    default:
        raiseIncomprehensible();
    }
}

Object *KeyedUnarchiver::decodeInstance(plist_t node, const std::string &key)
{
    plist_t cls = plist_dict_get_item(node, "$class");
    uint64_t index = 0;
    if (!cls || plist_get_node_type(cls) != PLIST_UID)
        raiseIncomprehensible();
    plist_get_uid_val(cls, &index);
    plist_t description = index < plist_array_get_size(m_objects) ? plist_array_get_item(m_objects, static_cast<uint32_t>(index)) : nullptr;
    if (!description || plist_get_node_type(description) != PLIST_DICT)
        raiseIncomprehensible();
    const std::string name = stringOf(plist_dict_get_item(description, "$classname"));
    ClassObject *found = isClassName(name) ? quorvel_objc_get_class(name.c_str()) : nullptr;
    Object *instance = found && quorvel_objc_class_lookup(found, "initWithCoder:", false) ? quorvel_objc_alloc(found) : nullptr;
    if (!instance)
        raiseCannotDecode(name, key);
    plist_t outer = m_current;
    m_current = node;
    Object *object = nullptr;
    try {
        object = send<Object *>(instance, "initWithCoder:", static_cast<Object *>(this));
    } catch (...) {
        m_current = outer;
        throw;
    }
    m_current = outer;
    return object;
}

Object *unarchiveObject(const std::string &bytes)
{
    if (bytes.size() < 8 || bytes.compare(0, 6, "bplist") != 0)
        raiseIncomprehensible();
    plist_t parsed = nullptr;
    plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &parsed);
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT
        || stringOf(plist_dict_get_item(root.get(), "$archiver")) != "NSKeyedArchiver")
        raiseIncomprehensible();
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        raiseIncomprehensible();
    const Ref<KeyedUnarchiver> unarchiver = Ref<KeyedUnarchiver>::adopt(new KeyedUnarchiver(objects));
    return unarchiver->decodeRoot(top);
}

} // namespace quorvel::objc

// ---- Messages of NSKeyedUnarchiver ----

QUORVEL_OBJC_EXPORT Object *_c_NSKeyedUnarchiver__unarchiveObjectWithData_(Object *, const char *, Object *data)
{
    auto *bytes = dynamic_cast<Data *>(data);
    if (!bytes)
        throw ObjcException{"NSInvalidArgumentException", "*** +[NSKeyedUnarchiver unarchiveObjectWithData:]: data is NULL"};
    return unarchiveObject(bytes->bytes());
}
QUORVEL_OBJC_EXPORT Object *_i_NSKeyedUnarchiver__decodeObjectForKey_(Object *self, const char *, Object *key)
{
    return static_cast<KeyedUnarchiver *>(self)->decodeObjectForKey(stringValue(key));
}
QUORVEL_OBJC_EXPORT bool _i_NSKeyedUnarchiver__containsValueForKey_(Object *self, const char *, Object *key)
{
    return static_cast<KeyedUnarchiver *>(self)->containsValueForKey(stringValue(key));
}
