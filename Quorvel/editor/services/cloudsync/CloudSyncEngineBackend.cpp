// The engine's requests outside lakectl: URLs, the cloud project of a workspace, its details,
// a branch's files, the required workspace files and branch creation through the lakeFS proxy.

#include "Quorvel/editor/services/cloudsync/CloudSyncEngine.h"

#include "platform/foundation/DecodingError.h"
#include "shared/workspace/Project.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <algorithm>

namespace quorvel {

namespace {

// Turns engine operations into HTTP calls on the cloud backend and turns the replies into JSON
// values or errors. A caller builds its URL with makeBackendURL, mostly over a projectPath, and
// awaits request, which sends it through m_httpClient and clears credentials from error bodies.
// The caller then tests the status itself, since request returns a reply of 300 or above like any
// other, and hands a good body to parseJSONObject. ensureCloudProject stores the new project id in
// the workspace, and the other project calls are given that id. Branch creation goes through the
// lakeFS proxy and swaps the bearer header for a basic one.
const QStringList requiredWorkspaceFiles{QStringLiteral(".project_metadata.json"), QStringLiteral(".current_spec.yaml")};

// A response body as quoted in a message: UTF-8, or the empty text when it is not.
QString quotedBody(const QByteArray &body)
{
    // Decoding replaces malformed bytes with replacement characters, so text that does not encode
    // back to the same bytes shows that the body was not UTF-8.
    QString text = QString::fromUtf8(body);
    if (text.toUtf8() != body)
        return QString();
    return text;
}

// The opening has to end inside an unclosed "(HTTP ", because the bracket is closed here: "failed
// to list cloud branches (HTTP " with status 500 and body "busy" gives "failed to list cloud
// branches (HTTP 500): busy".
CloudSyncError httpError(const QString &opening, const CloudSyncHTTPResponse &response)
{
    return CloudSyncError::runtime(opening + QString::number(response.statusCode) + QStringLiteral("): ") +
                                   quotedBody(response.body));
}

// Gives any JSON value a text, so that ids and paths can be compared without a type check first. A
// missing key gives the empty text while an explicit null gives "null", which keeps the two apart.
QString textForm(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isUndefined())
        return QString();
    if (value.isNull())
        return QStringLiteral("null");
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Seventeen significant digits are enough to tell any two doubles apart, and whole numbers
    // stay plain: 5 gives "5".
    if (value.isDouble())
        return QString::number(value.toDouble(), 'g', 17);
    return QString::fromUtf8(value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact)
                                             : QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
}

} // namespace

// All or nothing: [{"id":"a"}, 7] gives an empty array, not the one good entry. A value that is
// missing or is not an array also comes out empty, so callers can loop over the result and call
// toObject() on the entries without checking.
QJsonArray CloudSyncEngine::arrayOfObjects(const QJsonValue &value)
{
    const QJsonArray array = value.toArray();
    const bool allObjects =
        std::all_of(array.cbegin(), array.cend(), [](const QJsonValue &entry) { return entry.isObject(); });
    return allObjects ? array : QJsonArray();
}

QUrl CloudSyncEngine::makeBackendURL(const QString &baseURL, const QString &encodedPath, const QueryItems &queryItems)
{
    QString base = baseURL;
    // One trailing slash is dropped because the path below always begins with one; together they
    // would give "//".
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    QUrl url(base, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.host().isEmpty())
        throw CloudSyncError::validation(QStringLiteral("invalid base URL: ") + base);
    const QString path = encodedPath.startsWith(QLatin1Char('/')) ? encodedPath : QLatin1Char('/') + encodedPath;
    // The base path is read back encoded and the joined text is set in tolerant mode, so existing
    // escapes survive. The default decoded mode would take "%2F" literally and encode its percent
    // sign again as "%252F".
    url.setPath(url.path(QUrl::FullyEncoded) + path, QUrl::TolerantMode);
    if (!queryItems.isEmpty()) {
        QStringList pairs;
        // Both sides are encoded before joining, so a value cannot split the query: ref "a&b"
        // becomes "ref=a%26b".
        for (const auto &[name, value] : queryItems)
            pairs.append(QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value)));
        url.setQuery(pairs.join(QLatin1Char('&')), QUrl::TolerantMode);
    }
    // The first check saw the base alone; the path and query set since then can still make the URL
    // invalid.
    if (!url.isValid())
        throw CloudSyncError::validation(QStringLiteral("invalid URL path: ") + base + path);
    return url;
}

