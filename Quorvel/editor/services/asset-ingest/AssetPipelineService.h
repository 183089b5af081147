#pragma once

#include "platform/foundation/QuorvelError.h"

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <optional>
#include <string>

namespace quorvel {

namespace yaml {
struct YamlNode;
}

// Why a project's asset pipeline could not be collapsed; description() is the line users see.
class AssetPipelineError : public QuorvelError {
public:
    enum class Kind {
        invalidYAML,
        operationParseFailed,
        dependencyNotFound,
        cyclicDependency,
        operationFailed,
        unsupportedOperation,
        missingSourceAsset,
        missingOutputPath,
        downloadFailed,
    };

    static AssetPipelineError invalidYAML(const QString &message);
    static AssetPipelineError operationParseFailed(const QString &label, const QString &rawValue);
    static AssetPipelineError dependencyNotFound(const QString &label, const QString &reference);
    static AssetPipelineError cyclicDependency(const QStringList &labels);
    static AssetPipelineError operationFailed(const QString &label, const QString &tool, const QString &message);
    static AssetPipelineError unsupportedOperation(const QString &label, const QString &tool);
    static AssetPipelineError missingSourceAsset(const QString &label, const QString &reference);
    static AssetPipelineError missingOutputPath(const QString &label, const QString &tool);
    static AssetPipelineError downloadFailed(const QString &url, const QString &message);

    Kind kind() const { return m_kind; }
    const QString &description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    AssetPipelineError(Kind kind, QString description);
    Kind m_kind;
    QString m_description;
    std::string m_what;
};

// One command written as a pipeline value: the tool, its words and the whole trimmed text.
struct InlineOperation {
    QString tool;
    QStringList args;
    QString rawCommand;

    // "clean_voice", "ffmpeg", "magick" or "add_caption" alone or followed by one space; else none.
    static std::optional<InlineOperation> parse(const QString &text);
    bool operator==(const InlineOperation &) const = default;
};

// One entry of the "assets" or "pipeline" section.
struct AssetEntry {
    QString label;
    QString rawValue;
    std::optional<InlineOperation> operation;
};

// The "assets" and "pipeline" sections of a project YAML run as a declarative pipeline: each
// operation makes a file with ffmpeg, ImageMagick or the backend's voice cleaning, and the
// collapsed document names that file as an ordinary asset. Every check is made before the first
// tool starts; tools run as argument vectors, never through a shell.
namespace AssetPipelineService {

// The collapsed document (keys sorted, "pipeline" gone), or the bytes unchanged when there is no
// pipeline. Throws AssetPipelineError, yaml::YamlError for text that is no YAML (or breaks the
// decoder's size and alias caps), and file-system errors of an operation.
QCoro::Task<QByteArray> collapsePipeline(QByteArray yamlData, std::optional<QString> workingDirectory);

// Shell-like words: quotes group and are dropped, a backslash keeps the next character.
QStringList tokenizeCommand(const QString &text);
// The names that "$assets.<name>" and "$asset_<rest>" arguments refer to, in argument order.
QStringList assetReferences(const QStringList &arguments);
QList<AssetEntry> parseAssetsSection(const yaml::YamlNode *value);
QList<AssetEntry> parsePipelineSection(const yaml::YamlNode *value);
// The run order: a ready operation declared earliest first (then by label).
QStringList executionOrder(const QList<AssetEntry> &pipeline, const QSet<QString> &assetLabels,
                           const QStringList &declaredOrder);
QList<AssetEntry> orderedByDeclaration(const QList<AssetEntry> &entries, const QStringList &order);

// ---- One operation ------------------------------------------------------------------------
QCoro::Task<QString> executeOperation(QString tool, QStringList arguments, QString label,
                                      QHash<QString, QString> resolvedPaths, std::optional<QString> workingDirectory);
QString resolveReference(const QString &argument, const QHash<QString, QString> &resolvedPaths, const QString &label);
// An absolute path unchanged, else joined to the working (or current) folder; "." and ".." resolved.
QString resolveOutputURL(const QString &path, const std::optional<QString> &workingDirectory);
// Makes the folder that holds the file, with any missing folders above it; throws FileSystemError.
void ensureParentDirectory(const QString &filePath);
// "POST <BACKEND_HOST or http://127.0.0.1:5002>/audio/voice-clean"; the reply's JSON object.
QCoro::Task<QJsonObject> requestVoiceClean(QUrl source, bool video);
// The file replaces the destination only after a 2xx answer has been received whole.
QCoro::Task<void> downloadFile(QUrl source, QString destination);

} // namespace AssetPipelineService

} // namespace quorvel
