#include "platform/foundation/YamlNode.h"

#include "platform/foundation/LargeMemoryBlock.h"
#include "platform/foundation/NumberFormat.h"

#include <QHash>
#include <QSet>

#include <yaml.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quorvel::yaml {

// What the composer and the builders set on a node below its public face.
struct YamlNodeAccess {
    static std::uint8_t tagIndex(const YamlNode &node) { return node.m_tag; }
    static void setTagIndex(YamlNode &node, std::uint8_t index) { node.m_tag = index; }
};

namespace {

std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

// The core schema's tag texts by index (0: no tag), made once: every node of a tag shares one copy.
const QString &coreTagText(std::uint8_t index)
{
    static const auto texts = [] {
        std::array<QString, std::size(detail::coreTags)> made;
        for (std::size_t i = 1; i < made.size(); ++i)
            made[i] = QString::fromLatin1(detail::coreTags[i]);
        return made;
    }();
    return index < texts.size() ? texts[index] : texts[0];
}

// The indexes of the core schema's tags, in the order of detail::coreTags.
namespace CoreTag {
constexpr std::uint8_t null = 1, boolean = 2, integer = 3, floating = 4, string = 5, sequence = 6, mapping = 7;
} // namespace CoreTag
static_assert(std::string_view(detail::coreTags[CoreTag::null]) == YamlTag::null
              && std::string_view(detail::coreTags[CoreTag::boolean]) == YamlTag::boolean
              && std::string_view(detail::coreTags[CoreTag::integer]) == YamlTag::integer
              && std::string_view(detail::coreTags[CoreTag::floating]) == YamlTag::floating
              && std::string_view(detail::coreTags[CoreTag::string]) == YamlTag::string
              && std::string_view(detail::coreTags[CoreTag::sequence]) == YamlTag::sequence
              && std::string_view(detail::coreTags[CoreTag::mapping]) == YamlTag::mapping);

// The index of a tag's text; detail::customTag for a tag outside the core schema.
std::uint8_t coreTagIndexOf(const QString &tag)
{
    if (tag.isEmpty())
        return 0;
    for (std::uint8_t index = 1; index < std::size(detail::coreTags); ++index) {
        if (tag == QLatin1String(detail::coreTags[index]))
            return index;
    }
    return detail::customTag;
}

std::uint8_t resolvePlainScalarTagIndex(const QString &text);

YamlMark markOf(const yaml_mark_t &mark)
{
    return {static_cast<int>(mark.line) + 1, static_cast<int>(mark.column) + 1};
}

QString utf8(const yaml_char_t *text)
{
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

YamlScalarStyle styleOf(yaml_scalar_style_t style)
{
    switch (style) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::singleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE: return YamlScalarStyle::doubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE: return YamlScalarStyle::literal;
    case YAML_FOLDED_SCALAR_STYLE: return YamlScalarStyle::folded;
    default: return YamlScalarStyle::plain;
    }
}

QString expandedTag(const QString &tag)
{
    if (tag.startsWith(QLatin1String("!!")))
        return QStringLiteral("tag:yaml.org,2002:") + tag.mid(2);
    return tag;
}

YamlError errorOf(const yaml_parser_t &parser)
{
    const QString problem = QString::fromUtf8(parser.problem ? parser.problem : "");
    switch (parser.error) {
    case YAML_READER_ERROR:
        return YamlError::reader(problem, static_cast<qint64>(parser.problem_offset), parser.problem_value);
    case YAML_SCANNER_ERROR:
    case YAML_PARSER_ERROR:
    case YAML_COMPOSER_ERROR: {
        std::optional<YamlError::Context> context;
        if (parser.context && *parser.context)
            context = YamlError::Context{QString::fromUtf8(parser.context), markOf(parser.context_mark)};
        const auto kind = parser.error == YAML_SCANNER_ERROR  ? YamlError::Kind::scanner
                          : parser.error == YAML_PARSER_ERROR ? YamlError::Kind::parser
                                                              : YamlError::Kind::composer;
        return YamlError(kind, problem, markOf(parser.problem_mark), context);
    }
    case YAML_MEMORY_ERROR: return YamlError(YamlError::Kind::memory, QStringLiteral("out of memory"));
    default: return YamlError(YamlError::Kind::parser, problem.isEmpty() ? QStringLiteral("unknown error") : problem);
    }
}

// The memory of one composed document's nodes and their children lists: blocks handed out in
// order and given back whole once the last node of the document has gone, so that composing costs
// no allocation per node and a document's nodes lie together. Each node (through its control
// block) and the composer while it works hold the arena, and a list goes with its node; the last
// to let go deletes the arena, on whichever thread that is.
class NodeArena {
public:
    NodeArena() = default;
    NodeArena(const NodeArena &) = delete;
    NodeArena &operator=(const NodeArena &) = delete;

