#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace quorvel::testing {

// An npm package registry on a loopback port of its own: package documents at "/<name>" (scoped
// names as "/@scope%2fname") listing every published version with its tarball address, shasum
// and sha512 integrity, and the gzipped tarballs themselves, so the real npm installs from it
// exactly as from the public registry. Point npm at it with npm_config_registry. It stops when
// the object dies.
class FakeNpmRegistry {
public:
    struct File {
        QByteArray content;
        bool executable = false;
    };

    FakeNpmRegistry();
    ~FakeNpmRegistry();
    FakeNpmRegistry(const FakeNpmRegistry &) = delete;
    FakeNpmRegistry &operator=(const FakeNpmRegistry &) = delete;

    // Publishes `name`@`version`: `manifest` (a JSON object text, without name and version) becomes
    // package.json with both added, and `files` (paths below the package folder) are packed beside
    // it with /usr/bin/tar. The latest publication is the "latest" tag.
    void publish(const QString &name, const QString &version, const QByteArray &manifest,
                 const QMap<QString, File> &files = {});

    // "http://127.0.0.1:<port>/"
    QString url() const;
    // Paths of the requests served so far, in order, percent-encoding undone.
    QStringList requestedPaths() const;
    // The sha512 integrity of `name`@`version`'s tarball, as a lock file records it ("sha512-…").
    QString integrity(const QString &name, const QString &version) const;
    // How many tarballs of `name` were downloaded.
    int tarballDownloads(const QString &name) const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace quorvel::testing
