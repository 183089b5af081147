#pragma once

// YAML text as a tree of nodes, read and written through libyaml (which stays inside
// YamlNode.cpp). Mappings keep their keys in document order; scalars keep their style, their
// resolved tag and where they start; an alias stays an alias that points at its anchored node.

#include "platform/foundation/MachineMemory.h"
#include "platform/foundation/QuorvelError.h"
#include "platform/foundation/YamlChildren.h"

#include <QByteArray>
#include <QExplicitlySharedDataPointer>
#include <QSharedData>
#include <QString>

#include <cstdint>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::yaml {

// 1-based, as people count lines and columns.
struct YamlMark {
    int line = 1;
    int column = 1;

    bool operator==(const YamlMark &) const = default;
};

// A byte each, so that the many nodes of a large document take less memory.
enum class YamlNodeKind : std::uint8_t { scalar, sequence, mapping, alias };
enum class YamlScalarStyle : std::uint8_t { plain, singleQuoted, doubleQuoted, literal, folded };

// The tags a plain scalar resolves to (YAML 1.2 core schema); quoted scalars are always text.
namespace YamlTag {
inline constexpr const char *null = "tag:yaml.org,2002:null";
inline constexpr const char *boolean = "tag:yaml.org,2002:bool";
inline constexpr const char *integer = "tag:yaml.org,2002:int";
inline constexpr const char *floating = "tag:yaml.org,2002:float";
inline constexpr const char *string = "tag:yaml.org,2002:str";
inline constexpr const char *sequence = "tag:yaml.org,2002:seq";
inline constexpr const char *mapping = "tag:yaml.org,2002:map";
} // namespace YamlTag

struct YamlNode;
using YamlNodePtr = std::shared_ptr<const YamlNode>;

namespace detail {
// The core schema's tags by the index a node keeps; 0 is no tag.
inline constexpr const char *coreTags[] = {nullptr,          YamlTag::null,   YamlTag::boolean,  YamlTag::integer,
                                           YamlTag::floating, YamlTag::string, YamlTag::sequence, YamlTag::mapping};
inline constexpr std::uint8_t customTag = 0xff;
} // namespace detail

// What few nodes have, kept apart so that the many others do not carry its room.
struct YamlNodeExtras : QSharedData {
    QString anchor;              // the anchor the node defines, or the name an alias uses
    YamlNodePtr target;          // alias: the anchored node
    QString tag;                 // a tag outside the core schema
};

struct YamlNodeAccess;

struct YamlNode {
    YamlNodeKind kind = YamlNodeKind::scalar;
    YamlScalarStyle scalarStyle = YamlScalarStyle::plain;
    bool flowStyle = false;      // collections written in brackets or braces

private:
    friend struct YamlNodeAccess;
    // An index of detail::coreTags, or detail::customTag with the text in the extras: a large
    // document has a tag on every node, and all but a few are the schema's own. It sits here,
    // in the room the bytes above leave.
    std::uint8_t m_tag = 0;

public:
    YamlMark start;
    QString value;               // scalars only
    YamlChildren<YamlNodePtr> items;                          // sequence
    YamlChildren<std::pair<YamlNodePtr, YamlNodePtr>> pairs;  // mapping, in document order
    QExplicitlySharedDataPointer<const YamlNodeExtras> extras; // none: no anchor, no alias, a core tag

    YamlNode() = default;
    YamlNode(const YamlNode &) = default;
    YamlNode &operator=(const YamlNode &) = default;
    // Releases the subtree with a loop, not a recursion: a deep tree built by code (the composer
    // caps what it reads) never exhausts the stack when it goes.
    ~YamlNode();

    // Resolved, or as written when explicit; empty when none.
    const QString &tag() const;
    // Whether the tag is `tag`; one of YamlTag's is most often told by its address alone.
    bool hasTag(const char *tag) const
    {
        if (m_tag == detail::customTag)
            return this->tag() == QLatin1String(tag);
        const char *own = detail::coreTags[m_tag];
        // The same text may lie at more than one address: each library keeps its own copy.
        return own ? own == tag || std::strcmp(own, tag) == 0 : *tag == 0;
    }
    void setTag(const QString &tag);
    // The anchor this node defines, or the name an alias uses; empty when none.
    QString anchor() const { return extras ? extras->anchor : QString(); }
    // An alias's anchored node; none for any other node.
    const YamlNode *target() const { return extras ? extras->target.get() : nullptr; }
    // The node an alias points at, else this node.
    const YamlNode &resolved() const { return kind == YamlNodeKind::alias && target() ? *target() : *this; }
    bool isNull() const;
    bool isQuoted() const { return scalarStyle == YamlScalarStyle::singleQuoted || scalarStyle == YamlScalarStyle::doubleQuoted; }
    // The value under the first key whose scalar text is `key`; none when absent or not a mapping.
    const YamlNode *valueFor(const QString &key) const;