    void hold() { m_holds.fetch_add(1, std::memory_order_relaxed); }
    void release()
    {
        if (m_holds.fetch_sub(1, std::memory_order_acq_rel) == 1)
            delete this;
    }
    // Only from the composer's thread.
    void *allocate(std::size_t bytes, std::size_t alignment)
    {
        std::size_t offset = (m_used + alignment - 1) & ~(alignment - 1);
        if (m_blocks.empty() || offset + bytes > m_blockBytes) {
            // Blocks grow with the document, so a large one takes few.
            m_blockBytes = std::max(bytes, std::min<std::size_t>(maximumBlockBytes, std::max(minimumBlockBytes, m_total)));
            m_blocks.emplace_back(m_blockBytes);
            m_total += m_blockBytes;
            offset = 0;
        }
        m_used = offset + bytes;
        return m_blocks.back().data() + offset;
    }

private:
    static constexpr std::size_t minimumBlockBytes = 16 * 1024;
    // Blocks of this size are huge pages: a large tree walked by the decoder and the checks after
    // it then costs few misses of the address cache.
    static constexpr std::size_t maximumBlockBytes = LargeMemoryBlock::hugePageBytes;

    ~NodeArena() = default;

    std::atomic<std::size_t> m_holds{1};  // the creator's
    std::vector<LargeMemoryBlock> m_blocks;
    std::size_t m_blockBytes = 0;
    std::size_t m_used = 0;
    std::size_t m_total = 0;
};

// Allocates from a node arena; each allocation holds the arena until it is given back.
template <class T>
struct ArenaAllocator {
    using value_type = T;

    explicit ArenaAllocator(NodeArena *arena) : arena(arena) {}
    template <class U>
    ArenaAllocator(const ArenaAllocator<U> &other) : arena(other.arena) {}

    T *allocate(std::size_t count)
    {
        arena->hold();
        return static_cast<T *>(arena->allocate(count * sizeof(T), alignof(T)));
    }
    void deallocate(T *, std::size_t) { arena->release(); }
    template <class U>
    bool operator==(const ArenaAllocator<U> &other) const { return arena == other.arena; }

    NodeArena *arena;
};

// Whether `key` is already a scalar key of the pairs read so far. A short mapping is scanned; from
// 16 pairs on its keys are kept in `hashed` (filled on first use), so checking a mapping of n keys
// costs linear time without a hash for every small one.
using NodePair = std::pair<YamlNodePtr, YamlNodePtr>;
bool repeatsKey(const NodePair *begin, const NodePair *end, QSet<QString> &hashed, const QString &key)
{
    constexpr std::ptrdiff_t hashedFrom = 16;
    const auto scalarKey = [](const YamlNodePtr &candidate) -> const QString * {
        const YamlNode &resolved = candidate->resolved();
        return resolved.kind == YamlNodeKind::scalar ? &resolved.value : nullptr;
    };
    if (end - begin < hashedFrom) {
        return std::any_of(begin, end, [&](const NodePair &pair) {
            const QString *existing = scalarKey(pair.first);
            return existing && *existing == key;
        });
    }
    if (hashed.isEmpty()) {
        for (const NodePair *pair = begin; pair != end; ++pair) {
            if (const QString *text = scalarKey(pair->first))
                hashed.insert(*text);
        }
    }
    const qsizetype before = hashed.size();
    hashed.insert(key);
    return hashed.size() == before;
}

// Hashes text by its bytes, for finding a std::string by a view of the parser's bytes.
struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

// One short scalar's text and tag, made once per document and shared by every node that repeats
// it (mapping keys, small numbers, names), so that repeating it allocates nothing.
struct SharedScalar {
    QString value;
    std::uint8_t tag = 0;
};

// How large a node is with every alias expanded, which is what the limits judge: nodes and
// scalar characters (both saturating) and levels of the node and below.
struct Expansion {
    std::uint64_t nodes = 1;
    std::uint64_t text = 0;
    int depth = 1;
};

// A node just composed, with its expansion (kept by the composer, not by the node).
struct Composed {
    YamlNodePtr node;
    Expansion expansion;
};

// Builds the tree from libyaml's events. Anchors become visible once their node is complete, so
// an alias can never point into its own ancestors and the tree has no cycles.
class Composer {
public:
    Composer(const QByteArray &text, const YamlLimits &limits) : m_limits(limits)
    {
        yaml_parser_initialize(&m_parser);
        yaml_parser_set_input_string(&m_parser, reinterpret_cast<const unsigned char *>(text.constData()),
                                     static_cast<size_t>(text.size()));
    }
    ~Composer()
    {
        yaml_parser_delete(&m_parser);
        m_arena->release();
    }
    Composer(const Composer &) = delete;
    Composer &operator=(const Composer &) = delete;

