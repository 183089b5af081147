#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

namespace quorvel {

class CodeDiffEngineError : public QuorvelError {
public:
    enum class Kind { processFailed, mergeConflict, invalidOutputEncoding };

    static CodeDiffEngineError processFailed(QString executable, QStringList arguments, int terminationStatus, QString standardError);

    Kind kind() const { return m_kind; }
    int terminationStatus() const { return m_status; }
    const QStringList &arguments() const { return m_arguments; }
    QString description() const;
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    CodeDiffEngineError(Kind kind, QString executable, QStringList arguments, int status, QString standardError);

    Kind m_kind;
    QString m_executable;
    QStringList m_arguments;
    int m_status;
    QString m_stderr;
    std::string m_what;
};

// Line-by-line three-way merge of one text document with diff3: a common ancestor (base), the
// version an agent wrote (alpha) and the version on disk now (gamma). Blocks that diff3 brackets
// although both sides made the same change are replaced by that change, so only real
// disagreements count as conflicts. Stateless; every call blocks until diff3 has exited.
struct CodeDiffEngine {
    struct MergeResult {
        QByteArray merged;
        bool hasConflicts = false;
    };
    struct Section {
        QString label;
        QStringList lines;
    };
    struct ConflictClassification {
        std::optional<QStringList> alphaLines;
        std::optional<QStringList> baseLines;
        std::optional<QStringList> gammaLines;
        bool alphaMatched = false;
        bool gammaMatched = false;
        bool hasAmbiguity = false;
        bool alphaFallback = false;
        QStringList reasons;
    };

    // Runs "/usr/bin/diff3 -m alpha base gamma" for as long as it takes. Throws
    // CodeDiffEngineError::processFailed for an exit status other than 0 or 1 (a diff3 ended by a
    // signal, its output cut short, with that signal's number), ProcessError when it cannot start.
    static MergeResult merge(const QString &basePath, const QString &alphaPath, const QString &gammaPath);
    // merge() of three texts: each is written 0600 to "base-", "alpha-" and "gamma-<UUID>.yaml" in
    // the private temporary folder, and the three files are removed on every path out. Blocks;
    // callers on the UI thread run it through BlockingExecutor.
    static MergeResult mergeTexts(const QByteArray &base, const QByteArray &alpha, const QByteArray &gamma);
    // mergeTexts() on a BlockingExecutor thread, for callers on an event loop.
    static QCoro::Task<MergeResult> mergeTextsInBackground(QByteArray base, QByteArray alpha, QByteArray gamma);
    static MergeResult resolveIdenticalConflicts(const QByteArray &output, const QString &alphaPath, const QString &basePath,
                                                 const QString &gammaPath);
    // A path in the private temporary folder "<prefix>-<UUID>.<extension>"; creates nothing.
    static QString temporaryFileURL(const QString &prefix, const QString &extension);
    static ConflictClassification classifySections(const std::vector<Section> &sections, qsizetype baseIndex, bool hasBaseSection,
                                                    const QString &alphaPath, const QString &basePath, const QString &gammaPath,
                                                    bool filesIdentical);
    static bool labelMatchesPath(const QString &label, const QString &path);
    static QStringList splitAtConflictMarkers(const QString &line);
};

} // namespace quorvel
