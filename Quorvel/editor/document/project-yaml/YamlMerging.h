#pragma once

#include "Quorvel/editor/document/draft-document/DraftDocument.h"
#include "Quorvel/editor/document/draft-document/SemanticValidation.h"
#include "shared/timeline-model/AssetModel.h"
#include "shared/timeline-model/SegmentModel.h"
#include "shared/workspace/Draft.h"
#include "shared/workspace/Project.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorvel {

// What applying agent-written YAML needs of the project view model and its editor.
class YAMLApplicationHost {
public:
    virtual ~YAMLApplicationHost() = default;
    // The project's draft overlaid with the editor's tracks and draft size; none without a project.
    virtual std::optional<Draft> currentDraftIncludingEditorState() const = 0;
    virtual std::optional<Project> currentProject() const = 0;
    virtual void syncEditorStoreToDraft() = 0;
    // Runs `change` on the current project and saves it; nothing happens without a project.
    virtual void mutateCurrentProject(const std::function<void(Project &)> &change) = 0;
    // The editor's side; each does nothing without an attached editor.
    virtual void setEditorApplyingYAML(bool applying) = 0;
    virtual void abortActiveDrag() = 0;
    virtual void applyTimelineToEditor(const Draft &draft, const QString &actionLabel) = 0;
};

struct YamlApplicationResult {
    enum class Kind { success, mergeConflict, semanticValidationError };
    Kind kind = Kind::success;
    QString resolvedYAML; // success: the applied text, empty when there was nothing to apply
    QString baseYAML;
    QString aiYAML;
    QString currentYAML;
    QString errorMessage;
};

// Takes an agent's rewrite of the open project's YAML: reconciles it with the user's edits made
// since the agent started (a three-way merge through diff3, run off the UI thread), checks it
// with the semantic validator and rewrites the project's draft and the editor from it. Nothing of
// a refused text reaches the project or the editor, and the editor's applying state is cleared on
// every path.
class YamlMerging {
public:
    // The merge of three texts: the result, or why it failed in one line.
    struct MergeOutcome {
        QByteArray merged;
        bool hasConflicts = false;
        std::optional<QString> failure;
    };
    using MergeFunction = std::function<QCoro::Task<MergeOutcome>(QByteArray base, QByteArray alpha, QByteArray gamma)>;

    static inline const QString agentEditLabel = QStringLiteral("Agent Edit");
    // A merge whose current text changed meanwhile is run again at most this many times in all.
    static constexpr int maxMergeAttempts = 3;

    // `host` must outlive this object; `merge` defaults to diff3 on a blocking-executor thread.
    explicit YamlMerging(YAMLApplicationHost &host, MergeFunction merge = {});

    QCoro::Task<YamlApplicationResult> applyAIGeneratedYAML(QString yaml, std::optional<Draft> baseDraft,
                                                            bool finalizedAssetsOnly, bool overrideWarnings);
    // Nothing on success, else the failure message.
    std::optional<QString> applyYAMLToDraft(const QString &yaml);

    // The draft's YAML (canonical unless "--disable-canonical-yaml"); none when the writer fails.
    static std::optional<QByteArray> yamlData(const Draft &draft, bool finalizedAssetsOnly);
    // Nothing when the text may be applied, else why not.
    static std::optional<QString> semanticValidation(const QString &yaml, const QList<AssetModel> &assets,
                                                     bool overrideWarnings);
    // "• <message>", with " (step <k+1>)" when the finding names step k.
    static QString findingLine(const SemanticValidationWarning &finding);
    // Logs the media steps whose clip found no asset.
    static void reportUnmatchedAssetReferences(const DraftDocument &document, const QList<SegmentModel> &segments);
    static QCoro::Task<MergeOutcome> mergeWithDiff3(QByteArray base, QByteArray alpha, QByteArray gamma);

private:
    QString currentYAMLText(bool finalizedAssetsOnly) const;

    YAMLApplicationHost &m_host;
    MergeFunction m_merge;
};

} // namespace quorvel