// The id is encoded as a single segment, so "a/b" gives "/api/cloud/projects/a%2Fb" and cannot
// reach another route. The suffix is added as it stands and must already be encoded.
QString CloudSyncEngine::projectPath(const QString &projectID, const QString &suffix)
{
    // "." and ".." would name the collection or the level above it, whatever the encoding.
    if (projectID.isEmpty() || projectID == QLatin1String(".") || projectID == QLatin1String(".."))
        throw CloudSyncError::validation(QStringLiteral("invalid cloud project id: '") + projectID +
                                         QLatin1Char('\''));
    return QStringLiteral("/api/cloud/projects/") + QString::fromLatin1(QUrl::toPercentEncoding(projectID)) + suffix;
}

// Malformed JSON gives a DecodingError, while well-formed JSON of another kind, such as an array,
// gives a runtime CloudSyncError. Callers test the status first, so an error page is not reported
// as bad JSON.
QJsonObject CloudSyncEngine::parseJSONObject(const QByteArray &body)
{
    // Read whole, whatever its size: the exchange took it only while memory holds it.
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    // The parser's own words: fixed texts that never quote the body, which may hold a token.
    if (parseError.error != QJsonParseError::NoError)
        throw coding::DecodingError::dataCorrupted({}, parseError.errorString());
    if (!document.isObject())
        throw CloudSyncError::runtime(QStringLiteral("expected JSON object response"));
    return document.object();
}

// The result can be empty; ensureCloudProject tests for that before it sends anything.
QString CloudSyncEngine::cloudProjectName(const QString &displayName)
{
    // The slug rule, lower-cased after the cut rather than before.
    return Project::hyphenatedName(displayName).toLower();
}

// request() finds the token to clear by this exact prefix, including case and the single space. A
// different spelling here would leave the token out of its list.
CloudSyncEngine::Headers CloudSyncEngine::bearerHeaders(const QString &authToken)
{
    return {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + authToken}};
}

// Uses the access token as the user name and the proxy password as the password: token "t" with
// password "p" encodes "t:p" and gives "Basic dDpw". Inserting replaces an Authorization entry
// already present and keeps the other headers, such as Content-Type.
CloudSyncEngine::Headers CloudSyncEngine::lakeFSProxyHeaders(const QString &authToken, Headers headers)
{
    const QByteArray credentials = (authToken + QLatin1Char(':') + lakeFSProxyPassword()).toUtf8();
    headers.insert(QStringLiteral("Authorization"), QStringLiteral("Basic ") + QString::fromLatin1(credentials.toBase64()));
    return headers;
}

// Replies below 300 keep their body byte for byte; from 300 on, the body is replaced by its
// redacted text, or by nothing when it is not UTF-8. The status is not judged here, so every
// caller has to test it before parsing.
QCoro::Task<CloudSyncHTTPResponse> CloudSyncEngine::request(QUrl url, QString method, std::optional<QByteArray> body,
                                                            Headers headers) const
{
    // An error body is quoted in messages; a backend that echoes the credentials must not carry
    // them into an error, so they are cleared from it first.
    QStringList secrets{lakeFSProxyPassword()};
    // The secrets are collected before the headers are moved into perform() below; afterwards
    // there would be nothing left to read.
    for (const QString &value : headers) {
        for (const QString &scheme : {QStringLiteral("Bearer "), QStringLiteral("Basic ")}) {
            // The size test skips a scheme with nothing after it, so no empty string enters the
            // list from here.
            if (value.startsWith(scheme) && value.size() > scheme.size())
                secrets.append(value.mid(scheme.size()));
        }
        // The proxy's credentials carry the access token inside: it is cleared on its own too.
        if (value.startsWith(QStringLiteral("Basic "))) {
            // Six is the length of "Basic ". The rest decodes to "token:password", and the section
            // before the first colon is the token.
            const QString credentials = QString::fromUtf8(QByteArray::fromBase64(value.mid(6).toLatin1()));
            secrets.append(credentials.section(QLatin1Char(':'), 0, 0));
        }
    }
    QCoro::Task<CloudSyncHTTPResponse> sending =
        m_httpClient->perform(std::move(url), std::move(method), std::move(body), std::move(headers), requestTimeoutSeconds);
    CloudSyncHTTPResponse response = co_await std::move(sending);
    // Cleared as the text a message quotes: bytes that are not UTF-8 quote as nothing, and
    // decoding them here first would turn them into replacement characters that are quoted.
    if (response.statusCode >= 300)
        response.body = redactingSecrets(quotedBody(response.body), secrets).toUtf8();
    co_return response;
}

