#pragma once

// The value classes that Final Cut's frameworks and the tools hand each other, standing in for
// Foundation's: NSObject (the root), NSString, NSNumber, NSData, NSArray/NSMutableArray,
// NSDictionary, NSURL, NSError, NSBundle and the concrete mutable set "__NSCFSet".
// Collections hold strong references and keep their order.

#include "platform/objc/ObjcRuntime.h"

#include <string>
#include <utility>
#include <vector>

namespace quorvel::objc {

class String final : public Object {
public:
    explicit String(std::string utf8);
    static String *make(std::string utf8);  // autoreleased
    const std::string &utf8() const { return m_text; }
    std::string defaultDescription() const override { return m_text; }
    bool isEqualTo(const Object *other) const override;
    std::size_t hashValue() const override;

private:
    std::string m_text;
};

class Number final : public Object {
public:
    explicit Number(double value, bool isBool = false);
    static Number *make(double value);
    static Number *makeBool(bool value);
    double value() const { return m_value; }
    bool isBool() const { return m_isBool; }
    std::string defaultDescription() const override;
    bool isEqualTo(const Object *other) const override;

private:
    double m_value;
    bool m_isBool;
};

class Data final : public Object {
public:
    explicit Data(std::string bytes);
    static Data *make(std::string bytes);
    const std::string &bytes() const { return m_bytes; }
    std::string defaultDescription() const override;
    bool isEqualTo(const Object *other) const override;

private:
    std::string m_bytes;
};

class Array : public Object {
public:
    Array();
    static Array *make(std::vector<Ref<Object>> items = {});
    std::size_t count() const { return m_items.size(); }
    Object *at(std::size_t index) const { return index < m_items.size() ? m_items[index].get() : nullptr; }
    void append(Object *item) { m_items.emplace_back(item); }
    void removeAt(std::size_t index) { m_items.erase(m_items.begin() + static_cast<long>(index)); }
    const std::vector<Ref<Object>> &items() const { return m_items; }
    std::string defaultDescription() const override;

protected:
    explicit Array(const ClassInfo *cls);

private:
    std::vector<Ref<Object>> m_items;
};

// "__NSCFSet": an unordered collection in insertion order whose addObject: can be replaced.
class Set final : public Array {
public:
    Set();
    static Set *make();
    bool contains(const Object *item) const;
};

class Dictionary final : public Object {
public:
    Dictionary();
    static Dictionary *make();
    void set(const std::string &key, Object *value);
    Object *get(const std::string &key) const;
    const std::vector<std::pair<std::string, Ref<Object>>> &entries() const { return m_entries; }
    std::string defaultDescription() const override;

private:
    std::vector<std::pair<std::string, Ref<Object>>> m_entries;
};

class URL final : public Object {
public:
    explicit URL(std::string absoluteString);
    static URL *make(std::string absoluteString);
    // A file URL of a path; a folder URL ends in "/".
    static URL *fileURL(const std::string &path, bool isDirectory);
    const std::string &absoluteString() const { return m_text; }
    // The path of a file URL, percent-decoded, without a trailing "/".
    std::string path() const;
    std::string defaultDescription() const override { return m_text; }
    bool isEqualTo(const Object *other) const override;

private:
    std::string m_text;
};

class Error final : public Object {
public:
    Error(std::string domain, long code, std::string message);
    static Error *make(std::string domain, long code, std::string message);
    const std::string &domain() const { return m_domain; }
    long code() const { return m_code; }
    const std::string &message() const { return m_message; }
    std::string defaultDescription() const override;

private:
    std::string m_domain;
    long m_code;
    std::string m_message;
};

// A bundle folder; loading maps "Contents/MacOS/<name without extension>" when it exists.
class Bundle final : public Object {
public:
    explicit Bundle(std::string path);
    const std::string &path() const { return m_path; }
    bool isLoaded() const { return m_loaded; }
    bool load(std::string *errorText);
    std::string defaultDescription() const override;

private:
    std::string m_path;
    bool m_loaded = false;
};

// Raised by decoders (NSException): a name and a reason.
struct ObjcException {
    std::string name;
    std::string reason;
};

// Typed views of an object; null when it is none or of another class.
const String *asString(const Object *object);
const Array *asArray(const Object *object);
const Dictionary *asDictionary(const Object *object);
std::string stringValue(const Object *object);  // "" unless a String

// Percent-encoding of a path for a file URL (RFC 3986 path characters kept).
std::string percentEncodePath(const std::string &path);
std::string percentDecode(const std::string &text);

} // namespace quorvel::objc

namespace quorvel::objc {

// A media time (CMTime): value / timescale seconds; valid when flags has bit 0.
struct MediaTime {
    long long value = 0;
    int timescale = 0;
    unsigned flags = 0;
    long long epoch = 0;
};
struct MediaTimeRange {
    MediaTime start;
    MediaTime duration;
};
inline MediaTime mediaTimeFromSeconds(double seconds)
{
    return {static_cast<long long>(seconds * 600.0 + (seconds >= 0 ? 0.5 : -0.5)), 600, 1, 0};
}

} // namespace quorvel::objc