    YamlNodePtr compose()
    {
        YamlNodePtr root;
        bool sawDocument = false;
        for (;;) {
            Event event(next());
            switch (event->type) {
            case YAML_STREAM_END_EVENT: return root;
            case YAML_DOCUMENT_START_EVENT:
                if (sawDocument)
                    throw YamlError(YamlError::Kind::composer, QStringLiteral("but found another document"),
                                    markOf(event->start_mark),
                                    YamlError::Context{QStringLiteral("expected a single document in the stream"),
                                                       m_firstDocumentMark});
                sawDocument = true;
                m_firstDocumentMark = markOf(event->start_mark);
                break;
            case YAML_DOCUMENT_END_EVENT: m_anchors.clear(); break;
            case YAML_STREAM_START_EVENT: break;
            default: root = node(event, 1).node; break;
            }
        }
    }

private:
    // Owns one libyaml event.
    struct Event {
        explicit Event(yaml_event_t value) : event(value) {}
        ~Event() { yaml_event_delete(&event); }
        Event(const Event &) = delete;
        Event &operator=(const Event &) = delete;
        const yaml_event_t *operator->() const { return &event; }
        yaml_event_t event;
    };

    yaml_event_t next()
    {
        yaml_event_t event;
        if (!yaml_parser_parse(&m_parser, &event))
            throw errorOf(m_parser);
        return event;
    }

    std::shared_ptr<YamlNode> newNode() { return std::allocate_shared<YamlNode>(ArenaAllocator<YamlNode>(m_arena)); }

    [[noreturn]] void limitExceeded(const yaml_mark_t &mark, const QString &problem)
    {
        throw YamlError(YamlError::Kind::limit, problem, markOf(mark));
    }

    Composed node(const Event &event, int depth)
    {
        if (depth > m_limits.maxDepth)
            tooDeep(event->start_mark);
        switch (event->type) {
        case YAML_ALIAS_EVENT: return alias(event, depth);
        case YAML_SCALAR_EVENT: return scalar(event);
        case YAML_SEQUENCE_START_EVENT: return sequence(event, depth);
        case YAML_MAPPING_START_EVENT: return mapping(event, depth);
        default:
            throw YamlError(YamlError::Kind::composer, QStringLiteral("unexpected event"), markOf(event->start_mark));
        }
    }

    [[noreturn]] void tooDeep(const yaml_mark_t &mark)
    {
        limitExceeded(mark, QStringLiteral("document nests deeper than %1 levels").arg(m_limits.maxDepth));
    }

    // An alias at `depth` puts its whole anchored tree there: every reader that walks the
    // document meets the expanded depth, so that is what the cap judges.
    Composed alias(const Event &event, int depth)
    {
        const QString name = utf8(event->data.alias.anchor);
        const auto found = m_anchors.constFind(name);
        if (found == m_anchors.constEnd())
            throw YamlError(YamlError::Kind::composer, QStringLiteral("found undefined alias '%1'").arg(name),
                            markOf(event->start_mark));
        if (depth - 1 + found->expansion.depth > m_limits.maxDepth)
            tooDeep(event->start_mark);
        auto node = newNode();
        node->kind = YamlNodeKind::alias;
        node->start = markOf(event->start_mark);
        auto extras = new YamlNodeExtras;
        extras->anchor = name;
        extras->target = found->node;
        const std::uint8_t tag = YamlNodeAccess::tagIndex(*found->node);
        if (tag == detail::customTag)
            extras->tag = found->node->tag();
        node->extras = QExplicitlySharedDataPointer<const YamlNodeExtras>(extras);
        YamlNodeAccess::setTagIndex(*node, tag);
        return {std::move(node), found->expansion};
    }

