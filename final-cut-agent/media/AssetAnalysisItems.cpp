/*
 * Turns the asset manifest into sorted panel rows. Records that are neither in scope nor in a
 * timeline fall out first; legacy summaries may then be brought in, which has to come before the
 * folder checks so that the rows see the result. Each remaining record with a summary folder is
 * checked once, and those facts are shared by the rows made from it: one per event name, or a
 * single row when it names none.
 */
#include "final-cut-agent/media/AssetAnalysisItems.h"

#include "final-cut-agent/media/ManifestSemanticRewrite.h"
#include "final-cut-agent/media/MediaText.h"
#include "final-cut-agent/media/SemanticCacheCheck.h"
#include "final-cut-agent/media/SemanticSummaryFolders.h"
#include "platform/foundation/NonEmptyTrimmed.h"
#include "platform/foundation/Collation.h"
#include "platform/foundation/TextUtilities.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace quorvel::SemanticPreflight {

namespace {

using Item = FCPSemanticAssetAnalysisItem;

const QString skippedDetail = QStringLiteral("Event marked skipped; asset preprocessing is not required.");

// What is known of one asset's summary folder, gathered once per record and only read while its
// rows are labelled.
struct FolderFacts {
    QString folder;
    bool hasSummary = false;
    bool hasStamp = false;
    bool needsAnalysis = false;
};

// isAnalyzed is set along with isSkipped, so isAnalyzed alone does not prove that a summary
// exists.
void applySkipped(Item &item)
{
    item.statusLabel = QStringLiteral("Skipped");
    item.detailText = skippedDetail;
    item.isSkipped = true;
    item.isAnalyzed = true;
    item.assetPreprocessingStatus = QStringLiteral("skipped");
}

// The order of the branches is the rule: the later ones are reached only when analysis is needed.
// Then no summary means Not analyzed, a summary with a stamp means Stale, and a summary without a
// stamp is taken as the report of a failed run, whose message is shown if one can be read.
void applyAnalysisState(Item &item, const FolderFacts &facts, const QString &kind)
{
    item.assetPreprocessingStatus = QStringLiteral("required");
    if (!facts.needsAnalysis) {
        item.isAnalyzed = true;
        item.statusLabel = QStringLiteral("Analyzed");
        item.detailText = kind == QLatin1String("video") ? QStringLiteral("Semantic summary and keyframes are ready.")
                                                         : QStringLiteral("Semantic summary is ready.");
    } else if (!facts.hasSummary) {
        item.statusLabel = QStringLiteral("Not analyzed");
        item.detailText = QStringLiteral("No semantic summary has been written yet.");
    } else if (facts.hasStamp) {
        item.statusLabel = QStringLiteral("Stale");
        item.detailText = QStringLiteral("The summary exists, but the source changed or video keyframes are missing.");
    } else {
        item.statusLabel = QStringLiteral("Retry needed");
        item.detailText = recordedSummaryError(inFolder(facts.folder, summaryFileName))
                              .value_or(QStringLiteral("A previous analysis error is recorded."));
    }
}

} // namespace

// Only the first line with the mark counts, and 7 is the length of "Error: ", so "  Error: quota
// reached " gives "quota reached". An unreadable file gives nullopt, just like one without such a
// line.
std::optional<QString> recordedSummaryError(const QString &summaryPath)
{
    const auto text = MediaText::readSmallText(summaryPath);
    if (!text)
        return std::nullopt;
    for (const QString &line : Text::splitLines(*text)) {
        const QString trimmed = Text::trimmingWhitespaceAndNewlines(line);
        if (!trimmed.startsWith(QLatin1String("Error: ")))
            continue;
        const QString error = Text::trimmingWhitespaceAndNewlines(trimmed.mid(7));
        if (error.isEmpty())
            return std::nullopt;
        return error;
    }
    return std::nullopt;
}