// Returns the recorded project id without any request, or creates the project and records the id.
// Once the id is stored, a second call for the same workspace takes the first path and creates
// nothing.
QCoro::Task<QString> CloudSyncEngine::ensureCloudProject(QString baseURL, Headers headers, QString workspace,
                                                         QString name) const
{
    if (const std::optional<QString> existing = readCloudProjectID(workspace))
        co_return *existing;
    const QString cloudName = cloudProjectName(name);
    if (cloudName.isEmpty())
        throw CloudSyncError::validation(QStringLiteral("--name must contain at least one alphanumeric character"));

    const QJsonObject payload{{QStringLiteral("policy_level"), QStringLiteral("full_access")},
                              {QStringLiteral("name"), cloudName}};
    // The headers were passed by value, so the added Content-Type does not reach the caller's
    // copy.
    headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    QCoro::Task<CloudSyncHTTPResponse> creating =
        request(makeBackendURL(baseURL, QStringLiteral("/api/cloud/projects")), QStringLiteral("POST"),
                QJsonDocument(payload).toJson(QJsonDocument::Compact), headers);
    const CloudSyncHTTPResponse response = co_await std::move(creating);
    // Tested before the general failure below, which would also catch 409 but could not tell the
    // user to choose another name.
    if (response.statusCode == 409)
        throw CloudSyncError::validation(QStringLiteral("project name '") + cloudName +
                                         QStringLiteral("' already exists in your cloud account. ") +
                                         QStringLiteral("Use --name <different-name> to push under a different name."));
    if (response.statusCode >= 300)
        throw httpError(QStringLiteral("failed to create cloud project (HTTP "), response);
    const QJsonValue project = parseJSONObject(response.body).value(QStringLiteral("project"));
    // If "project" is missing or is not an object, the identifier becomes a JSON null and fails
    // the string test below, so one check covers every malformed shape.
    const QJsonValue identifier = project.isObject() ? project.toObject().value(QStringLiteral("project_id")) : QJsonValue();
    if (!identifier.isString() || identifier.toString().isEmpty())
        throw CloudSyncError::runtime(QStringLiteral("cloud project creation response missing project_id"));
    // Written after the id has been checked, because a stored id is returned by later calls
    // without asking the backend again.
    writeCloudProjectID(identifier.toString(), workspace);
    co_return identifier.toString();
}

// Returns the inner "project" object rather than the whole reply. A missing key gives an undefined
// value, which is not an object and so ends in the same error as a wrong type.
QCoro::Task<QJsonObject> CloudSyncEngine::fetchCloudProject(QString baseURL, Headers headers, QString projectID) const
{
    QCoro::Task<CloudSyncHTTPResponse> fetching =
        request(makeBackendURL(baseURL, projectPath(projectID)), QStringLiteral("GET"), std::nullopt, headers);
    const CloudSyncHTTPResponse response = co_await std::move(fetching);
    if (response.statusCode >= 300)
        throw httpError(QStringLiteral("failed to fetch cloud project details (HTTP "), response);
    const QJsonValue project = parseJSONObject(response.body).value(QStringLiteral("project"));
    if (!project.isObject())
        throw CloudSyncError::runtime(QStringLiteral("cloud project response missing project object"));
    co_return project.toObject();
}

// The reference and prefix travel as query values, so slashes in them need no care from the
// caller. A reply whose "files" is missing or malformed gives an empty array, which
// requireWorkspaceFiles then reports as missing files.
QCoro::Task<QJsonArray> CloudSyncEngine::listCloudBranchFiles(QString baseURL, Headers headers, QString projectID,
                                                              QString ref, QString prefix) const
{
    const QUrl url = makeBackendURL(baseURL, projectPath(projectID, QStringLiteral("/files")),
                                    {{QStringLiteral("ref"), ref}, {QStringLiteral("prefix"), prefix}});
    QCoro::Task<CloudSyncHTTPResponse> listing = request(url, QStringLiteral("GET"), std::nullopt, headers);
    const CloudSyncHTTPResponse response = co_await std::move(listing);
    if (response.statusCode >= 300)
        throw httpError(QStringLiteral("failed to inspect cloud branch files (HTTP "), response);
    co_return arrayOfObjects(parseJSONObject(response.body).value(QStringLiteral("files")));
}

