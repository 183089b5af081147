/*
 * Turns a binary NSKeyedArchiver property list whose root is a dictionary into text keys with text
 * or URL values. dictionary first checks size, header and declared object count, then parses,
 * checks the archive's outer structure and passes each key and value to Resolver, which follows
 * references through "$objects". A fault in the structure gives nothing at all, while a key or
 * value that cannot be resolved drops just its pair. The nodes belong to the parsed tree, and the
 * result holds its own copies of the texts.
 */
#include "final-cut-agent/media/EventMetadataArchive.h"

#include <QUrl>

#include <plist/plist.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace quorvel::EventMetadataArchive {

namespace {

// Freeing the root frees the whole tree, so nodes obtained from it must not be freed on their own.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};

QString stringValue(plist_t node)
{
    // The library hands out an allocated copy that the caller must free. If it gives none, the
    // result is an empty text.
    char *text = nullptr;
    plist_get_string_val(node, &text);
    QString result = QString::fromUtf8(text ? text : "");
    std::free(text);
    return result;
}

// Accepts null, so the result of a lookup for a missing key can be tested directly.
bool isType(plist_t node, plist_type type)
{
    return node && plist_get_node_type(node) == type;
}

// Follows UID references into "$objects", refusing references out of range, chains deeper
// than the cap and chains that come back to an object already on the way.
class Resolver {
public:
    // The array is borrowed and must outlive the resolver.
    explicit Resolver(plist_t objects) : m_objects(objects), m_count(plist_array_get_size(objects)) {}

    std::optional<Value> value(plist_t node) { return valueAt(node, 0); }

    // A text, written plainly or as an NSString object.
    std::optional<QString> text(plist_t node, int depth = 0)
    {
        // The step lives until this method returns, so its object stays on the chain while the
        // nested "NS.string" is followed.
        Step step(*this, node, depth);
        if (!step.ok())
            return std::nullopt;
        plist_t object = step.object();
        if (isType(object, PLIST_STRING))
            return stringValue(object);
        if (isType(object, PLIST_DICT) && isStringClass(className(object)))
            return text(plist_dict_get_item(object, "NS.string"), depth + 1);
        return std::nullopt;
    }

    // Follows one reference without recording it on the chain. The result is null for an index out
    // of range, so callers test its type next.
    plist_t dereference(plist_t node)
    {
        if (!isType(node, PLIST_UID))
            return node;
        uint64_t index = 0;
        plist_get_uid_val(node, &index);
        return index < m_count ? plist_array_get_item(m_objects, uint32_t(index)) : nullptr;
    }

    // Needs a dictionary node. A missing or malformed class gives an empty name, which matches
    // none of the names compared with it.
    QString className(plist_t object)
    {
        plist_t cls = dereference(plist_dict_get_item(object, "$class"));
        if (!isType(cls, PLIST_DICT))
            return {};
        plist_t name = plist_dict_get_item(cls, "$classname");
        return isType(name, PLIST_STRING) ? stringValue(name) : QString();
    }

private:
    // One object on the current reference chain; ok() is false when the chain may not go on.
    class Step {
    public:
        Step(Resolver &resolver, plist_t node, int depth) : m_resolver(resolver)
        {
            // A depth equal to the cap is still allowed. Nodes written inline count towards the
            // depth too, though they do not join the chain.
            if (!node || depth > maxReferenceDepth)
                return;
            if (isType(node, PLIST_UID)) {
                uint64_t index = 0;
                plist_get_uid_val(node, &index);
                if (index >= resolver.m_count)
                    return;
                // Only objects still being followed are on the chain, so two values may share one
                // object. If object 3 has an "NS.string" that refers to 3, the second visit finds
                // it and stops.
                for (uint64_t onChain : resolver.m_chain)
                    if (onChain == index)
                        return;
                resolver.m_chain.push_back(index);
                m_pushed = true;
                m_object = plist_array_get_item(resolver.m_objects, uint32_t(index));
            } else {
                m_object = node;
            }
        }
        ~Step()
        {
            // Steps end in reverse order of their creation, so the last entry is the one this step
            // pushed. Steps that pushed nothing must not pop.
            if (m_pushed)
                m_resolver.m_chain.pop_back();
        }
        // A copy would pop the same entry a second time.
        Step(const Step &) = delete;
        Step &operator=(const Step &) = delete;
        bool ok() const { return m_object != nullptr; }
        plist_t object() const { return m_object; }

    private:
        Resolver &m_resolver;
        plist_t m_object = nullptr;
        bool m_pushed = false;
    };

    static bool isStringClass(const QString &name)
    {
        return name == QLatin1String("NSString") || name == QLatin1String("NSMutableString");
    }