    // Builders for writing.
    static YamlNodePtr scalar(QString text, QString tag = QString::fromLatin1(YamlTag::string),
                              YamlScalarStyle style = YamlScalarStyle::plain);
    static YamlNodePtr null();
    static YamlNodePtr boolean(bool value);
    static YamlNodePtr integer(qint64 value);
    // The shortest text that reads back as `value`, always with a fraction; .inf and .nan as YAML spells them.
    static YamlNodePtr number(double value);
    static std::shared_ptr<YamlNode> mapping();
    static std::shared_ptr<YamlNode> sequence();
};

// The tag a plain scalar's text resolves to.
QString resolvePlainScalarTag(const QString &text);

// Caps that keep text from another process (an agent, a user) from exhausting memory or time.
// The sizes are the machine's: a project's text is refused only when reading it would take more
// memory than the machine has.
struct YamlLimits {
    // Composing takes about nine bytes of nodes for each byte of text, and the decoding after it
    // as much again.
    qsizetype maxBytes = qsizetype(MachineMemory::physicalBytes() / 16);
    int maxDepth = 256;
    // Aliases are not counted: what each costs is its expansion, which the next two bound.
    // Nodes with every alias expanded, which the readers after composition walk and copy at a
    // hundred bytes and more each.
    std::uint64_t maxExpandedNodes = std::uint64_t(MachineMemory::physicalBytes() / 128);
    // Scalar characters with every alias expanded: an alias of a long text must not multiply it
    // past what the texts decoded from it (two bytes a character, and copies) can hold.
    std::uint64_t maxExpandedText = std::uint64_t(MachineMemory::physicalBytes() / 4);
};

// An error of the YAML library: the text is not well-formed YAML, or it breaks a limit.
class YamlError : public QuorvelError {
public:
    enum class Kind { reader, scanner, parser, composer, memory, emitter, duplicatedKeys, limit };

    struct Context {
        QString text;
        YamlMark mark;
    };

    YamlError(Kind kind, QString problem, std::optional<YamlMark> problemMark = std::nullopt,
              std::optional<Context> context = std::nullopt);
    static YamlError reader(QString problem, std::optional<qint64> offset, qint32 value);

    Kind kind() const { return m_kind; }
    const QString &problem() const { return m_problem; }
    const std::optional<YamlMark> &problemMark() const { return m_problemMark; }
    const std::optional<Context> &context() const { return m_context; }
    std::optional<qint64> offset() const { return m_offset; }
    qint32 value() const { return m_value; }

    // One line. A reader error: the problem, "byte offset: n" when known, "character: n". A
    // scanner, parser or composer error: "line l, column c", the problem when not empty, and
    // "note (line l, column c): context" when there is a context; parts joined with " - ".
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    Kind m_kind;
    QString m_problem;
    std::optional<YamlMark> m_problemMark;
    std::optional<Context> m_context;
    std::optional<qint64> m_offset;
    qint32 m_value = 0;
    std::string m_what;
};

// The first document of the text (none for a stream without content); throws YamlError when the
// text is not YAML, holds more than one document, or breaks a limit.
YamlNodePtr composeYaml(const QByteArray &utf8Text, const YamlLimits &limits = {});

struct YamlEmitOptions {
    // Off: every scalar holding a non-ASCII character is written double-quoted with escapes.
    bool allowUnicode = true;
    // Columns before libyaml folds a long scalar; -1 never folds.
    int lineWidth = -1;
    // Text that would read back as a number is quoted; text that would read back as null or a
    // boolean (also the empty text) is quoted whatever this says.
    bool quoteTextThatReadsAsNumber = true;
};

// Block-style YAML text of one document; throws YamlError when libyaml refuses it.
QByteArray emitYaml(const YamlNode &root);
QByteArray emitYaml(const YamlNode &root, const YamlEmitOptions &options);

} // namespace quorvel::yaml