    Composed scalar(const Event &event)
    {
        const auto &data = event->data.scalar;
        auto node = newNode();
        node->scalarStyle = styleOf(data.style);
        node->start = markOf(event->start_mark);
        const std::string_view bytes(reinterpret_cast<const char *>(data.value), data.length);
        const bool implicitTag = !data.tag || (data.tag[0] == '!' && data.tag[1] == 0);
        if (implicitTag && !data.anchor && bytes.size() <= sharedScalarBytes) {
            const SharedScalar &shared = sharedScalar(bytes, node->scalarStyle == YamlScalarStyle::plain && !data.tag);
            node->value = shared.value;
            YamlNodeAccess::setTagIndex(*node, shared.tag);
            const Expansion expansion{1, static_cast<std::uint64_t>(node->value.size()), 1};
            return {std::move(node), expansion};
        }
        node->value = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        const Expansion expansion{1, static_cast<std::uint64_t>(node->value.size()), 1};
        const QString tag = utf8(data.tag);
        if (!tag.isEmpty() && tag != QLatin1String("!"))
            node->setTag(expandedTag(tag));
        else if (node->scalarStyle == YamlScalarStyle::plain && tag.isEmpty())
            YamlNodeAccess::setTagIndex(*node, resolvePlainScalarTagIndex(node->value));
        else
            YamlNodeAccess::setTagIndex(*node, CoreTag::string);
        return finish(std::move(node), utf8(data.anchor), expansion);
    }

    // The shared text and tag of a short scalar: a plain one resolves its tag, any other is text.
    const SharedScalar &sharedScalar(std::string_view bytes, bool resolvesTag)
    {
        auto &shared = resolvesTag ? m_sharedPlain : m_sharedText;
        if (const auto found = shared.find(bytes); found != shared.end())
            return found->second;
        SharedScalar made;
        made.value = QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
        made.tag = resolvesTag ? resolvePlainScalarTagIndex(made.value) : CoreTag::string;
        // Past the cap (a document of many distinct short texts) a text is made for each node.
        if (shared.size() >= sharedScalarLimit) {
            m_unshared = std::move(made);
            return m_unshared;
        }
        return shared.emplace(std::string(bytes), std::move(made)).first->second;
    }

    Composed sequence(const Event &event, int depth)
    {
        auto node = newNode();
        node->kind = YamlNodeKind::sequence;
        node->start = markOf(event->start_mark);
        node->flowStyle = event->data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
        const QString tag = utf8(event->data.sequence_start.tag);
        if (tag.isEmpty() || tag == QLatin1String("!"))
            YamlNodeAccess::setTagIndex(*node, CoreTag::sequence);
        else
            node->setTag(expandedTag(tag));
        const QString anchor = utf8(event->data.sequence_start.anchor);
        // The items gather on the composer's stack and move into a list of their exact size.
        const std::size_t first = m_items.size();
        Expansion expansion;
        for (;;) {
            Event child(next());
            if (child->type == YAML_SEQUENCE_END_EVENT)
                break;
            m_items.push_back(node_(child, depth + 1, expansion));
        }
        node->items = gatheredFrom(m_items, first);
        return finish(std::move(node), anchor, expansion);
    }

    Composed mapping(const Event &event, int depth)
    {
        auto node = newNode();
        node->kind = YamlNodeKind::mapping;
        node->start = markOf(event->start_mark);
        node->flowStyle = event->data.mapping_start.style == YAML_FLOW_MAPPING_STYLE;
        const QString tag = utf8(event->data.mapping_start.tag);
        if (tag.isEmpty() || tag == QLatin1String("!"))
            YamlNodeAccess::setTagIndex(*node, CoreTag::mapping);
        else
            node->setTag(expandedTag(tag));
        const QString anchor = utf8(event->data.mapping_start.anchor);
        QSet<QString> hashedKeys;
        // The pairs gather on the composer's stack and move into a list of their exact size.
        const std::size_t first = m_pairs.size();
        Expansion expansion;
        for (;;) {
            Event keyEvent(next());
            if (keyEvent->type == YAML_MAPPING_END_EVENT)
                break;
            YamlNodePtr key = node_(keyEvent, depth + 1, expansion);
            const YamlNode &resolvedKey = key->resolved();
            if (resolvedKey.kind == YamlNodeKind::scalar
                && repeatsKey(m_pairs.data() + first, m_pairs.data() + m_pairs.size(), hashedKeys, resolvedKey.value)) {
                throw YamlError(YamlError::Kind::duplicatedKeys,
                                QStringLiteral("found duplicated key '%1'").arg(resolvedKey.value), key->start,
                                YamlError::Context{QStringLiteral("while constructing a mapping"), node->start});
            }
            Event valueEvent(next());
            YamlNodePtr value = node_(valueEvent, depth + 1, expansion);
            m_pairs.emplace_back(std::move(key), std::move(value));
        }
        node->pairs = gatheredFrom(m_pairs, first);
        return finish(std::move(node), anchor, expansion);
    }