    // Texts and URLs are the only results; numbers, arrays and other classes give nothing.
    std::optional<Value> valueAt(plist_t node, int depth)
    {
        Step step(*this, node, depth);
        if (!step.ok())
            return std::nullopt;
        plist_t object = step.object();
        if (isType(object, PLIST_STRING))
            return Value(stringValue(object));
        if (!isType(object, PLIST_DICT))
            return std::nullopt;
        const QString cls = className(object);
        if (isStringClass(cls)) {
            if (auto plain = text(plist_dict_get_item(object, "NS.string"), depth + 1))
                return Value(*plain);
            return std::nullopt;
        }
        if (cls == QLatin1String("NSURL") || cls == QLatin1String("NSMutableURL")) {
            if (auto url = urlText(object, depth))
                return Value(Url{*url});
        }
        return std::nullopt;
    }

    // An NSURL's relative text, resolved against its base ("$null" for none).
    std::optional<QString> urlText(plist_t object, int depth)
    {
        const auto relative = text(plist_dict_get_item(object, "NS.relative"), depth + 1);
        if (!relative)
            return std::nullopt;
        // The undereferenced node is kept because Step below needs the reference itself to record
        // it and detect a base that leads back to its own URL.
        plist_t baseNode = plist_dict_get_item(object, "NS.base");
        plist_t base = dereference(baseNode);
        if (!base || isType(base, PLIST_STRING))  // "$null" is the string at index 0
            return relative;
        Step step(*this, baseNode, depth + 1);
        if (!step.ok() || !isType(step.object(), PLIST_DICT))
            return std::nullopt;
        const auto baseText = urlText(step.object(), depth + 1);
        if (!baseText)
            return std::nullopt;
        // A base path "/Media/" and "clip.mov" give "/Media/clip.mov". Without the closing slash,
        // "clip.mov" would replace "Media".
        return QUrl(*baseText).resolved(QUrl(*relative)).toString();
    }

    plist_t m_objects;
    uint32_t m_count;
    std::vector<uint64_t> m_chain;
};

// The object count that a binary property list's trailer (its last 32 bytes) declares: read
// before the parser sees the bytes, so an oversized object table is never parsed.
std::optional<quint64> declaredObjectCount(const QByteArray &blob)
{
    constexpr qsizetype headerBytes = 8;
    constexpr qsizetype trailerBytes = 32;
    // Checked first, because otherwise the trailer pointer could start before the data.
    if (blob.size() < headerBytes + trailerBytes)
        return std::nullopt;
    const auto *trailer = reinterpret_cast<const unsigned char *>(blob.constData() + blob.size() - trailerBytes);
    quint64 count = 0;
    // Bytes 8 to 15 hold the count with the highest byte first: 1 followed by 44 at the end gives
    // 1 * 256 + 44 = 300.
    for (int i = 8; i < 16; ++i)
        count = (count << 8) | trailer[i];
    return count;
}

} // namespace

std::optional<Dictionary> dictionary(const QByteArray &blob)
{
    if (blob.size() > maxBlobBytes || !blob.startsWith("bplist00"))
        return std::nullopt;
    const auto objectCount = declaredObjectCount(blob);
    if (!objectCount || *objectCount > maxObjects)
        return std::nullopt;
    plist_t parsed = nullptr;
    // The return code is not needed: if no tree comes back, parsed stays null and the type check
    // below refuses it.
    plist_from_bin(blob.constData(), uint32_t(blob.size()), &parsed);
    const std::unique_ptr<void, PlistFree> root(parsed);
    if (!isType(root.get(), PLIST_DICT))
        return std::nullopt;
    plist_t archiver = plist_dict_get_item(root.get(), "$archiver");
    if (!isType(archiver, PLIST_STRING) || stringValue(archiver) != QLatin1String("NSKeyedArchiver"))
        return std::nullopt;
    plist_t objects = plist_dict_get_item(root.get(), "$objects");
    plist_t top = plist_dict_get_item(root.get(), "$top");
    // The declared count was only the trailer's word; this checks the parsed array that references
    // index into.
    if (!isType(objects, PLIST_ARRAY) || !isType(top, PLIST_DICT) || plist_array_get_size(objects) > maxObjects)
        return std::nullopt;

    Resolver resolver(objects);
    plist_t rootObject = resolver.dereference(plist_dict_get_item(top, "root"));
    if (!isType(rootObject, PLIST_DICT))
        return std::nullopt;
    const QString cls = resolver.className(rootObject);
    if (cls != QLatin1String("NSDictionary") && cls != QLatin1String("NSMutableDictionary"))
        return std::nullopt;
    plist_t keys = plist_dict_get_item(rootObject, "NS.keys");
    plist_t values = plist_dict_get_item(rootObject, "NS.objects");
    // Keys and values pair up by position, so lists of different length cannot be matched.
    if (!isType(keys, PLIST_ARRAY) || !isType(values, PLIST_ARRAY) || plist_array_get_size(keys) != plist_array_get_size(values))
        return std::nullopt;

    Dictionary result;
    for (uint32_t i = 0; i < plist_array_get_size(keys); ++i) {
        const auto key = resolver.text(plist_array_get_item(keys, i));
        if (!key)
            continue;
        if (auto value = resolver.value(plist_array_get_item(values, i)))
            result.insert(*key, std::move(*value));
    }
    // May be empty when no pair could be resolved, which differs from the absent result for a
    // refused archive.
    return result;
}

} // namespace quorvel::EventMetadataArchive
