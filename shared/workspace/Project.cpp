/*
 * Builds projects, derives their slugs, hashes them and converts them to and from JSON. Slugs set
 * by make() and by decoding pass through slugify(), which rests on hyphenatedName(), so both
 * routes apply one rule. One template lists the JSON keys for both directions, with compile-time
 * branches where reading and writing differ.
 */
#include "shared/workspace/Project.h"

#include "platform/foundation/JsonCoding.h"
#include "platform/foundation/TextUtilities.h"

namespace quorvel {

namespace {

ChatThreadModel newChatThread()
{
    ChatThreadModel thread;
    thread.id = QUuid::createUuid();
    thread.title = QStringLiteral("New chat");
    thread.createdAt = QDateTime::currentDateTimeUtc();
    thread.updatedAt = QDateTime::currentDateTimeUtc();
    return thread;
}

} // namespace

QString Project::hyphenatedName(const QString &text)
{
    QString kept;
    // Walks whole code points, so a letter stored as a surrogate pair is tested as one. Only the
    // plain space turns into a hyphen; other characters that are not kept vanish, so "a/b" gives
    // "ab".
    for (const char32_t codePoint : text.toUcs4()) {
        if (codePoint == U' ')
            kept += QLatin1Char('-');
        else if (codePoint == U'-' || Text::isAlphanumeric(codePoint))
            kept += QString::fromUcs4(&codePoint, 1);
    }
    // One pass turns "---" into "--", hence the loop. "my  film - v2!" becomes "my--film---v2"
    // above and "my-film-v2" here.
    while (kept.contains(QStringLiteral("--")))
        kept.replace(QStringLiteral("--"), QStringLiteral("-"));
    kept = Text::trimmingCharacter(kept, QLatin1Char('-'));
    // The cut can fall right after a hyphen, so the end is trimmed again. Counting graphemes keeps
    // a letter and its combining marks together.
    if (Text::graphemeCount(kept) > 100)
        kept = Text::trimmingCharacter(Text::graphemePrefix(kept, 100), QLatin1Char('-'));
    return kept;
}

QString Project::slugify(const QString &text)
{
    const QString kept = hyphenatedName(text.toLower());
    // The fallback satisfies the rule itself, so slugging it again leaves it unchanged.
    return kept.isEmpty() ? QStringLiteral("untitled-project") : kept;
}

Project Project::make(const QUuid &id, const std::optional<QString> &slug, Draft draft, QDateTime createdAt,
                      QDateTime modifiedAt, ChatThreadModel chatThread)
{
    Project project;
    project.id = id;
    // Must run before the draft is moved from, as it may read the draft's name. A slug that is
    // given but empty still counts as given: it yields "untitled-project", not the draft's name.
    project.slug = slugify(slug.value_or(draft.name));
    project.draft = std::move(draft);
    project.createdAt = std::move(createdAt);
    project.modifiedAt = std::move(modifiedAt);
    project.chatThread = std::move(chatThread);
    return project;
}

Project Project::newEmpty(const QString &name, const std::optional<QString> &ownerID)
{
    Draft draft;
    draft.id = QUuid::createUuid();
    draft.name = name;
    draft.createdAt = QDateTime::currentDateTimeUtc();
    draft.modifiedAt = QDateTime::currentDateTimeUtc();
    draft.width = 1080;
    draft.height = 1920;
    draft.fps = 30;
    draft.duration = 0;
    ChatThreadModel thread = newChatThread();
    // No slug is passed, so it follows from the name. The new thread becomes the active one and is
    // not entered in chatThreadOrder, which stays empty.
    Project project = make(QUuid::createUuid(), std::nullopt, std::move(draft), QDateTime::currentDateTimeUtc(),
                           QDateTime::currentDateTimeUtc(), std::move(thread));
    project.ownerID = ownerID;
    return project;
}

Project::EditorSyncSignature Project::editorSyncSignature() const
{
    // Milliseconds survive as the fraction: 1700000000123 ms gives 1700000000.123. The
    // one-millisecond steps of Draft::markEdited() therefore still change the signature, while a
    // change to the project's own modifiedAt alone does not.
    return {id, static_cast<double>(draft.modifiedAt.toMSecsSinceEpoch()) / 1000.0};
}

size_t qHash(const Project &project, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, project.id);
    seed = combine(seed, project.slug);
    seed = combine(seed, qHash(project.draft));
    seed = combine(seed, project.createdAt);
    seed = combine(seed, project.modifiedAt);
    seed = combine(seed, qHash(project.chatThread));
    seed = combine(seed, project.internalAssets.size());
    for (const AssetModel &asset : project.internalAssets)
        seed = combine(seed, qHash(asset));
    // Unordered collections: an order-independent sum of their elements' hashes.
    size_t deleted = 0;
    // Two equal hashes may iterate in different orders, and a sum ignores order. The XOR joins
    // each key to its value before adding.
    for (auto it = project.deletedAssets.begin(); it != project.deletedAssets.end(); ++it)
        deleted += qHash(it.key()) ^ qHash(it.value());
    seed = combine(seed, deleted);
    size_t inactive = 0;
    for (auto it = project.inactiveChatThreads.begin(); it != project.inactiveChatThreads.end(); ++it)
        inactive += qHash(it.key()) ^ qHash(it.value());
    seed = combine(seed, inactive);
    seed = combine(seed, project.chatThreadOrder);
    // The leading 1 or 0 marks whether there is an owner, so an empty owner ID is not folded in
    // the same way as none.
    seed = project.ownerID ? combine(combine(seed, 1), *project.ownerID) : combine(seed, 0);
    seed = combine(seed, qHash(project.starredAssetKeys));
    return seed;
}

} // namespace quorvel

