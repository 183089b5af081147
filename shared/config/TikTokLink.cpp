/*
 * Turns the JSON body of a status response into a TikTokLinkState, or throws
 * TikTokStatusDecodingError with no partial result. Small helpers treat an absent key and a null
 * alike and reject a value of another JSON type. The rule throughout is that a wrong type fails
 * the whole response, while a string whose content is unusable as a URL or date only leaves its
 * own field unset.
 */
#include "shared/config/TikTokLink.h"

#include "platform/foundation/Iso8601.h"

#include <nlohmann/json.hpp>

namespace quorvel {

namespace {

using nlohmann::json;

[[noreturn]] void missing()
{
    throw TikTokStatusDecodingError("The data couldn't be read because it is missing.");
}

[[noreturn]] void wrongFormat()
{
    throw TikTokStatusDecodingError("The data couldn't be read because it isn't in the correct format.");
}

// The value of an optional key: nothing when absent or null, the value when of the kind.
const json *optionalMember(const json &object, const char *key, json::value_t kind)
{
    // The returned pointer refers into object, so it is valid only while the parsed document
    // lives.
    const auto found = object.find(key);
    if (found == object.end() || found->is_null())
        return nullptr;
    if (found->type() != kind)
        wrongFormat();
    return &*found;
}

std::optional<QString> optionalString(const json &object, const char *key)
{
    const json *value = optionalMember(object, key, json::value_t::string);
    if (!value)
        return std::nullopt;
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QDateTime> optionalDate(const json &object, const char *key)
{
    const auto text = optionalString(object, key);
    if (!text)
        return std::nullopt;
    return parseIso8601AnyPrecision(*text);
}

} // namespace

TikTokLinkState TikTokLinkState::fromStatusResponse(const QByteArray &body)
{
    // The last argument turns parse exceptions off. Malformed input, an empty body included, comes
    // back as a discarded value and is reported through this module's own error type.
    const json root = json::parse(body.constBegin(), body.constEnd(), nullptr, false);
    if (root.is_discarded())
        throw TikTokStatusDecodingError("The data couldn't be read because it isn't in the correct format.");
    // Without this test, a body such as [] would be reported as lacking "linked" instead of as
    // having the wrong format.
    if (!root.is_object())
        wrongFormat();
    const auto linked = root.find("linked");
    if (linked == root.end() || linked->is_null())
        missing();
    // There is no conversion: 1 or "true" for "linked" is refused.
    if (!linked->is_boolean())
        wrongFormat();

    TikTokLinkState state;
    state.linked = linked->get<bool>();
    if (const json *profile = optionalMember(root, "profile", json::value_t::object)) {
        TikTokLinkProfile mapped;
        // A profile of {} still yields a profile, with an empty openID and the other fields unset.
        mapped.openID = optionalString(*profile, "open_id").value_or(QString());
        mapped.displayName = optionalString(*profile, "display_name");
        if (const auto avatar = optionalString(*profile, "avatar_url")) {
            const QUrl url(*avatar, QUrl::StrictMode);
            if (url.isValid() && !url.isEmpty())
                mapped.avatarURL = url;
        }
        state.profile = mapped;
    }
    if (const json *scopes = optionalMember(root, "scopes", json::value_t::array)) {
        for (const json &scope : *scopes) {
            // One element that is not a string, null included, rejects the whole response instead
            // of being skipped.
            if (!scope.is_string())
                wrongFormat();
            state.scopes.append(QString::fromStdString(scope.get<std::string>()));
        }
    }
    state.expiresAt = optionalDate(root, "expires_at");
    state.lastRefreshedAt = optionalDate(root, "last_refreshed_at");
    return state;
}

} // namespace quorvel