    // A child node, its expanded size added to its parent's and to the document's total.
    YamlNodePtr node_(const Event &event, int depth, Expansion &parent)
    {
        Composed child = node(event, depth);
        parent.depth = std::max(parent.depth, child.expansion.depth + 1);
        parent.nodes = saturatingAdd(parent.nodes, child.expansion.nodes);
        if (parent.nodes > m_limits.maxExpandedNodes)
            limitExceeded(event->start_mark,
                          QStringLiteral("document expands to more than %1 nodes").arg(m_limits.maxExpandedNodes));
        parent.text = saturatingAdd(parent.text, child.expansion.text);
        if (parent.text > m_limits.maxExpandedText)
            limitExceeded(event->start_mark, QStringLiteral("document text expands to more than %1 characters")
                                                 .arg(m_limits.maxExpandedText));
        return std::move(child.node);
    }

    // The children gathered from `first` on, moved into a list of their exact size in the arena,
    // beside the nodes they point at.
    template <class T>
    YamlChildren<T> gatheredFrom(std::vector<T> &gathered, std::size_t first)
    {
        const std::size_t count = gathered.size() - first;
        if (count == 0)
            return {};
        void *storage = m_arena->allocate(YamlChildren<T>::bytesFor(count), YamlChildren<T>::alignment());
        YamlChildren<T> children = YamlChildren<T>::movedInto(storage, gathered.data() + first, count);
        gathered.resize(first);
        return children;
    }

    Composed finish(std::shared_ptr<YamlNode> node, const QString &anchor, const Expansion &expansion)
    {
        if (!anchor.isEmpty()) {
            // A custom tag read before the anchor keeps its place in the extras.
            auto extras = node->extras ? new YamlNodeExtras(*node->extras) : new YamlNodeExtras;
            extras->anchor = anchor;
            node->extras = QExplicitlySharedDataPointer<const YamlNodeExtras>(extras);
            m_anchors.insert(anchor, {node, expansion});
        }
        return {std::move(node), expansion};
    }

    // Scalars of at most this many bytes share their text; at most this many texts are kept.
    static constexpr std::size_t sharedScalarBytes = 32;
    static constexpr std::size_t sharedScalarLimit = 16384;

    yaml_parser_t m_parser;
    NodeArena *m_arena = new NodeArena;
    YamlLimits m_limits;
    // The children of the collections being read, innermost last.
    std::vector<YamlNodePtr> m_items;
    std::vector<NodePair> m_pairs;
    std::unordered_map<std::string, SharedScalar, TextHash, std::equal_to<>> m_sharedPlain;
    std::unordered_map<std::string, SharedScalar, TextHash, std::equal_to<>> m_sharedText;
    SharedScalar m_unshared;
    QHash<QString, Composed> m_anchors;
    YamlMark m_firstDocumentMark;
};

int writeToByteArray(void *data, unsigned char *buffer, size_t size)
{
    static_cast<QByteArray *>(data)->append(reinterpret_cast<const char *>(buffer), static_cast<qsizetype>(size));
    return 1;
}

// Writes a tree through libyaml's emitter.
class Emitter {
public:
    explicit Emitter(const YamlEmitOptions &options)
        : m_options(options)
    {
        yaml_emitter_initialize(&m_emitter);
        yaml_emitter_set_output(&m_emitter, &writeToByteArray, &m_output);
        yaml_emitter_set_unicode(&m_emitter, options.allowUnicode ? 1 : 0);
        yaml_emitter_set_width(&m_emitter, options.lineWidth);
        yaml_emitter_set_indent(&m_emitter, 2);
    }
    ~Emitter() { yaml_emitter_delete(&m_emitter); }
    Emitter(const Emitter &) = delete;
    Emitter &operator=(const Emitter &) = delete;

