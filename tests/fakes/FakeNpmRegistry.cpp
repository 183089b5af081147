/*
 * Keeps published npm packages in memory and answers npm's HTTP requests for them from a loopback
 * server. Publishing writes a package tree to a scratch folder, packs it with tar, hashes the
 * bytes and stores tarball and manifest under name and version; a GET then finds them again by
 * path. Requests run on the server's threads while tests publish and query from their own, so the
 * two sides share the package maps, request list and counters under one mutex. The tarball
 * addresses written into manifests depend on the port the constructor obtained.
 */
#include "tests/fakes/FakeNpmRegistry.h"

#include "tests/fakes/LoopbackHttpServing.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <mutex>
#include <stdexcept>
#include <thread>

namespace quorvel::testing {

namespace {

// One published version. The tarball is held as bytes, so serving it needs nothing on disk once
// publishing is done.
struct Publication {
    nlohmann::json manifest;
    QByteArray tarball;
};

// The tree must be a folder named "package": tar runs from its parent with that name, so entries
// start with "package/". The archive lands beside the folder, not inside it, so tar doesn't meet
// its own output.
QByteArray packTree(const QString &root)
{
    const QString archive = root + QStringLiteral("/../package.tgz");
    QProcess tar;
    tar.start(QStringLiteral("/usr/bin/tar"),
              {QStringLiteral("-czf"), archive, QStringLiteral("-C"), root + QStringLiteral("/.."), QStringLiteral("package")});
    // A tar that can't be started ends here too, since waitForFinished then returns false.
    if (!tar.waitForFinished(30000) || tar.exitCode() != 0)
        throw std::runtime_error("FakeNpmRegistry: tar failed");
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("FakeNpmRegistry: cannot read the packed tarball");
    return file.readAll();
}

void writeTreeFile(const QString &path, const QByteArray &content, bool executable)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("FakeNpmRegistry: cannot write " + path.toStdString());
    file.write(content);
    file.close();
    // Set explicitly so that the modes tar records don't depend on the umask: 0644, or 0755 for an
    // executable.
    QFileDevice::Permissions permissions = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                                           | QFileDevice::ReadOther;
    if (executable)
        permissions |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
    file.setPermissions(permissions);
}

// "@scope/name" -> "name", the file name npm's registry gives tarballs.
std::string tarballBaseName(const std::string &name)
{
    const auto slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

} // namespace

struct FakeNpmRegistry::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // Guards the maps, the request list and the counters below. The port is written once in the
    // constructor and read without it.
    mutable std::mutex mutex;
    std::map<std::string, std::map<std::string, Publication>> packages; // name -> version -> publication
    std::map<std::string, std::string> latest;
    QStringList requested;
    std::map<std::string, int> downloads;

    void serve(const httplib::Request &in, httplib::Response &out)
    {
        // Decoding turns "/@scope%2fname" into "/@scope/name", so scoped names match the keys
        // publish() stores. It is recorded before any lookup, so requests answered with 404 are
        // listed as well.
        const std::string path = QUrl::fromPercentEncoding(QByteArray::fromStdString(in.path)).toStdString();
        const std::lock_guard lock(mutex);
        requested.append(QString::fromStdString(path));
        // "/<name>/-/<base>-<version>.tgz": a tarball.
        if (const auto marker = path.find("/-/"); marker != std::string::npos) {
            // For "/@scope/name/-/name-1.0.0.tgz" the marker is at 12, which gives the name
            // "@scope/name" and the file "name-1.0.0.tgz".
            const std::string name = path.substr(1, marker - 1);
            const std::string file = path.substr(marker + 3);
            const auto package = packages.find(name);
            // The whole file name is compared for each version instead of being split at a hyphen,
            // because names and versions can both contain hyphens, as in
            // "my-pkg-1.0.0-beta.1.tgz".
            if (package != packages.end())
                for (const auto &[version, publication] : package->second)
                    if (file == tarballBaseName(name) + '-' + version + ".tgz") {
                        ++downloads[name];
                        out.set_content(publication.tarball.toStdString(), "application/octet-stream");
                        return;
                    }
            out.status = 404;
            out.set_content(R"({"error":"Not found"})", "application/json");
            return;
        }
        const auto package = packages.find(path.substr(1));
        if (package == packages.end()) {
            out.status = 404;
            out.set_content(R"({"error":"Not found"})", "application/json");
            return;
        }
        // publish() fills both maps under one lock, so a package found above has its latest entry.
        nlohmann::json document = {{"name", package->first}, {"dist-tags", {{"latest", latest[package->first]}}}};
        nlohmann::json versions = nlohmann::json::object();
        for (const auto &[version, publication] : package->second)
            versions[version] = publication.manifest;
        document["versions"] = versions;
        out.set_content(document.dump(), "application/json");
    }
};

