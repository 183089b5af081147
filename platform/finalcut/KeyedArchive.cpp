/*
 * Turns flat dictionaries of text, URLs, integers, reals and bytes into binary property lists with
 * libplist and reads them back, either in the keyed archive layout or as a plain dictionary. The
 * archive writers build one "$objects" array in which position is identity: they append a node,
 * take the last index as its UID and refer to it by that number. The archive reader follows those
 * UIDs back through dereference(). A node put into a libplist container belongs to that container,
 * so just the outermost node is freed, through PlistPtr.
 */
#include "platform/finalcut/KeyedArchive.h"

#include <plist/plist.h>

#include <memory>

namespace quorvel::KeyedArchive {

namespace {

// Frees a node with everything below it, so a PlistPtr belongs around a root and not around a node
// that already sits in a dictionary or array, which would then be freed twice.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

QByteArray toBinary(plist_t root)
{
    // The buffer is libplist's; it is copied into the result before plist_to_bin_free() releases
    // it.
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    QByteArray result(bytes, static_cast<qsizetype>(length));
    plist_to_bin_free(bytes);
    return result;
}

PlistPtr fromBinary(const QByteArray &bytes)
{
    // Asks for the binary signature first, so an XML property list or an input under 8 bytes gives
    // null.
    if (bytes.size() < 8 || !bytes.startsWith("bplist"))
        return nullptr;
    plist_t root = nullptr;
    plist_from_bin(bytes.constData(), static_cast<uint32_t>(bytes.size()), &root);
    return PlistPtr(root);
}

// Gives empty text for a null node or one of another type, so callers can pass a lookup result
// straight in and compare the text.
QString stringOf(plist_t node)
{
    if (!node || plist_get_node_type(node) != PLIST_STRING)
        return {};
    char *text = nullptr;
    plist_get_string_val(node, &text);
    QString result = QString::fromUtf8(text ? text : "");
    free(text);
    return result;
}

// Makes a new node that the caller must put into a container or free. A Url becomes an ordinary
// string here, so a plain property list reads it back as QString; appendObject() takes URLs aside
// before they get this far.
plist_t plainNode(const Value &value)
{
    if (auto *text = std::get_if<QString>(&value))
        return plist_new_string(text->toUtf8().constData());
    if (auto *url = std::get_if<Url>(&value))
        return plist_new_string(url->absoluteString.toUtf8().constData());
    // A negative number travels as its two's complement bit pattern, -1 as 18446744073709551615,
    // and plainValue() casts it back.
    if (auto *integer = std::get_if<qint64>(&value))
        return plist_new_uint(static_cast<uint64_t>(*integer));
    if (auto *real = std::get_if<double>(&value))
        return plist_new_real(*real);
    const auto &data = std::get<QByteArray>(value);
    return plist_new_data(data.constData(), static_cast<uint64_t>(data.size()));
}

// Reads a node that has a direct counterpart in Value. Booleans, dates, arrays and dictionaries
// give no value, and the readers then leave the entry out.
std::optional<Value> plainValue(plist_t node)
{
    switch (plist_get_node_type(node)) {
    case PLIST_STRING:
        return Value(stringOf(node));
    case PLIST_UINT: {
        uint64_t number = 0;
        plist_get_uint_val(node, &number);
        return Value(static_cast<qint64>(number));
    }
    case PLIST_REAL: {
        double number = 0;
        plist_get_real_val(node, &number);
        return Value(number);
    }
    case PLIST_DATA: {
        // libplist hands out a copy of the bytes, freed here once the QByteArray has made its own.
        char *bytes = nullptr;
        uint64_t length = 0;
        plist_get_data_val(node, &bytes, &length);
        QByteArray data(bytes, static_cast<qsizetype>(length));
        free(bytes);
        return Value(data);
    }
    default:
        return std::nullopt;
    }
}

// Describes a class as a keyed archive does: its name, and the chain from the class itself up to
// NSObject. The chain has these two steps whatever the class.
plist_t classNode(const char *name)
{
    plist_t cls = plist_new_dict();
    plist_dict_set_item(cls, "$classname", plist_new_string(name));
    plist_t chain = plist_new_array();
    plist_array_append_item(chain, plist_new_string(name));
    plist_array_append_item(chain, plist_new_string("NSObject"));
    plist_dict_set_item(cls, "$classes", chain);
    return cls;
}

// Resolves a UID reference into the "$objects" array.
plist_t dereference(plist_t objects, plist_t node)
{
    // A node that is no UID comes back unchanged, so inline values work as well as references. An
    // index past the end gives null: with 5 objects, UID 4 is the last that resolves.
    if (!node || plist_get_node_type(node) != PLIST_UID)
        return node;
    uint64_t index = 0;
    plist_get_uid_val(node, &index);
    return index < plist_array_get_size(objects) ? plist_array_get_item(objects, static_cast<uint32_t>(index)) : nullptr;
}

QString classNameOf(plist_t objects, plist_t object)
{
    // The class is an object of its own, so its name takes two steps: "$class" to the class
    // dictionary, then "$classname" inside it. An absent or malformed class gives empty text,
    // which matches none of the names the callers compare with.
    plist_t cls = dereference(objects, plist_dict_get_item(object, "$class"));
    return cls && plist_get_node_type(cls) == PLIST_DICT ? stringOf(plist_dict_get_item(cls, "$classname")) : QString();
}

// Appends a value to "$objects" (a URL as an NSURL object, with its class added once) and gives
// its UID.
uint64_t appendObject(plist_t objects, const Value &value, uint64_t &urlClass)
{
    // With "$null", the root and one key in place (indexes 0 to 2), a first URL puts its text at
    // 3, the NSURL class at 4 and the object at 5, and 5 is returned. If the next key lands at 6,
    // a second URL adds text at 7 and an object at 8 that points to class 4 again.
    if (auto *url = std::get_if<Url>(&value)) {
        plist_array_append_item(objects, plist_new_string(url->absoluteString.toUtf8().constData()));
        const uint64_t relative = plist_array_get_size(objects) - 1;
        // Index 0 holds "$null", so 0 cannot be the index of a class and means "not added yet".
        // The variable is the caller's and must start at 0 for each archive.
        if (!urlClass) {
            plist_array_append_item(objects, classNode("NSURL"));
            urlClass = plist_array_get_size(objects) - 1;
        }
        plist_t urlObject = plist_new_dict();
        // UID 0 is "$null": there is no base URL, and NS.relative carries the whole address.
        plist_dict_set_item(urlObject, "NS.base", plist_new_uid(0));
        plist_dict_set_item(urlObject, "NS.relative", plist_new_uid(relative));
        plist_dict_set_item(urlObject, "$class", plist_new_uid(urlClass));
        plist_array_append_item(objects, urlObject);
    } else {
        plist_array_append_item(objects, plainNode(value));
    }
    return plist_array_get_size(objects) - 1;
}

// The archive around "$objects", whose root object is at index 1.
QByteArray keyedArchive(plist_t objects)
{
    // Takes over objects, which is freed with root on return, so callers must not touch it
    // afterwards.
    PlistPtr root(plist_new_dict());
    plist_dict_set_item(root.get(), "$version", plist_new_uint(100000));
    plist_dict_set_item(root.get(), "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_t top = plist_new_dict();
    // UID 1 is right only because the callers append "$null" first and the root object second.
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_dict_set_item(root.get(), "$top", top);
    plist_dict_set_item(root.get(), "$objects", objects);
    return toBinary(root.get());
}

} // namespace

QByteArray archiveDictionary(const Dictionary &dictionary)
{
    // A single text entry gives 0 "$null", 1 the root, 2 the key, 3 the value and 4 the
    // NSDictionary class, with UID 2 in NS.keys and UID 3 in NS.objects.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t rootObject = plist_new_dict();
    plist_array_append_item(objects, rootObject);  // index 1
    plist_t keys = plist_new_array();
    plist_t values = plist_new_array();
    uint64_t urlClass = 0;
    for (const auto &[key, value] : dictionary) {
        plist_array_append_item(objects, plist_new_string(key.toUtf8().constData()));
        // The key's UID is taken before appendObject() runs, since that call adds up to three
        // nodes and the last index would no longer be the key's.
        plist_array_append_item(keys, plist_new_uid(plist_array_get_size(objects) - 1));
        plist_array_append_item(values, plist_new_uid(appendObject(objects, value, urlClass)));
    }
    // The class goes last, which makes size minus one its index for "$class" below. The root is
    // already in the array but can still be filled through its pointer.
    plist_array_append_item(objects, classNode("NSDictionary"));
    plist_dict_set_item(rootObject, "NS.keys", keys);
    plist_dict_set_item(rootObject, "NS.objects", values);
    plist_dict_set_item(rootObject, "$class", plist_new_uid(plist_array_get_size(objects) - 1));
    return keyedArchive(objects);
}

QByteArray archiveObject(const QString &className, const Dictionary &fields)
{
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t rootObject = plist_new_dict();
    plist_array_append_item(objects, rootObject);  // index 1
    uint64_t urlClass = 0;
    // An object's field names are direct keys of the root node, so no key strings enter the array
    // as they do for a dictionary. One text field gives index 2 for the value and 3 for the class.
    for (const auto &[key, value] : fields)
        plist_dict_set_item(rootObject, key.toUtf8().constData(), plist_new_uid(appendObject(objects, value, urlClass)));
    plist_array_append_item(objects, classNode(className.toUtf8().constData()));
    plist_dict_set_item(rootObject, "$class", plist_new_uid(plist_array_get_size(objects) - 1));
    return keyedArchive(objects);
}

std::optional<Dictionary> unarchiveDictionary(const QByteArray &bytes)
{
    PlistPtr root = fromBinary(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT
        || stringOf(plist_dict_get_item(root.get(), "$archiver")) != QLatin1String("NSKeyedArchiver"))
        return std::nullopt;
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    if (!objects || plist_get_node_type(objects) != PLIST_ARRAY || !top || plist_get_node_type(top) != PLIST_DICT)
        return std::nullopt;
    plist_t rootObject = dereference(objects, plist_dict_get_item(top, "root"));
    if (!rootObject || plist_get_node_type(rootObject) != PLIST_DICT)
        return std::nullopt;
    const QString cls = classNameOf(objects, rootObject);
    if (cls != QLatin1String("NSDictionary") && cls != QLatin1String("NSMutableDictionary"))
        return std::nullopt;
    plist_t keys = plist_dict_get_item(rootObject, "NS.keys");
    plist_t values = plist_dict_get_item(rootObject, "NS.objects");
    // Keys and values are parallel arrays paired by position, so unequal lengths reject the whole
    // archive.
    if (!keys || !values || plist_get_node_type(keys) != PLIST_ARRAY || plist_get_node_type(values) != PLIST_ARRAY
        || plist_array_get_size(keys) != plist_array_get_size(values))
        return std::nullopt;
    Dictionary result;
    for (uint32_t i = 0; i < plist_array_get_size(keys); ++i) {
        plist_t key = dereference(objects, plist_array_get_item(keys, i));
        plist_t value = dereference(objects, plist_array_get_item(values, i));
        // A reference that leads nowhere or a key that is no text costs this pair alone; the rest
        // is still read.
        if (!key || plist_get_node_type(key) != PLIST_STRING || !value)
            continue;
        // An archived object shows up as a dictionary node. Of these only NSURL has a place in
        // Value, and it is read from NS.relative without consulting NS.base.
        if (plist_get_node_type(value) == PLIST_DICT) {
            if (classNameOf(objects, value) == QLatin1String("NSURL"))
                result[stringOf(key)] = Url{stringOf(dereference(objects, plist_dict_get_item(value, "NS.relative")))};
            continue;
        }
        if (auto plain = plainValue(value))
            result[stringOf(key)] = *plain;
    }
    return result;
}

QByteArray propertyListDictionary(const Dictionary &dictionary)
{
    PlistPtr root(plist_new_dict());
    for (const auto &[key, value] : dictionary)
        plist_dict_set_item(root.get(), key.toUtf8().constData(), plainNode(value));
    return toBinary(root.get());
}

std::optional<Dictionary> readPropertyListDictionary(const QByteArray &bytes)
{
    PlistPtr root = fromBinary(bytes);
    if (!root || plist_get_node_type(root.get()) != PLIST_DICT)
        return std::nullopt;
    Dictionary result;
    plist_dict_iter iterator = nullptr;
    plist_dict_new_iter(root.get(), &iterator);
    for (;;) {
        char *key = nullptr;
        plist_t value = nullptr;
        plist_dict_next_item(root.get(), iterator, &key, &value);
        // A null key marks the end. Each key is a copy to be freed on its turn, while value still
        // belongs to root.
        if (!key)
            break;
        if (auto plain = plainValue(value))
            result[QString::fromUtf8(key)] = *plain;
        free(key);
    }
    free(iterator);
    return result;
}

} // namespace quorvel::KeyedArchive