    QByteArray write(const YamlNode &root)
    {
        yaml_event_t event;
        yaml_stream_start_event_initialize(&event, YAML_UTF8_ENCODING);
        send(event);
        yaml_document_start_event_initialize(&event, nullptr, nullptr, nullptr, 1);
        send(event);
        node(root);
        yaml_document_end_event_initialize(&event, 1);
        send(event);
        yaml_stream_end_event_initialize(&event);
        send(event);
        return m_output;
    }

private:
    void send(yaml_event_t &event)
    {
        if (!yaml_emitter_emit(&m_emitter, &event))
            throw YamlError(YamlError::Kind::emitter,
                            QString::fromUtf8(m_emitter.problem ? m_emitter.problem : "emitter error"));
    }

    void node(const YamlNode &value)
    {
        yaml_event_t event;
        const YamlNode &node = value.resolved();
        switch (node.kind) {
        case YamlNodeKind::scalar: {
            const QByteArray text = node.value.toUtf8();
            // Text that would read back as another type is quoted.
            const bool isText = node.hasTag(YamlTag::string);
            const std::uint8_t plainTag = isText ? resolvePlainScalarTagIndex(node.value) : 0;
            const bool readsAsNumber = plainTag == CoreTag::integer || plainTag == CoreTag::floating;
            const bool plainReadsBack = !isText || plainTag == CoreTag::string
                                        || (readsAsNumber && !m_options.quoteTextThatReadsAsNumber);
            yaml_scalar_style_t style = YAML_ANY_SCALAR_STYLE;
            if (node.scalarStyle == YamlScalarStyle::singleQuoted || !plainReadsBack)
                style = YAML_SINGLE_QUOTED_SCALAR_STYLE;
            else if (node.scalarStyle == YamlScalarStyle::doubleQuoted)
                style = YAML_DOUBLE_QUOTED_SCALAR_STYLE;
            yaml_scalar_event_initialize(&event, nullptr, nullptr,
                                         reinterpret_cast<yaml_char_t *>(const_cast<char *>(text.constData())),
                                         static_cast<int>(text.size()), plainReadsBack ? 1 : 0, isText ? 1 : 0, style);
            send(event);
            return;
        }
        case YamlNodeKind::sequence:
            yaml_sequence_start_event_initialize(&event, nullptr, nullptr, 1,
                                                 node.flowStyle ? YAML_FLOW_SEQUENCE_STYLE : YAML_ANY_SEQUENCE_STYLE);
            send(event);
            for (const auto &item : node.items)
                this->node(*item);
            yaml_sequence_end_event_initialize(&event);
            send(event);
            return;
        case YamlNodeKind::mapping:
            yaml_mapping_start_event_initialize(&event, nullptr, nullptr, 1,
                                                node.flowStyle ? YAML_FLOW_MAPPING_STYLE : YAML_ANY_MAPPING_STYLE);
            send(event);
            for (const auto &[key, item] : node.pairs) {
                this->node(*key);
                this->node(*item);
            }
            yaml_mapping_end_event_initialize(&event);
            send(event);
            return;
        case YamlNodeKind::alias: throw YamlError(YamlError::Kind::emitter, QStringLiteral("alias without target"));
        }
    }

    YamlEmitOptions m_options;
    yaml_emitter_t m_emitter;
    QByteArray m_output;
};

} // namespace

YamlNode::~YamlNode()
{
    // Children this node alone holds are taken apart here, one at a time; a child someone else
    // still holds only loses this reference.
    std::vector<YamlNodePtr> pending;
    const auto takeChildren = [&pending](YamlNode &node) {
        for (YamlNodePtr &item : node.items)
            pending.push_back(std::move(item));
        for (auto &[key, value] : node.pairs) {
            pending.push_back(std::move(key));
            pending.push_back(std::move(value));
        }
        // An alias's target goes the same way once no copy of the node shares its extras.
        if (node.extras && node.extras->ref.loadRelaxed() == 1 && node.extras->target)
            pending.push_back(std::move(const_cast<YamlNodeExtras &>(*node.extras).target));
        node.items.clear();
        node.pairs.clear();
        node.extras.reset();
    };
    takeChildren(*this);
    while (!pending.empty()) {
        YamlNodePtr node = std::move(pending.back());
        pending.pop_back();
        if (node && node.use_count() == 1)
            takeChildren(const_cast<YamlNode &>(*node));
    }
}

bool YamlNode::isNull() const
{
    const YamlNode &node = resolved();
    return node.kind == YamlNodeKind::scalar && node.hasTag(YamlTag::null);
}

