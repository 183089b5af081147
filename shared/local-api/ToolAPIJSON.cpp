#include "shared/local-api/ToolAPIJSON.h"

#include "platform/foundation/JsonCoding.h"
#include "shared/local-api/LocalHTTPServerCore.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <vector>

#include <malloc.h>

namespace quorvel::ToolAPIJSON {

QByteArray errorObject(const QString &message)
{
    const nlohmann::json object = {{"error", message.toStdString()}};
    return QByteArray::fromStdString(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

QByteArray compact(const nlohmann::json &object)
{
    try {
        return QByteArray::fromStdString(object.dump());
    } catch (const nlohmann::json::exception &) {
        return QByteArrayLiteral("{}");
    }
}

int maxDepth()
{
    return coding::DecodeLimits{}.maxDepth;
}

bool nestsTooDeep(const QByteArray &bytes)
{
    for (const char c : bytes) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        return (c == '{' || c == '[') && !coding::nestingWithin(bytes, maxDepth());
    }
    return false;
}

QString tooDeepMessage()
{
    return QStringLiteral("Request body is nested deeper than %1 levels.").arg(maxDepth());
}

nlohmann::json parse(const QByteArray &bytes)
{
    if (!coding::nestingWithin(bytes, maxDepth()))
        return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
}

nlohmann::json objectOrEmpty(const std::optional<QByteArray> &body)
{
    if (!body)
        return nlohmann::json::object();
    nlohmann::json parsed = parse(*body);
    return parsed.is_object() ? parsed : nlohmann::json::object();
}

namespace {

// nlohmann's document on a 64-bit C++ library: a value is 16 bytes, an array a vector of values
// (grown by doubling, so up to twice what it holds), an object a tree of nodes each holding a
// key and a value, a string a std::string on the heap; every allocation costs the allocator a
// header of its own.
constexpr std::uint64_t valueBytes = 16;
constexpr std::uint64_t allocationBytes = 16;
constexpr std::uint64_t stringBytes = 32;
constexpr std::uint64_t treeNodeBytes = 32 + stringBytes + valueBytes + allocationBytes;

std::uint64_t heapText(std::size_t length)
{
    // Up to 15 characters live inside the std::string.
    return length > 15 ? length + 1 + allocationBytes : 0;
}

class CostCounter : public nlohmann::json_sax<nlohmann::json> {
public:
    std::uint64_t cost = valueBytes;

    bool null() override { return place(); }
    bool boolean(bool) override { return place(); }
    bool number_integer(number_integer_t) override { return place(); }
    bool number_unsigned(number_unsigned_t) override { return place(); }
    bool number_float(number_float_t, const string_t &) override { return place(); }
    bool string(string_t &text) override
    {
        cost += stringBytes + allocationBytes + heapText(text.size());
        return place();
    }
    bool binary(binary_t &bytes) override
    {
        cost += 48 + allocationBytes + bytes.size();
        return place();
    }
    bool start_object(std::size_t) override
    {
        cost += 48 + allocationBytes;
        place();
        m_inArray.push_back(false);
        return true;
    }
    bool key(string_t &name) override
    {
        cost += treeNodeBytes + heapText(name.size());
        return true;
    }
    bool end_object() override
    {
        m_inArray.pop_back();
        return true;
    }
    bool start_array(std::size_t) override
    {
        cost += 24 + allocationBytes;
        place();
        m_inArray.push_back(true);
        return true;
    }
    bool end_array() override
    {
        m_inArray.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }

private:
    // A value's own place: in an array's storage; in an object's node, counted with its key.
    bool place()
    {
        if (!m_inArray.empty() && m_inArray.back())
            cost += 2 * valueBytes;
        return true;
    }

    std::vector<bool> m_inArray;
};

// The cost of the parsed bodies held now, in the whole process.
struct HeldBodies {
    std::mutex lock;
    std::uint64_t held = 0;
};

HeldBodies &heldBodies()
{
    static HeldBodies *bodies = new HeldBodies;
    return *bodies;
}

// A document above this many bytes goes back to the system when it is gone; below it, the trim
// would cost more than the memory it gives back.
constexpr std::uint64_t trimmedAboveBytes = 8u << 20;

QString mebibytes(std::uint64_t bytes)
{
    return QString::number(double(bytes) / double(1 << 20), 'f', 1) + QStringLiteral(" MiB");
}

} // namespace

std::uint64_t parsedCost(const QByteArray &bytes)
{
    CostCounter counter;
    nlohmann::json::sax_parse(bytes.constBegin(), bytes.constEnd(), &counter, nlohmann::json::input_format_t::json, false);
    return counter.cost;
}

std::uint64_t parsedBodiesBudget()
{
    return std::uint64_t(LocalHTTPLimits{}.maxHeldBodyBytes);
}

std::optional<Refusal> prepare(HTTPRequest &request)
{
    if (!request.body)
        return std::nullopt;
    const std::uint64_t cost = parsedCost(*request.body);
    const std::uint64_t budget = parsedBodiesBudget();
    if (cost > budget)
        return Refusal{413, QStringLiteral("The request body's JSON would take %1 to hold, more than the %2 the tool API holds for the "
                                           "bodies of all its requests together: send less in one request.")
                                .arg(mebibytes(cost), mebibytes(budget))};
    {
        const std::lock_guard guard(heldBodies().lock);
        if (heldBodies().held + cost > budget)
            return Refusal{503, QStringLiteral("The tool API holds as much JSON of other requests as it may (%1 together): send the "
                                               "request again once they are answered.")
                                    .arg(mebibytes(budget))};
        heldBodies().held += cost;
    }
    auto *document = new nlohmann::json(parse(*request.body));
    request.parsedBody = std::shared_ptr<const nlohmann::json>(document, [cost](const nlohmann::json *parsed) {
        delete parsed;
        {
            const std::lock_guard guard(heldBodies().lock);
            heldBodies().held -= cost;
        }
        // Its many small blocks go back to the system rather than stay with the allocator, which
        // would keep them for good.
        if (cost > trimmedAboveBytes)
            ::malloc_trim(0);
    });
    return std::nullopt;
}

std::shared_ptr<const nlohmann::json> document(const HTTPRequest &request)
{
    if (request.parsedBody)
        return request.parsedBody;
    return std::make_shared<const nlohmann::json>(request.body ? parse(*request.body)
                                                               : nlohmann::json(nlohmann::json::value_t::discarded));
}

nlohmann::json objectOrEmpty(const HTTPRequest &request)
{
    const std::shared_ptr<const nlohmann::json> parsed = document(request);
    return parsed->is_object() ? *parsed : nlohmann::json::object();
}

} // namespace quorvel::ToolAPIJSON