// Asks for the required files one after another and gathers the absent ones, so the error names
// them together. A failed listing throws at once and is not counted as an absent file.
QCoro::Task<> CloudSyncEngine::requireWorkspaceFiles(QString baseURL, Headers headers, QString projectID,
                                                     QString branch) const
{
    QStringList missing;
    for (const QString &file : requiredWorkspaceFiles) {
        QCoro::Task<QJsonArray> listing = listCloudBranchFiles(baseURL, headers, projectID, branch, file);
        const QJsonArray files = co_await std::move(listing);
        bool present = false;
        for (const QJsonValue &entry : files) {
            const QJsonObject object = entry.toObject();
            // The file name was sent as a prefix, which may also match longer names such as
            // ".current_spec.yaml.bak", hence the exact comparison. A "common_prefix" entry stands
            // for a group of paths and not for a file; an entry without a path_type passes, since
            // its text form is empty.
            if (textForm(object.value(QStringLiteral("path"))).trimmed() == file &&
                textForm(object.value(QStringLiteral("path_type"))).trimmed() != QLatin1String("common_prefix")) {
                present = true;
                break;
            }
        }
        if (!present)
            missing.append(file);
    }
    if (missing.isEmpty())
        co_return;
    throw CloudSyncError::validation(
        QStringLiteral("cloud branch '") + branch + QStringLiteral("' is missing required Quorvel workspace files (") +
        missing.join(QStringLiteral(", ")) + QStringLiteral("). ") +
        QStringLiteral("High-level `quorvel cloud pull` and `quorvel cloud checkout` only support branches ") +
        QStringLiteral("that contain Quorvel workspace truth. Initialize the branch from a populated Quorvel ") +
        QStringLiteral("branch first, or use raw `quorvel cloud <lakectl ...>` passthrough if you truly want that branch."));
}

// Looks the branch up first and creates it from sourceBranch when the listing does not show it.
// Calling this for an existing branch is harmless: it ends at the lookup or at the 409 below, and
// sourceBranch plays no part.
QCoro::Task<> CloudSyncEngine::ensureCloudBranch(QString baseURL, Headers headers, QString authToken,
                                                 QString projectID, QString repository, QString branch,
                                                 QString sourceBranch) const
{
    QCoro::Task<CloudSyncHTTPResponse> listingTask = request(
        makeBackendURL(baseURL, projectPath(projectID, QStringLiteral("/branches"))), QStringLiteral("GET"),
        std::nullopt, headers);
    const CloudSyncHTTPResponse listing = co_await std::move(listingTask);
    if (listing.statusCode >= 300)
        throw httpError(QStringLiteral("failed to list cloud branches (HTTP "), listing);
    for (const QJsonValue &entry : arrayOfObjects(parseJSONObject(listing.body).value(QStringLiteral("branches")))) {
        // The comparison is exact and case-sensitive, so "Main" does not count as "main".
        if (textForm(entry.toObject().value(QStringLiteral("id"))) == branch)
            co_return;
    }

    // The repository comes from the backend; it still enters the path as one segment.
    const QString path = projectPath(projectID, QStringLiteral("/lakefs-proxy/api/v1/repositories/") +
                                                    QString::fromLatin1(QUrl::toPercentEncoding(repository.trimmed())) +
                                                    QStringLiteral("/branches"));
    const QJsonObject payload{{QStringLiteral("name"), branch}, {QStringLiteral("source"), sourceBranch}};
    // The listing used the caller's bearer headers; the proxy gets a new set built from the token,
    // with the basic credentials instead.
    const Headers proxyHeaders =
        lakeFSProxyHeaders(authToken, {{QStringLiteral("Content-Type"), QStringLiteral("application/json")}});
    QCoro::Task<CloudSyncHTTPResponse> creating = request(makeBackendURL(baseURL, path), QStringLiteral("POST"),
                                                          QJsonDocument(payload).toJson(QJsonDocument::Compact),
                                                          proxyHeaders);
    const CloudSyncHTTPResponse created = co_await std::move(creating);
    // A 409 means that the branch is already there, for example because it was created between the
    // listing and this request, so the goal is met and it counts as success.
    if (created.statusCode == 409 || created.statusCode < 300)
        co_return;
    throw httpError(QStringLiteral("failed to create cloud branch '") + branch + QStringLiteral("' (HTTP "), created);
}

QString CloudSyncEngine::lakefsProxyEndpoint(const QString &baseURL, const QString &cloudProjectID)
{
    return makeBackendURL(baseURL, projectPath(cloudProjectID, QStringLiteral("/lakefs-proxy/api/v1")))
        .toString(QUrl::FullyEncoded);
}

} // namespace quorvel