const YamlNode *YamlNode::valueFor(const QString &key) const
{
    const YamlNode &node = resolved();
    for (const auto &[candidate, value] : node.pairs) {
        const YamlNode &keyNode = candidate->resolved();
        if (keyNode.kind == YamlNodeKind::scalar && keyNode.value == key)
            return value.get();
    }
    return nullptr;
}

namespace {

std::shared_ptr<YamlNode> plainScalar(QString text, std::uint8_t tag)
{
    auto node = std::make_shared<YamlNode>();
    node->value = std::move(text);
    YamlNodeAccess::setTagIndex(*node, tag);
    return node;
}

} // namespace

YamlNodePtr YamlNode::scalar(QString text, QString tag, YamlScalarStyle style)
{
    auto node = plainScalar(std::move(text), 0);
    node->setTag(tag);
    node->scalarStyle = style;
    return node;
}

YamlNodePtr YamlNode::null() { return plainScalar(QStringLiteral("null"), CoreTag::null); }
YamlNodePtr YamlNode::boolean(bool value)
{
    return plainScalar(value ? QStringLiteral("true") : QStringLiteral("false"), CoreTag::boolean);
}
YamlNodePtr YamlNode::integer(qint64 value) { return plainScalar(formatInteger(value), CoreTag::integer); }

YamlNodePtr YamlNode::number(double value)
{
    QString text;
    if (std::isnan(value))
        text = QStringLiteral(".nan");
    else if (std::isinf(value))
        text = value > 0 ? QStringLiteral(".inf") : QStringLiteral("-.inf");
    else
        text = formatDouble(value);
    return plainScalar(text, CoreTag::floating);
}

std::shared_ptr<YamlNode> YamlNode::mapping()
{
    auto node = std::make_shared<YamlNode>();
    node->kind = YamlNodeKind::mapping;
    YamlNodeAccess::setTagIndex(*node, CoreTag::mapping);
    return node;
}

std::shared_ptr<YamlNode> YamlNode::sequence()
{
    auto node = std::make_shared<YamlNode>();
    node->kind = YamlNodeKind::sequence;
    YamlNodeAccess::setTagIndex(*node, CoreTag::sequence);
    return node;
}

namespace {

bool isDigit(QChar c, int base)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0' < base;
    return base == 16 && ((u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F'));
}

// How many digits of the base start `text` at `from`.
qsizetype digitsAt(QStringView text, qsizetype from, int base)
{
    qsizetype end = from;
    while (end < text.size() && isDigit(text[end], base))
        ++end;
    return end - from;
}

bool isOneOf(QStringView text, std::initializer_list<const char16_t *> words)
{
    return std::any_of(words.begin(), words.end(), [text](const char16_t *word) { return text == QStringView(word); });
}

// [-+]?[0-9]+ | 0o[0-7]+ | 0x[0-9a-fA-F]+
bool readsAsInteger(QStringView text)
{
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'o' || text[1] == u'x')) {
        const int base = text[1] == u'o' ? 8 : 16;
        if (digitsAt(text, 2, base) == text.size() - 2)
            return true;
    }
    const qsizetype sign = !text.isEmpty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    return text.size() > sign && digitsAt(text, sign, 10) == text.size() - sign;
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)? | [-+]?\.(inf|Inf|INF) | \.(nan|NaN|NAN)
bool readsAsFloat(QStringView text)
{
    if (isOneOf(text, {u".nan", u".NaN", u".NAN"}))
        return true;
    const qsizetype sign = !text.isEmpty() && (text[0] == u'-' || text[0] == u'+') ? 1 : 0;
    const QStringView unsigned_ = text.mid(sign);
    if (isOneOf(unsigned_, {u".inf", u".Inf", u".INF"}))
        return true;
    qsizetype at = 0;
    const qsizetype whole = digitsAt(unsigned_, 0, 10);
    at += whole;
    if (at < unsigned_.size() && unsigned_[at] == u'.') {
        const qsizetype fraction = digitsAt(unsigned_, at + 1, 10);
        if (whole == 0 && fraction == 0)
            return false;
        at += 1 + fraction;
    } else if (whole == 0) {
        return false;
    }
    if (at < unsigned_.size() && (unsigned_[at] == u'e' || unsigned_[at] == u'E')) {
        ++at;
        if (at < unsigned_.size() && (unsigned_[at] == u'-' || unsigned_[at] == u'+'))
            ++at;
        const qsizetype exponent = digitsAt(unsigned_, at, 10);
        if (exponent == 0)
            return false;
        at += exponent;
    }
    return at == unsigned_.size();
}

} // namespace