FakeNpmRegistry::FakeNpmRegistry() : m_state(std::make_unique<State>())
{
    // The handler keeps a plain pointer to the heap-allocated state, so the server has to be
    // stopped before m_state is released; the destructor body does that.
    State *state = m_state.get();
    state->server.Get(R"(/.*)", [state](const httplib::Request &in, httplib::Response &out) { state->serve(in, out); });
    state->port = startLoopbackServing(state->server, state->thread);
}

FakeNpmRegistry::~FakeNpmRegistry()
{
    stopLoopbackServing(m_state->server, m_state->thread);
}

void FakeNpmRegistry::publish(const QString &name, const QString &version, const QByteArray &manifest,
                              const QMap<QString, File> &files)
{
    // Malformed JSON throws here, before anything is stored. A name or version already in the
    // manifest is overwritten by the arguments.
    nlohmann::json packageJson = manifest.isEmpty() ? nlohmann::json::object() : nlohmann::json::parse(manifest.toStdString());
    packageJson["name"] = name.toStdString();
    packageJson["version"] = version.toStdString();

    QTemporaryDir scratch;
    const QString root = scratch.filePath(QStringLiteral("package"));
    writeTreeFile(root + QStringLiteral("/package.json"), QByteArray::fromStdString(packageJson.dump(2)), false);
    // Written after package.json, so an entry with that key replaces the packed file, while the
    // served document still shows the manifest built above.
    for (auto it = files.begin(); it != files.end(); ++it)
        writeTreeFile(root + QLatin1Char('/') + it.key(), it->content, it->executable);
    Publication publication;
    publication.tarball = packTree(root);

    const std::string packageName = name.toStdString();
    const std::string file = tarballBaseName(packageName) + '-' + version.toStdString() + ".tgz";
    publication.manifest = packageJson;
    // Added only to the served manifest: the hashes are taken over the packed bytes, so the
    // package.json inside can't contain them. npm expects shasum as hex SHA-1 and integrity as
    // base64 behind the algorithm's name.
    publication.manifest["dist"] = {
        {"tarball", url().toStdString() + packageName + "/-/" + file},
        {"shasum", QCryptographicHash::hash(publication.tarball, QCryptographicHash::Sha1).toHex().toStdString()},
        {"integrity", "sha512-" + QCryptographicHash::hash(publication.tarball, QCryptographicHash::Sha512).toBase64().toStdString()},
    };
    // Taken only now, so requests are still answered while tar runs. Publishing a version again
    // replaces its earlier entry.
    const std::lock_guard lock(m_state->mutex);
    m_state->packages[packageName][version.toStdString()] = std::move(publication);
    // Order of publication decides, not the version number: 2.0.0 followed by 1.5.0 leaves 1.5.0
    // as latest.
    m_state->latest[packageName] = version.toStdString();
}

QString FakeNpmRegistry::url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(m_state->port);
}

QStringList FakeNpmRegistry::requestedPaths() const
{
    const std::lock_guard lock(m_state->mutex);
    return m_state->requested;
}

// Throws std::out_of_range when the name or version was not published.
QString FakeNpmRegistry::integrity(const QString &name, const QString &version) const
{
    const std::lock_guard lock(m_state->mutex);
    return QString::fromStdString(
        m_state->packages.at(name.toStdString()).at(version.toStdString()).manifest["dist"]["integrity"].get<std::string>());
}

// Counts all versions of the package together: 1.0.0 fetched twice and 2.0.0 once gives 3.
// Document requests and 404 answers don't count.
int FakeNpmRegistry::tarballDownloads(const QString &name) const
{
    const std::lock_guard lock(m_state->mutex);
    const auto found = m_state->downloads.find(name.toStdString());
    return found == m_state->downloads.end() ? 0 : found->second;
}

} // namespace quorvel::testing