QList<FCPSemanticAssetAnalysisItem> assetAnalysisItems(const QString &workspacePath, bool hydrateLegacySummaries,
                                                       const QuorvelFCPEventAssetPreprocessingState &policy)
{
    const QList<FCPAssetManifestRecord> ready = loadReadyManifestRecords(workspacePath);
    QList<FCPAssetManifestRecord> kept;
    std::copy_if(ready.begin(), ready.end(), std::back_inserter(kept),
                 [](const FCPAssetManifestRecord &record) { return record.inScope || record.inTimeline; });

    if (hydrateLegacySummaries) {
        bool hydrated = false;
        for (const auto &record : kept) {
            const auto folder = summaryFolder(record, workspacePath);
            // The call stands left of || so that it runs for each record that passes this test;
            // the other way round, the first success would short-circuit the rest and leave their
            // summaries behind.
            if (folder && normalizedPreprocessingStatus(record) != QLatin1String("skipped"))
                hydrated = hydrateLegacySummary(record, workspacePath, *folder) || hydrated;
        }
        if (hydrated)
            rewriteManifestSemanticBlocks(workspacePath, ready);
    }

    // Lets a record that names an event without its path borrow the path from another record.
    // Names match without regard to case and the first path found wins: with "Day 1" at /a and
    // then "day 1" at /b, both use /a.
    QHash<QString, QString> eventPaths;
    for (const auto &record : kept) {
        const auto name = nonEmptyTrimmed(record.eventName);
        const auto path = nonEmptyTrimmed(record.eventPath);
        if (name && path && !eventPaths.contains(name->toLower()))
            eventPaths.insert(name->toLower(), *path);
    }
    const QSet<QString> skippedKeys(policy.skippedEventKeys.begin(), policy.skippedEventKeys.end());

    QList<Item> items;
    for (const auto &record : kept) {
        const auto folder = summaryFolder(record, workspacePath);
        if (!folder)
            continue;
        FolderFacts facts;
        facts.folder = *folder;
        facts.hasSummary = MediaText::isRegularFile(inFolder(*folder, summaryFileName));
        facts.hasStamp = MediaText::isRegularFile(inFolder(*folder, stampFileName));
        facts.needsAnalysis = needsSemanticAnalysis(record, workspacePath);

        Item base;
        base.id = record.id;
        base.displayName = nonEmptyTrimmed(record.displayName).value_or(Text::trimmingWhitespaceAndNewlines(record.id));
        base.relativePath = record.reference;
        base.assetKind = record.kind;
        // The folder the summary was found in, not the manifest's own claim of where it lies.
        if (facts.hasSummary)
            base.summaryPath = inFolder(assetFolderRelativePath(*semanticAssetKey(record), QStringLiteral("asset_summaries"),
                                                                QStringLiteral("_summary_dir")),
                                        summaryFileName);

        const QStringList names
            = EventAssetPreprocessingPolicy::candidateEventNames(record.eventName, record.eventNames.value_or(QStringList()));
        // Without an event name there is no policy key to look up, so the record's own status
        // decides; with event names that status is not consulted.
        if (names.isEmpty()) {
            Item item = base;
            if (normalizedPreprocessingStatus(record) == QLatin1String("skipped"))
                applySkipped(item);
            else
                applyAnalysisState(item, facts, record.kind);
            item.eventName = record.eventName;
            item.eventPath = record.eventPath;
            items.append(item);
            continue;
        }
        // An asset in events A and B with only B skipped gives two rows, A with its analysis state
        // and B as skipped. Both carry the same id, so id alone does not identify a row.
        for (const QString &name : names) {
            Item item = base;
            const auto found = eventPaths.constFind(name.toLower());
            const std::optional<QString> eventPath = found != eventPaths.constEnd() ? std::optional(*found) : std::nullopt;
            const auto key = EventAssetPreprocessingPolicy::eventKey(record.libraryPath, eventPath, name);
            if (key && skippedKeys.contains(*key))
                applySkipped(item);
            else
                applyAnalysisState(item, facts, record.kind);
            item.eventName = name;
            item.eventPath = eventPath;
            items.append(item);
        }
    }
    // A missing event name sorts as an empty one, and rows equal in both path and event keep the
    // order they were built in.
    std::stable_sort(items.begin(), items.end(), [](const Item &a, const Item &b) {
        if (const int byPath = Collation::localizedCaseInsensitiveCompare(a.relativePath, b.relativePath))
            return byPath < 0;
        return Collation::localizedCaseInsensitiveCompare(a.eventName.value_or(QString()), b.eventName.value_or(QString())) < 0;
    });
    return items;
}

} // namespace quorvel::SemanticPreflight
