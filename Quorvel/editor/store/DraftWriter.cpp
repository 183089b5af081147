#include "Quorvel/editor/store/DraftWriter.h"

#include "Quorvel/editor/document/project-yaml/YAMLSerialization.h"
#include "Quorvel/editor/store/EditorStore.h"
#include "shared/config/FeatureFlags.h"
#include "shared/process/LoggingService.h"

#include <QSet>

#include <exception>

namespace quorvel {

namespace {

const QString kDraftCategory = QStringLiteral("EditorStore");

} // namespace

// The frame duration the store's rate came with; else the project's, which describes the store's
// rate only while that is still the project's.
std::optional<QString> DraftWriter::frameDurationAtStoreRate(const std::optional<Project> &project) const
{
    if (m_store.knownDraftFrameDuration())
        return *m_store.knownDraftFrameDuration();
    return project && project->draft.fps == m_store.draftFPS() ? project->draft.frameDuration : std::nullopt;
}

EditorOwnedDraftProjection DraftWriter::makeDraftProjection() const
{
    EditorOwnedDraftProjection projection;
    const auto host = m_store.project().projectHost();
    const std::optional<Project> project = host ? host->currentProject() : std::nullopt;
    if (project) {
        projection.id = project->draft.id;
        projection.name = project->draft.name;
        projection.createdAt = project->draft.createdAt;
        projection.modifiedAt = project->draft.modifiedAt;
        projection.yamlOrder = project->draft.yamlOrder;
        projection.frameDuration = frameDurationAtStoreRate(project);
    } else {
        projection.id = QUuid::createUuid();
        projection.name = QStringLiteral("Untitled");
        projection.createdAt = QDateTime::currentDateTimeUtc();
        projection.modifiedAt = projection.createdAt;
    }
    projection.width = m_store.draftWidth();
    projection.height = m_store.draftHeight();
    projection.fps = m_store.draftFPS();
    projection.duration = m_rowEnds.timelineEndTime(m_store.tracks());
    projection.tracks = m_store.tracks();
    return projection;
}

Draft DraftWriter::makeDraft() const
{
    return makeDraftProjection().toDraft(m_store.assetList().assets());
}

std::optional<QByteArray> DraftWriter::generateYAMLData() const
{
    std::optional<QList<QByteArray>> pieces = generateYAMLPieces(FeatureFlags::canonicalYAMLEnabled());
    if (!pieces)
        return std::nullopt;
    return YAMLSerialization::joinedPieces(std::move(*pieces));
}

std::optional<QList<QByteArray>> DraftWriter::generateYAMLPieces(bool canonical) const
{
    try {
        if (!canonical)
            return QList<QByteArray>{YAMLSerialization::serialize(makeDraft(), false, false)};
        // Edits change a few tracks: the others' steps are the texts written last time.
        if (!m_stepTexts)
            m_stepTexts = std::make_shared<YAMLSerialization::StepTextCache>();
        return YAMLSerialization::serializePieces(makeDraft(), false, *m_stepTexts);
    } catch (const YAMLSerialization::SerializationError &error) {
        LoggingService::error(kDraftCategory, QStringLiteral("generateYAMLData failed: ") + error.description());
    } catch (const std::exception &error) {
        LoggingService::error(kDraftCategory, QStringLiteral("generateYAMLData failed: ") + QString::fromUtf8(error.what()));
    }
    return std::nullopt;
}

namespace {

// The same list: the one buffer, which a list held here keeps from being written or freed.
template <class T> bool isSameList(const QList<T> &a, const QList<T> &b)
{
    return a.size() == b.size() && (a.isEmpty() || a.constData() == b.constData());
}

} // namespace

// Tracks equal to those written last write the same text (the step texts are reused on the same
// equality): a list set anew with the same clips, as a gesture's end can leave it, is no new text.
// Assets compare by key only, so only the very list they were written from counts as the same.
bool DraftWriter::GeneratedYAML::isMadeFrom(const GeneratedYAML &inputs) const
{
    return (isSameList(tracks, inputs.tracks) || tracks == inputs.tracks) && isSameList(assets, inputs.assets)
           && width == inputs.width
           && height == inputs.height && fps == inputs.fps && yamlOrder == inputs.yamlOrder && frameDuration == inputs.frameDuration
           && canonical == inputs.canonical && legacyCoordinates == inputs.legacyCoordinates;
}

namespace {

// Whether every piece is UTF-8; a piece shared with `checked` was found so when that was made.
bool isUtf8(const QList<QByteArray> &pieces, const YAMLText *checked)
{
    // A buffer `checked` holds is alive: one at the same place and of the same size is that buffer.
    QSet<std::pair<const char *, qsizetype>> known;
    if (checked)
        for (const QByteArray &piece : checked->pieces())
            known.insert({piece.constData(), piece.size()});
    for (const QByteArray &piece : pieces) {
        if (known.contains({piece.constData(), piece.size()}))
            continue;
        // Checked where it lies: a track's piece of a long timeline is large, its decoding a copy.
        if (!piece.isValidUtf8())
            return false;
    }
    return true;
}

} // namespace

std::optional<QString> DraftWriter::generateYAMLText() const
{
    const std::optional<YAMLText> text = generateYAML();
    if (!text)
        return std::nullopt;
    return text->toString();
}

// Bytes that are not UTF-8 count as a failed generation. The state an edit starts from is most
// often the one the edit before left: its text is taken again, so an edit makes its YAML once.
std::optional<YAMLText> DraftWriter::generateYAML() const
{
    // The order kept with the project's draft shapes the text as well.
    const auto host = m_store.project().projectHost();
    const std::optional<Project> project = host ? host->currentProject() : std::nullopt;
    GeneratedYAML inputs{m_store.tracks(),
                         m_store.assetList().assets(),
                         m_store.draftWidth(),
                         m_store.draftHeight(),
                         m_store.draftFPS(),
                         project ? project->draft.yamlOrder : std::nullopt,
                         frameDurationAtStoreRate(project),
                         FeatureFlags::canonicalYAMLEnabled(),
                         FeatureFlags::useLegacyCoordinates(),
                         {}};
    if (m_generatedYAML && m_generatedYAML->isMadeFrom(inputs))
        return m_generatedYAML->text;
    std::optional<QList<QByteArray>> pieces = generateYAMLPieces(inputs.canonical);
    if (!pieces || !isUtf8(*pieces, m_generatedYAML ? &m_generatedYAML->text : nullptr))
        return std::nullopt;
    inputs.text = YAMLText::fromUtf8Pieces(std::move(*pieces), m_generatedYAML ? &m_generatedYAML->text : nullptr);
    m_generatedYAML = std::move(inputs);
    return m_generatedYAML->text;
}

std::optional<EditorSnapshot> DraftWriter::captureSnapshot() const
{
    const std::optional<YAMLText> text = generateYAML();
    if (!text)
        return std::nullopt;
    return snapshotWithYAML(*text);
}

EditorSnapshot DraftWriter::snapshotWithYAML(const YAMLText &yaml) const
{
    const auto host = m_store.project().projectHost();
    return EditorSnapshot{m_store.tracks(), m_store.assetList().assets(), yaml, m_store.draftWidth(), m_store.draftHeight(), m_store.draftFPS(),
                          frameDurationAtStoreRate(host ? host->currentProject() : std::nullopt)};
}

} // namespace quorvel