namespace quorvel::coding {

namespace {

// The keys in order; the slug is read through the rule, "deletedAssets" read but never written.
template <class C>
void codeProject(C &c, Project &project)
{
    c.required("id", project.id);
    std::optional<QString> slug = project.slug;
    if constexpr (C::decoding)
        c.optional("slug", slug);
    else
        c.required("slug", project.slug);
    c.required("draft", project.draft);
    // Needs the draft decoded above, whose name stands in for an absent slug. Being in a
    // decoding-only branch, this assignment is not compiled into the encoder's path, where the
    // project is really const.
    if constexpr (C::decoding)
        project.slug = Project::slugify(slug.value_or(project.draft.name));
    c.required("createdAt", project.createdAt);
    c.required("modifiedAt", project.modifiedAt);
    c.required("chatThread", project.chatThread);
    c.optionalNonEmpty("internalAssets", project.internalAssets);
    // Removed assets do not survive an encode and decode, although equality and the hash count
    // them.
    if constexpr (C::decoding)
        c.optionalNonEmpty("deletedAssets", project.deletedAssets);
    c.optionalNonEmpty("inactiveChatThreads", project.inactiveChatThreads);
    c.optionalNonEmpty("chatThreadOrder", project.chatThreadOrder);
    c.optional("ownerID", project.ownerID);
    c.optionalNonEmpty("starredAssetKeys", project.starredAssetKeys);
}

} // namespace

nlohmann::json Codec<Project>::encode(const Project &project, CodingContext &context)
{
    nlohmann::json object = nlohmann::json::object();
    JsonEncoder c(object, context);
    codeProject(c, const_cast<Project &>(project)); // the encoder only reads
    return object;
}

void Codec<Project>::decode(const nlohmann::json &value, Project &out, CodingContext &context)
{
    JsonDecoder c(detail::expectObject(value, context.path), context);
    // Decoded into a local, so a failure partway leaves `out` as it was.
    Project project;
    codeProject(c, project);
    out = std::move(project);
}

} // namespace quorvel::coding
