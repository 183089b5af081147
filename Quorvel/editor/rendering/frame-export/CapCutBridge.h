#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QHash>

#include <exception>
#include <optional>
#include <string>

namespace quorvel {

// Why a call of the CapCut bridge helper failed; description() is the line users see.
class CapCutBridgeError : public QuorvelError {
public:
    enum class Case { spawnFailed, nonZeroExit, invalidJSON, apiError, helperNotFound };

    static CapCutBridgeError spawnFailed(QString text);
    static CapCutBridgeError nonZeroExit(int code, QString standardError);
    static CapCutBridgeError invalidJSON(QString text);
    static CapCutBridgeError apiError(QString message, std::optional<QString> detail);
    static CapCutBridgeError helperNotFound();

    Case errorCase() const { return m_case; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    CapCutBridgeError(Case errorCase, QString description);

    Case m_case;
    QString m_description;
    std::string m_what;
};

// Hands projects to CapCut through the "CapCutBridge" helper: one command line per operation,
// one JSON object back on its standard output. Every call blocks its thread until the helper has
// exited, however long it takes, and throws CapCutBridgeError.
namespace CapCutBridge {

// The most of the helper's reply kept in memory (issue 126): a helper that writes more is ended
// and its reply, cut there, does not parse.
inline constexpr qsizetype largestReply = 4 * 1024 * 1024;
// The most of the helper's standard error kept in memory: the rest is read on, so the helper never
// stalls on a full pipe, and dropped.
inline constexpr qsizetype largestErrorText = 64 * 1024 * 1024;

// CAPCUT_BRIDGE_PATH (the executable, or a folder holding "CapCutBridge"), else "CapCutBridge"
// in the application's resources (the executable, or a folder holding it); none elsewhere.
std::optional<QString> locateHelper();

// "CapCutCache" in the application's folder of the support folder, named by the main bundle's
// identifier ("Quorvel" outside a bundle), created when missing.
QString draftCacheDirectory();

// Runs the helper with `arguments` and the application's environment, CAPCUTAPI_DRAFT_CACHE_DIR
// (kept when set, else the default cache folder) and `environment` over it. Gives the reply's
// "result" object when "success" is true (the whole reply when it has none).
QJsonObject run(const QStringList &arguments, const QHash<QString, QString> &environment = {});

QJsonObject parseYAML(const QString &file);
// The saved draft's folder: the result's "path", else its nested "result"'s "path".
QUrl saveDraft(const QString &id, const std::optional<QUrl> &destination = std::nullopt);
// The draft's folder inside CapCut: the result's "path".
QUrl moveIntoCapCut(const QString &id, bool overwrite);

} // namespace CapCutBridge

} // namespace quorvel
