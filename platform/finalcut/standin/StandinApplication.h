#pragma once

#include "platform/finalcut/FinalCutHostState.h"

#include <QJsonObject>
#include <QLocalServer>
#include <QObject>

#include <map>
#include <memory>
#include <vector>

namespace quorvel {

class FinalCutLibrary;

// The running "Final Cut Pro" of the stand-in: holds the open libraries' catalogue files open
// (as Final Cut holds its databases), keeps the host state, publishes it to the state file after
// every change, and serves the control socket. Lives on the main thread.
class StandinApplication : public QObject {
    Q_OBJECT
public:
    explicit StandinApplication(QString stateDirectory, QObject *parent = nullptr);
    ~StandinApplication() override;

    // Starts listening; false (with a line on standard error) when the socket cannot be served.
    bool start();
    QJsonObject handle(const QJsonObject &command);

private:
    QJsonObject openLibrary(const QString &path);
    QJsonObject closeLibrary(const QString &path);
    QJsonObject select(const QJsonObject &command);
    // {"window": "main"|"extension", "attribute": "AXPosition"|"AXSize", "first": x|width, "second": y|height}
    QJsonObject setWindowFrame(const QJsonObject &command);
    // {"frame": "x y width height"} shows the panel's window there; an empty frame hides it.
    QJsonObject showExtension(const QJsonObject &command);
    void holdFiles(const QString &libraryPath);
    void publish();
    void serve(class QLocalSocket *socket);

    QString m_directory;
    QLocalServer m_server;
    FinalCutHostState m_state;
    // Open descriptors per library path: its "CurrentVersion.flexolibrary" and event databases.
    std::map<QString, std::vector<int>> m_heldFiles;
};

} // namespace quorvel
