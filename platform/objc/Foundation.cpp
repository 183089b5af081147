/*
 * Implements a small set of Foundation-like value objects in C++ and exports them as class
 * descriptions and plain functions that take the receiver and a selector name first. The C++
 * classes hold the data and the logic; the exported functions mostly cast self and forward to
 * them, wrapping text results in a String. Objects come from the static make functions, which hand
 * out autoreleased pointers, so a caller that keeps one longer must hold its own reference.
 * Bundles are the exception: a table that lives as long as the process owns them.
 */
#include "platform/objc/Foundation.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstdio>
#include <cctype>
#include <functional>
#include <map>
#include <string_view>

namespace quorvel::objc {

namespace {

// Stands as the allocation entry of each class description below, so allocating through a
// description yields null; instances come from the C++ constructors instead.
Object *allocateNothing(const ClassInfo *) { return nullptr; }

} // namespace

} // namespace quorvel::objc

using namespace quorvel::objc;

// Class descriptions of the value classes. Methods are the exported functions below.
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSObject = {"NSObject", nullptr, nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSString = {"NSString", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSNumber = {"NSNumber", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSData = {"NSData", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSArray = {"NSArray", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSMutableArray = {"NSMutableArray", "NSArray", nullptr, 0, nullptr, 0, allocateNothing};
// The parent named here is NSObject although the C++ Set derives from Array, which is why sets
// have their own exported count and addObject functions further down.
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS___NSCFSet = {"__NSCFSet", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSDictionary = {"NSDictionary", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSURL = {"NSURL", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSError = {"NSError", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSBundle = {"NSBundle", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};
QUORVEL_OBJC_EXPORT const ClassInfo _OBJC_CLASS_NSValueTransformer = {"NSValueTransformer", "NSObject", nullptr, 0, nullptr, 0, allocateNothing};

namespace quorvel::objc {

String::String(std::string utf8) : Object(&_OBJC_CLASS_NSString), m_text(std::move(utf8)) {}
String *String::make(std::string utf8) { return autoreleased(new String(std::move(utf8))); }
bool String::isEqualTo(const Object *other) const
{
    // asString gives null for a null object or one of another class, so both compare unequal.
    // hashValue uses the same text, so equal strings have equal hashes.
    const String *string = asString(other);
    return string && string->m_text == m_text;
}
std::size_t String::hashValue() const { return std::hash<std::string>{}(m_text); }

Number::Number(double value, bool isBool) : Object(&_OBJC_CLASS_NSNumber), m_value(value), m_isBool(isBool) {}
Number *Number::make(double value) { return autoreleased(new Number(value)); }
Number *Number::makeBool(bool value) { return autoreleased(new Number(value ? 1 : 0, true)); }
std::string Number::defaultDescription() const
{
    char text[64];
    // A whole value prints without a fraction, so 3.0 gives "3". Others get 17 significant digits,
    // enough to read back the same double: 0.1 gives "0.10000000000000001".
    if (m_value == static_cast<double>(static_cast<long long>(m_value)))
        std::snprintf(text, sizeof text, "%lld", static_cast<long long>(m_value));
    else
        std::snprintf(text, sizeof text, "%.17g", m_value);
    return text;
}
bool Number::isEqualTo(const Object *other) const
{
    auto *number = dynamic_cast<const Number *>(other);
    // Only the value counts, not the bool mark: makeBool(true) equals make(1).
    return number && number->m_value == m_value;
}

Data::Data(std::string bytes) : Object(&_OBJC_CLASS_NSData), m_bytes(std::move(bytes)) {}
Data *Data::make(std::string bytes) { return autoreleased(new Data(std::move(bytes))); }
std::string Data::defaultDescription() const
{
    // Gives the size alone; the dots are literal text, so large data stays short in a description.
    return "{length = " + std::to_string(m_bytes.size()) + ", bytes = ...}";
}
bool Data::isEqualTo(const Object *other) const
{
    auto *data = dynamic_cast<const Data *>(other);
    return data && data->m_bytes == m_bytes;
}

// Arrays made in C++ carry the mutable class even when they are handed out as plain arrays.
Array::Array() : Object(&_OBJC_CLASS_NSMutableArray) {}
Array::Array(const ClassInfo *cls) : Object(cls) {}
Array *Array::make(std::vector<Ref<Object>> items)
{
    auto *array = new Array;
    // append takes a reference of its own for each item, so the array stays valid after the items
    // vector is gone.
    for (auto &item : items)
        array->append(item.get());
    return autoreleased(array);
}
std::string Array::defaultDescription() const
{
    std::string text = "(";
    for (std::size_t i = 0; i < m_items.size(); ++i)
        text += (i ? ", " : "") + describe(m_items[i].get());
    return text + ")";
}

Set::Set() : Array(&_OBJC_CLASS___NSCFSet) {}
Set *Set::make() { return autoreleased(new Set); }
bool Set::contains(const Object *item) const
{
    // A linear search by isEqual rather than by pointer, so two strings with the same text count
    // as one member. The inherited append does not call this; code that adds directly must check
    // first.
    for (const auto &existing : items())
        if (isEqual(existing.get(), item))
            return true;
    return false;
}

Dictionary::Dictionary() : Object(&_OBJC_CLASS_NSDictionary) {}
Dictionary *Dictionary::make() { return autoreleased(new Dictionary); }
void Dictionary::set(const std::string &key, Object *value)
{
    // A known key keeps its place and only its value changes; a new key goes to the end. Setting
    // a, b and then a again leaves the order a, b, which entries, the description and allValues
    // all show.
    for (auto &entry : m_entries)
        if (entry.first == key) {
            entry.second = Ref<Object>(value);
            return;
        }
    m_entries.emplace_back(key, Ref<Object>(value));
}
Object *Dictionary::get(const std::string &key) const
{
    for (const auto &entry : m_entries)
        if (entry.first == key)
            return entry.second.get();
    // Null means that the key is absent, but a null stored under a key reads the same here.
    return nullptr;
}
std::string Dictionary::defaultDescription() const
{
    std::string text = "{";
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        text += (i ? "; " : "") + m_entries[i].first + " = " + describe(m_entries[i].second.get());
    return text + "}";
}

URL::URL(std::string absoluteString) : Object(&_OBJC_CLASS_NSURL), m_text(std::move(absoluteString)) {}
URL *URL::make(std::string absoluteString) { return autoreleased(new URL(std::move(absoluteString))); }
URL *URL::fileURL(const std::string &path, bool isDirectory)
{
    std::string text = "file://" + percentEncodePath(path);
    if (isDirectory && (text.empty() || text.back() != '/'))
        text += '/';
    return make(text);
}
std::string URL::path() const
{
    std::string rest = m_text.rfind("file://", 0) == 0 ? m_text.substr(7) : m_text;
    std::string path = percentDecode(rest);
    // Stopping at one character keeps the root "/" from becoming an empty path.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}
bool URL::isEqualTo(const Object *other) const
{
    auto *url = dynamic_cast<const URL *>(other);
    return url && url->m_text == m_text;
}

Error::Error(std::string domain, long code, std::string message)
    : Object(&_OBJC_CLASS_NSError), m_domain(std::move(domain)), m_code(code), m_message(std::move(message))
{
}
Error *Error::make(std::string domain, long code, std::string message)
{
    return autoreleased(new Error(std::move(domain), code, std::move(message)));
}
std::string Error::defaultDescription() const
{
    return "Error Domain=" + m_domain + " Code=" + std::to_string(m_code) + " \"" + m_message + "\"";
}

Bundle::Bundle(std::string path) : Object(&_OBJC_CLASS_NSBundle), m_path(std::move(path)) {}
bool Bundle::load(std::string *errorText)
{
    // After a success nothing is opened again. A failure leaves m_loaded false, so the next call
    // tries once more.
    if (m_loaded)
        return true;
    // For "/x/Foo.bundle" the name is "Foo" and the executable "/x/Foo.bundle/Contents/MacOS/Foo".
    // Without a slash, npos + 1 wraps to 0 and the whole path is taken; without a dot the name
    // stays uncut.
    std::string name = m_path.substr(m_path.find_last_of('/') + 1);
    name = name.substr(0, name.find_last_of('.'));
    const std::string executable = m_path + "/Contents/MacOS/" + name;
    struct stat info{};
    // A bundle that has no such file counts as loaded, with nothing mapped.
    if (::stat(executable.c_str(), &info) == 0) {
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's symbols out of the lookup for libraries loaded afterwards. The
        // handle is not kept, so the library is never closed here.
        if (!dlopen(executable.c_str(), RTLD_NOW | RTLD_LOCAL)) {
            if (errorText)
                *errorText = dlerror();
            return false;
        }
    }
    m_loaded = true;
    return true;
}
std::string Bundle::defaultDescription() const
{
    return "NSBundle <" + m_path + "> (" + (m_loaded ? "loaded" : "not yet loaded") + ")";
}

const String *asString(const Object *object) { return dynamic_cast<const String *>(object); }
const Array *asArray(const Object *object) { return dynamic_cast<const Array *>(object); }
const Dictionary *asDictionary(const Object *object) { return dynamic_cast<const Dictionary *>(object); }
std::string stringValue(const Object *object)
{
    const String *string = asString(object);
    return string ? string->utf8() : std::string();
}

std::string percentEncodePath(const std::string &path)
{
    static const char *hex = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: bytes from 0x80 up would be negative as a signed char, which
    // isalnum does not accept and which would index hex out of range. Each byte is encoded by
    // itself, so "é" in UTF-8 becomes "%C3%A9".
    for (unsigned char c : path) {
        // The percent sign is not in the kept set, so it turns into "%25" and percentDecode
        // restores the original path. "?" and "#" are encoded too, or they would end the path part
        // of a URL.
        const bool keep = std::isalnum(c) || std::string_view("/-._~!$&'()*+,;=:@").find(static_cast<char>(c)) != std::string_view::npos;
        if (keep) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string percentDecode(const std::string &text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a percent sign followed by two hex digits is decoded, so stoi cannot throw; "%zz"
        // or a final "%4" is copied as it stands. Decoded output is not scanned again: "%2520"
        // gives "%20".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1]))
            && std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            // Skips the two digits; the loop's own step passes the percent sign.
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

} // namespace quorvel::objc

// ---- Methods of the value classes (selectors with ':' written as '_') ----

QUORVEL_OBJC_EXPORT Object *_i_NSObject__description(Object *self, const char *)
{
    return String::make(self->defaultDescription());
}
QUORVEL_OBJC_EXPORT bool _i_NSObject__isEqual_(Object *self, const char *, Object *other)
{
    return isEqual(self, other);
}
QUORVEL_OBJC_EXPORT unsigned long _i_NSObject__hash(Object *self, const char *)
{
    return self->hashValue();
}
QUORVEL_OBJC_EXPORT unsigned long _i_NSString__length(Object *self, const char *)
{
    // The cast is unchecked, here and in the methods below: self must be non-null and of the class
    // in the function's name.
    return static_cast<String *>(self)->utf8().size();
}
QUORVEL_OBJC_EXPORT unsigned long _i_NSArray__count(Object *self, const char *)
{
    return static_cast<Array *>(self)->count();
}
QUORVEL_OBJC_EXPORT Object *_i_NSArray__objectAtIndex_(Object *self, const char *, unsigned long index)
{
    // An index past the end gives null, not an exception.
    return static_cast<Array *>(self)->at(index);
}
QUORVEL_OBJC_EXPORT Object *_i_NSArray__firstObject(Object *self, const char *)
{
    return static_cast<Array *>(self)->at(0);
}
QUORVEL_OBJC_EXPORT Object *_i_NSArray__objectEnumerator(Object *self, const char *)
{
    return self;  // the array enumerates itself
}
QUORVEL_OBJC_EXPORT void _i_NSMutableArray__addObject_(Object *self, const char *, Object *item)
{
    static_cast<Array *>(self)->append(item);
}
QUORVEL_OBJC_EXPORT unsigned long _i___NSCFSet__count(Object *self, const char *)
{
    return static_cast<Set *>(self)->count();
}
QUORVEL_OBJC_EXPORT Object *_i___NSCFSet__anyObject(Object *self, const char *)
{
    // The member added first, or null for an empty set.
    return static_cast<Set *>(self)->at(0);
}
QUORVEL_OBJC_EXPORT void _i___NSCFSet__addObject_(Object *self, const char *, Object *item)
{
    auto *set = static_cast<Set *>(self);
    // Tested before the search, so a null item raises an exception and leaves the set unchanged.
    // An item equal to a present one is dropped silently, and the earlier object stays.
    if (!item)
        throw ObjcException{"NSInvalidArgumentException", "-[__NSCFSet addObject:]: attempt to insert nil"};
    if (!set->contains(item))
        set->append(item);
}
QUORVEL_OBJC_EXPORT unsigned long _i_NSDictionary__count(Object *self, const char *)
{
    return static_cast<Dictionary *>(self)->entries().size();
}
QUORVEL_OBJC_EXPORT Object *_i_NSDictionary__objectForKey_(Object *self, const char *, Object *key)
{
    // Keys are compared as text, so a key that is not a String is looked up as the empty string.
    return static_cast<Dictionary *>(self)->get(stringValue(key));
}
QUORVEL_OBJC_EXPORT Object *_i_NSDictionary__allValues(Object *self, const char *)
{
    // A new array in entry order with its own references; later changes to the dictionary do not
    // show in it.
    auto *values = Array::make();
    for (const auto &entry : static_cast<Dictionary *>(self)->entries())
        values->append(entry.second.get());
    return values;
}
QUORVEL_OBJC_EXPORT unsigned long _i_NSData__length(Object *self, const char *)
{
    return static_cast<Data *>(self)->bytes().size();
}
QUORVEL_OBJC_EXPORT Object *_i_NSURL__absoluteString(Object *self, const char *)
{
    return String::make(static_cast<URL *>(self)->absoluteString());
}
QUORVEL_OBJC_EXPORT Object *_i_NSURL__path(Object *self, const char *)
{
    return String::make(static_cast<URL *>(self)->path());
}
QUORVEL_OBJC_EXPORT Object *_i_NSError__localizedDescription(Object *self, const char *)
{
    return String::make(static_cast<Error *>(self)->message());
}
QUORVEL_OBJC_EXPORT long _i_NSError__code(Object *self, const char *)
{
    return static_cast<Error *>(self)->code();
}
QUORVEL_OBJC_EXPORT Object *_c_NSBundle__bundleWithPath_(Object *, const char *, Object *path)
{
    struct stat info{};
    const std::string text = stringValue(path);
    // Runs before the table is touched, so a path that is no folder leaves no entry behind. It is
    // repeated on each call, so a cached bundle is not returned once its folder is gone.
    if (text.empty() || ::stat(text.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return nullptr;
    // One bundle object per path, as NSBundle caches them, so a loaded bundle stays loaded.
    static std::map<std::string, Ref<Bundle>> *bundles = new std::map<std::string, Ref<Bundle>>;
    // The key is the path exactly as given: "/x/A.bundle" and "/x/A.bundle/" get separate objects,
    // each with its own loaded state.
    Ref<Bundle> &slot = (*bundles)[text];
    if (!slot)
        slot = Ref<Bundle>::adopt(new Bundle(text));
    return slot.get();
}
QUORVEL_OBJC_EXPORT bool _i_NSBundle__isLoaded(Object *self, const char *)
{
    return static_cast<Bundle *>(self)->isLoaded();
}
QUORVEL_OBJC_EXPORT bool _i_NSBundle__loadAndReturnError_(Object *self, const char *, Object **error)
{
    std::string text;
    const bool ok = static_cast<Bundle *>(self)->load(&text);
    // The caller's pointer is written only on failure, and may be null when no error is wanted.
    // The error is autoreleased.
    if (!ok && error)
        *error = Error::make("NSCocoaErrorDomain", 3587, text);
    return ok;
}
QUORVEL_OBJC_EXPORT Object *_i_NSBundle__bundlePath(Object *self, const char *)
{
    return String::make(static_cast<Bundle *>(self)->path());
}