namespace {

std::uint8_t resolvePlainScalarTagIndex(const QString &text)
{
    // Every text of another type starts with one of these (the empty text is null): the rest is
    // text without further looks.
    if (!text.isEmpty() && !QStringView(u"~nNtTfF+-.0123456789").contains(text.front()))
        return CoreTag::string;
    // Each rule holds for the whole text: a final line break (which no plain scalar read from a
    // document has) makes text, as it does for every other type.
    const QStringView view(text);
    if (isOneOf(view, {u"", u"~", u"null", u"Null", u"NULL"}))
        return CoreTag::null;
    if (isOneOf(view, {u"true", u"True", u"TRUE", u"false", u"False", u"FALSE"}))
        return CoreTag::boolean;
    if (readsAsInteger(view))
        return CoreTag::integer;
    if (readsAsFloat(view))
        return CoreTag::floating;
    return CoreTag::string;
}

} // namespace

QString resolvePlainScalarTag(const QString &text) { return coreTagText(resolvePlainScalarTagIndex(text)); }

const QString &YamlNode::tag() const { return m_tag == detail::customTag ? extras->tag : coreTagText(m_tag); }

void YamlNode::setTag(const QString &tag)
{
    const std::uint8_t index = coreTagIndexOf(tag);
    const bool hadCustom = m_tag == detail::customTag;
    m_tag = index;
    if (index != detail::customTag && !hadCustom)
        return;
    // The extras may be shared with a copy of this node: the changed tag goes into a copy of them.
    auto changed = extras ? new YamlNodeExtras(*extras) : new YamlNodeExtras;
    changed->tag = index == detail::customTag ? tag : QString();
    if (changed->anchor.isEmpty() && !changed->target && changed->tag.isEmpty()) {
        delete changed;
        extras.reset();
        return;
    }
    extras = QExplicitlySharedDataPointer<const YamlNodeExtras>(changed);
}

YamlError::YamlError(Kind kind, QString problem, std::optional<YamlMark> problemMark, std::optional<Context> context)
    : m_kind(kind)
    , m_problem(std::move(problem))
    , m_problemMark(problemMark)
    , m_context(std::move(context))
{
    m_what = description().toStdString();
}

YamlError YamlError::reader(QString problem, std::optional<qint64> offset, qint32 value)
{
    YamlError error(Kind::reader, std::move(problem));
    error.m_offset = offset;
    error.m_value = value;
    error.m_what = error.description().toStdString();
    return error;
}

QString YamlError::description() const
{
    const auto position = [](const YamlMark &mark) {
        return QStringLiteral("line %1, column %2").arg(mark.line).arg(mark.column);
    };
    QStringList parts;
    switch (m_kind) {
    case Kind::reader:
        parts << m_problem;
        if (m_offset)
            parts << QStringLiteral("byte offset: %1").arg(*m_offset);
        parts << QStringLiteral("character: %1").arg(m_value);
        break;
    case Kind::scanner:
    case Kind::parser:
    case Kind::composer:
    case Kind::duplicatedKeys:
    case Kind::limit:
        if (m_problemMark)
            parts << position(*m_problemMark);
        if (!m_problem.isEmpty())
            parts << m_problem;
        if (m_context && !m_context->text.isEmpty())
            parts << QStringLiteral("note (%1): %2").arg(position(m_context->mark), m_context->text);
        break;
    case Kind::memory:
    case Kind::emitter: parts << m_problem; break;
    }
    return parts.join(QStringLiteral(" - "));
}

YamlNodePtr composeYaml(const QByteArray &utf8Text, const YamlLimits &limits)
{
    if (utf8Text.size() > limits.maxBytes)
        throw YamlError(YamlError::Kind::limit, QStringLiteral("YAML text of %1 bytes would take more memory to read than this machine's %2")
                                                    .arg(utf8Text.size())
                                                    .arg(MachineMemory::describe(MachineMemory::physicalBytes())));
    Composer composer(utf8Text, limits);
    return composer.compose();
}

QByteArray emitYaml(const YamlNode &root)
{
    return emitYaml(root, YamlEmitOptions());
}

QByteArray emitYaml(const YamlNode &root, const YamlEmitOptions &options)
{
    Emitter emitter(options);
    return emitter.write(root);
}

} // namespace quorvel::yaml
