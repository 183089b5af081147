/*
 * Merges three versions of a text by running diff3 on their files and then takes out the conflict
 * blocks in which both sides hold the same lines. In-memory texts first go into temporary files,
 * and those files must outlive the run: after a conflicting exit the alpha and gamma files are
 * read again and compared. The conflicting output is cut into lines, each block into labelled
 * sections, and the labels are matched against the three paths to tell whose lines are whose. A
 * block is replaced only when that assignment is unambiguous; otherwise it is copied with its
 * markers and the result reports a conflict. The calls share no mutable state, and the debug trace
 * does not influence the outcome.
 */
#include "shared/text-merge/CodeDiffEngine.h"

#include "shared/config/FeatureFlags.h"
#include "platform/foundation/AtomicFile.h"
#include "platform/foundation/BlockingExecutor.h"
#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/LogSink.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/TextUtilities.h"
#include "platform/process/ChildProcess.h"

#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUuid>

namespace quorvel {

namespace {

// Each marker is exactly markerLength characters long. Both the label extraction and the search
// for a following marker step over a marker by that constant, so a marker of another length would
// break them.
const QString openMarker = QStringLiteral("<<<<<<<");
const QString baseMarker = QStringLiteral("|||||||");
const QString separatorMarker = QStringLiteral("=======");
const QString closeMarker = QStringLiteral(">>>>>>>");
constexpr qsizetype markerLength = 7;
// What diff3 is given and gives back are workspace documents; larger inputs are not compared.
constexpr qint64 maxMergeInputBytes = 256 * BoundedFile::mebibyte;

// The merge's decisions, for whoever debugs a merge of project YAML: written only with the
// "yaml" debug category on.
bool tracing() { return FeatureFlags::Developer::isDebugLoggingEnabled(FeatureFlags::Developer::Logging::Category::yaml, false); }

// Does not check the debug category itself. Callers test tracing() first, so that the strings are
// not built for nothing.
void trace(const QString &line)
{
    LogSink::info(QStringLiteral("CodeDiffEngine"), QStringLiteral("[CodeDiffEngine] ") + line);
}

QString flag(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// A heading followed by up to `count` lines from `from` ("<out-of-range>" when it lies outside).
void traceLines(const QString &heading, const QStringList &lines, qsizetype from, qsizetype count)
{
    QStringList shown{heading};
    if (from < 0 || from >= lines.size())
        shown.append(QStringLiteral("<out-of-range>"));
    else
        shown += lines.mid(from, count);
    trace(shown.join(u'\n'));
}

// Whatever follows the marker is the label: "<<<<<<< /tmp/a.yaml" gives "/tmp/a.yaml". A bare
// marker gives an empty label.
QString markerLabel(const QString &line)
{
    return Text::trimmingWhitespaceAndNewlines(line.mid(markerLength));
}

QString lastComponent(const QString &path)
{
    return QFileInfo(path).fileName();
}

// For log lines and reasons only. Matching uses the raw label, so "<empty>" is never compared with
// a path.
QString labelText(const QString &label)
{
    return label.isEmpty() ? QStringLiteral("<empty>") : label;
}

std::optional<QByteArray> readForComparison(const QString &path)
{
    return BoundedFile::readIfReadable(path, maxMergeInputBytes);
}

} // namespace

// m_what is built by calling description() on the half-constructed object. That works because
// members are initialized in declaration order and m_what is declared last; moving it before
// m_kind, m_executable, m_status or m_stderr would read uninitialized members.
CodeDiffEngineError::CodeDiffEngineError(Kind kind, QString executable, QStringList arguments, int status, QString standardError)
    : m_kind(kind)
    , m_executable(std::move(executable))
    , m_arguments(std::move(arguments))
    , m_status(status)
    , m_stderr(std::move(standardError))
    , m_what(description().toStdString())
{
}

CodeDiffEngineError CodeDiffEngineError::processFailed(QString executable, QStringList arguments, int terminationStatus,
                                                       QString standardError)
{
    return CodeDiffEngineError(Kind::processFailed, std::move(executable), std::move(arguments), terminationStatus,
                               std::move(standardError));
}

// For example "diff3 exited with status 2: <stderr>", or without the colon part when stderr is
// empty. The arguments are left out of the text and are available through arguments().
QString CodeDiffEngineError::description() const
{
    switch (m_kind) {
    case Kind::processFailed: {
        QString text = m_executable + QStringLiteral(" exited with status ") + QString::number(m_status);
        if (!m_stderr.isEmpty())
            text += QStringLiteral(": ") + m_stderr;
        return text;
    }
    case Kind::mergeConflict:
        return QStringLiteral("Merge completed with conflicts");
    case Kind::invalidOutputEncoding:
        return QStringLiteral("Failed to decode process output as UTF-8");
    }
    return {};
}

// The random UUID keeps concurrent merges apart, while the prefix keeps the three names of one
// merge distinct, which matching labels by file name depends on.
QString CodeDiffEngine::temporaryFileURL(const QString &prefix, const QString &extension)
{
    return Paths::joined(Paths::privateTemporaryRoot(),
                         prefix + u'-' + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + u'.' + extension);
}

CodeDiffEngine::MergeResult CodeDiffEngine::merge(const QString &basePath, const QString &alphaPath, const QString &gammaPath)
{
    // The order is significant: diff3 takes one side, the common ancestor, then the other side.
    // Swapping the ancestor with a side would merge against the wrong base.
    const QStringList arguments{QStringLiteral("-m"), alphaPath, basePath, gammaPath};
    SpawnOptions options;
    options.program = QStringLiteral("/usr/bin/diff3");
    options.arguments = arguments;
    const auto child = ChildProcess::spawn(options);
    // Both pipes are read to their end while diff3 runs, however long it takes.
    const ChildProcess::Output output = child->communicate({}, ChildProcess::Clock::time_point::max());
    const ExitStatus status = child->waitForExit();
    // Only diff3's own verdicts are a merge: one ended by a signal left its output cut short.
    if (status == ExitStatus::exited(0))
        return {output.standardOutput, false};
    // Status 1 means diff3 found conflicts but still wrote a complete merge, so its output is
    // worth a second look. A status of 0 returns the bytes as they came, without decoding.
    if (status == ExitStatus::exited(1))
        return resolveIdenticalConflicts(output.standardOutput, alphaPath, basePath, gammaPath);
    // Stderr that is not valid UTF-8 becomes an empty string, so a decoding problem cannot hide
    // the exit status being reported.
    const QString standardError = Text::trimmingWhitespaceAndNewlines(Text::strictUtf8(output.standardError).value_or(QString()));
    throw CodeDiffEngineError::processFailed(QStringLiteral("diff3"), arguments, status.code, standardError);
}

CodeDiffEngine::MergeResult CodeDiffEngine::mergeTexts(const QByteArray &base, const QByteArray &alpha, const QByteArray &gamma)
{
    const QString basePath = temporaryFileURL(QStringLiteral("base"), QStringLiteral("yaml"));
    const QString alphaPath = temporaryFileURL(QStringLiteral("alpha"), QStringLiteral("yaml"));
    const QString gammaPath = temporaryFileURL(QStringLiteral("gamma"), QStringLiteral("yaml"));
    // Set up before the first write, so a write that throws still has the earlier files removed.
    // Removing a path that was not created yet merely returns false.
    const auto removeAll = qScopeGuard([&] {
        for (const QString &path : {basePath, alphaPath, gammaPath})
            QFile::remove(path);
    });
    AtomicFile::write(basePath, base, AtomicFile::secretMode);
    AtomicFile::write(alphaPath, alpha, AtomicFile::secretMode);
    AtomicFile::write(gammaPath, gamma, AtomicFile::secretMode);
    // The guard runs only after merge() has returned, which matters because merge() may read the
    // alpha and gamma files again once diff3 is done.
    return merge(basePath, alphaPath, gammaPath);
}

// The texts are taken by value and moved into the closure, so the work owns its data and does not
// depend on the caller's buffers while the coroutine is suspended.
QCoro::Task<CodeDiffEngine::MergeResult> CodeDiffEngine::mergeTextsInBackground(QByteArray base, QByteArray alpha,
                                                                                 QByteArray gamma)
{
    auto work = [base = std::move(base), alpha = std::move(alpha), gamma = std::move(gamma)] {
        return mergeTexts(base, alpha, gamma);
    };
    MergeResult result = co_await BlockingExecutor::shared().runBlocking(std::move(work));
    co_return result;
}

// Makes every marker start a piece of its own, since the block parser looks at line starts only. A
// marker ends up behind text when the section before it lacks a final newline: "x||||||| base"
// gives "x" and "||||||| base". Text after a marker stays with it as its label, up to the next
// marker.
QStringList CodeDiffEngine::splitAtConflictMarkers(const QString &line)
{
    if (line.isEmpty())
        return {line};
    // Takes the lowest position over all markers, not the first kind that is found: in
    // "a=======b>>>>>>>" the separator at 1 wins over the closing marker at 9. Returns -1 when
    // there is none.
    const auto earliestMarker = [](const QString &text, qsizetype from) {
        qsizetype best = -1;
        for (const QString *marker : {&openMarker, &baseMarker, &separatorMarker, &closeMarker}) {
            const qsizetype found = text.indexOf(*marker, from);
            if (found >= 0 && (best < 0 || found < best))
                best = found;
        }
        return best;
    };
    QStringList pieces;
    QString rest = line;
    for (;;) {
        const qsizetype found = earliestMarker(rest, 0);
        if (found < 0) {
            pieces.append(rest);
            return pieces;
        }
        if (found > 0) {
            pieces.append(rest.left(found));
            rest = rest.mid(found);
            continue;
        }
        // Here rest begins with a marker, so the search starts behind it. Starting at 0 would find
        // the same marker again, append an empty piece and never advance.
        const qsizetype next = earliestMarker(rest, markerLength);
        if (next < 0) {
            pieces.append(rest);
            return pieces;
        }
        pieces.append(rest.left(next));
        rest = rest.mid(next);
    }
}

// Either side may be a full path or a bare file name. Files of the same name in different folders
// therefore match too: "/a/x.yaml" fits "/b/x.yaml". When two of the merged paths share a name,
// classifySections sees one label in several roles and reports ambiguity.
bool CodeDiffEngine::labelMatchesPath(const QString &label, const QString &path)
{
    const QString trimmedLabel = Text::trimmingWhitespaceAndNewlines(label);
    const QString trimmedPath = Text::trimmingWhitespaceAndNewlines(path);
    const QString labelLast = lastComponent(trimmedLabel);
    const QString pathLast = lastComponent(trimmedPath);
    return trimmedLabel == trimmedPath || trimmedLabel == pathLast || labelLast == trimmedPath || labelLast == pathLast;
}

// Assigns sections to roles by label, not by position, because the first section of a block may
// carry the base's name. Each entry in reasons makes the result ambiguous, which keeps the caller
// from resolving the block.
CodeDiffEngine::ConflictClassification CodeDiffEngine::classifySections(const std::vector<Section> &sections, qsizetype baseIndex,
                                                                        bool hasBaseSection, const QString &alphaPath,
                                                                        const QString &basePath, const QString &gammaPath,
                                                                        bool filesIdentical)
{
    ConflictClassification result;
    if (sections.empty()) {
        result.reasons.append(QStringLiteral("no sections present"));
        result.hasAmbiguity = true;
        return result;
    }
    bool baseNamed = false;
    bool onlyBaseOrGamma = true;
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section &section = sections[i];
        const bool alpha = labelMatchesPath(section.label, alphaPath);
        const bool gamma = labelMatchesPath(section.label, gammaPath);
        const bool base = labelMatchesPath(section.label, basePath);
        // A label with several roles is still filed under the first match in the order alpha,
        // gamma, base, but the recorded reason stops the block from being resolved.
        if (int(alpha) + int(gamma) + int(base) >= 2)
            result.reasons.append(QStringLiteral("section[%1] label %2 matches multiple roles").arg(i).arg(labelText(section.label)));
        if (!base && !gamma)
            onlyBaseOrGamma = false;
        if (alpha) {
            if (result.alphaLines)
                result.reasons.append(QStringLiteral("duplicate alpha section at index %1").arg(i));
            else {
                result.alphaLines = section.lines;
                result.alphaMatched = true;
            }
        } else if (gamma) {
            if (result.gammaLines)
                result.reasons.append(QStringLiteral("duplicate gamma section at index %1").arg(i));
            else {
                result.gammaLines = section.lines;
                result.gammaMatched = true;
            }
        } else if (base) {
            baseNamed = true;
            // A repeated base section is accepted if its lines are equal. A second alpha or gamma
            // section is a reason even when its lines are the same.
            if (!result.baseLines)
                result.baseLines = section.lines;
            else if (*result.baseLines != section.lines)
                result.reasons.append(QStringLiteral("conflicting base section content at index %1").arg(i));
        } else {
            result.reasons.append(QStringLiteral("unknown section label at index %1: %2").arg(i).arg(labelText(section.label)));
        }
    }
    // No section was taken as base by name, so the position given by the caller decides. This
    // fills baseLines only and does not withdraw reasons already recorded.
    if (!baseNamed && hasBaseSection && baseIndex >= 0 && baseIndex < qsizetype(sections.size()))
        result.baseLines = sections[baseIndex].lines;
    if (!result.gammaLines) {
        result.reasons.append(QStringLiteral("gamma lines missing"));
    } else if (!result.alphaLines && filesIdentical) {
        // Sections labelled base and gamma alone leave alpha without lines. When the two files are
        // byte for byte equal, gamma's lines must also be alpha's and are used for both. If the
        // files differ, alphaLines stays empty without any reason being added, so callers have to
        // test it themselves.
        if (onlyBaseOrGamma) {
            result.alphaLines = result.gammaLines;
            result.alphaFallback = true;
            result.alphaMatched = false;
        } else {
            result.reasons.append(QStringLiteral("cannot fallback to gamma: additional sections present"));
        }
    }
    result.hasAmbiguity = !result.reasons.isEmpty() || !result.gammaLines;
    return result;
}

namespace {

// The debug lines of one conflict block.
void traceBlock(qsizetype start, const QStringList &block, const std::vector<CodeDiffEngine::Section> &sections,
                const CodeDiffEngine::ConflictClassification &found, bool identical, bool identicalFiles)
{
    // The number is a zero-based index into the split lines, so it can differ from the line number
    // in diff3's raw output.
    trace(QStringLiteral("Conflict block at line %1: %2").arg(start).arg(block.value(0)));
    trace(QStringLiteral("Raw block:\n") + block.join(u'\n'));
    for (const CodeDiffEngine::Section &section : sections)
        trace(QStringLiteral("Section %1 (%2 line(s)):\n").arg(labelText(section.label), QString::number(section.lines.size()))
              + section.lines.join(u'\n'));
    trace(QStringLiteral("Classification => alphaMatched: %1, gammaMatched: %2, alphaFallback: %3, hasAmbiguity: %4")
              .arg(flag(found.alphaMatched), flag(found.gammaMatched), flag(found.alphaFallback), flag(found.hasAmbiguity)));
    if (!found.reasons.isEmpty())
        trace(QStringLiteral("Ambiguity reasons: ") + found.reasons.join(QStringLiteral("; ")));
    if (identical) {
        trace(QStringLiteral("Auto-resolving conflict block: alpha and gamma lines are identical."));
    } else {
        QStringList reasons;
        if (found.hasAmbiguity)
            reasons.append(QStringLiteral("classification ambiguous"));
        if (!found.gammaLines)
            reasons.append(QStringLiteral("gamma lines unavailable"));
        if (found.alphaLines && found.gammaLines && *found.alphaLines != *found.gammaLines)
            reasons.append(QStringLiteral("alpha and gamma differ"));
        // The final reason is a catch-all. Two matched but empty sections, for instance, are
        // neither ambiguous nor different, and are logged as "conditions for auto-resolve not
        // met".
        if (!found.alphaFallback && !found.alphaMatched && !identicalFiles)
            reasons.append(QStringLiteral("alpha not matched explicitly and not identical to gamma"));
        else if (reasons.isEmpty())
            reasons.append(QStringLiteral("conditions for auto-resolve not met"));
        trace(QStringLiteral("Leaving conflict block unresolved: ") + reasons.join(QStringLiteral("; ")) + u'.');
    }
    trace(QStringLiteral("Block markers: %1 ... %2").arg(block.value(0), block.value(block.size() - 1)));
}

} // namespace

// Walks the output once, copying ordinary lines and deciding block by block. Output that cannot be
// decoded or has an incomplete block is returned as the original bytes and marked as conflicting,
// dropping any replacements made up to then.
CodeDiffEngine::MergeResult CodeDiffEngine::resolveIdenticalConflicts(const QByteArray &output, const QString &alphaPath,
                                                                      const QString &basePath, const QString &gammaPath)
{
    const bool traced = tracing();
    const auto text = Text::strictUtf8(output);
    if (!text) {
        if (traced)
            trace(QStringLiteral("resolveIdenticalConflicts: unable to decode diff3 output as UTF-8"));
        return {output, true};
    }
    QStringList lines;
    // Empty strings are kept by split(), so "a\n" becomes "a" and "" and the join at the end
    // restores the final newline.
    for (const QString &line : text->split(u'\n'))
        lines += splitAtConflictMarkers(line);

    const auto alphaBytes = readForComparison(alphaPath);
    const auto gammaBytes = readForComparison(gammaPath);
    // Compares the whole files, not one block. If either could not be read they count as
    // different, which rules out the fallback for alpha.
    const bool filesIdentical = alphaBytes && gammaBytes && *alphaBytes == *gammaBytes;

    QStringList merged;
    qsizetype seen = 0;
    qsizetype resolved = 0;
    qsizetype i = 0;
    const auto collectUntil = [&](qsizetype from, std::initializer_list<const QString *> stops) {
        QStringList collected;
        qsizetype at = from;
        for (; at < lines.size(); ++at) {
            bool stop = false;
            for (const QString *marker : stops)
                stop = stop || lines[at].startsWith(*marker);
            if (stop)
                break;
            collected.append(lines[at]);
        }
        return std::pair{collected, at};
    };
    while (i < lines.size()) {
        if (!lines[i].startsWith(openMarker)) {
            merged.append(lines[i++]);
            continue;
        }
        ++seen;
        const qsizetype blockStart = i;
        std::vector<Section> sections;
        auto [alphaLines, at] = collectUntil(i + 1, {&baseMarker, &separatorMarker});
        sections.push_back({markerLabel(lines[i]), alphaLines});
        bool hasBase = false;
        // The base section is optional; without it the first section runs straight to the
        // separator.
        if (at < lines.size() && lines[at].startsWith(baseMarker)) {
            auto [baseLines, after] = collectUntil(at + 1, {&separatorMarker});
            sections.push_back({markerLabel(lines[at]), baseLines});
            hasBase = true;
            at = after;
        }
        if (at >= lines.size() || !lines[at].startsWith(separatorMarker)) {
            if (traced)
                traceLines(QStringLiteral("resolveIdenticalConflicts: missing ======= marker after label %1. Upcoming context:")
                               .arg(labelText(sections.front().label)),
                           lines, at, 8);
            return {output, true};
        }
        auto [gammaLines, end] = collectUntil(at + 1, {&closeMarker});
        if (end >= lines.size()) {
            if (traced)
                traceLines(QStringLiteral("resolveIdenticalConflicts: missing >>>>>>> terminator after label %1. Block snapshot:")
                               .arg(labelText(sections.front().label)),
                           lines, blockStart, 12);
            return {output, true};
        }
        // Gamma's label stands on the closing marker, after its lines, whereas the other sections
        // are named by the marker before them.
        sections.push_back({markerLabel(lines[end]), gammaLines});

        // Index 1 is where the base section was pushed, directly after the first section; hasBase
        // tells whether it is there.
        const ConflictClassification found = classifySections(sections, 1, hasBase, alphaPath, basePath, gammaPath, filesIdentical);
        // Equal lines alone are not enough: gamma must be matched by label, and alpha must be
        // matched too unless the files are identical. An empty alpha section leaves the block in
        // place.
        const bool identical = !found.hasAmbiguity && found.alphaLines && found.gammaLines && found.gammaMatched
            && (found.alphaMatched || filesIdentical) && !found.alphaLines->isEmpty() && *found.alphaLines == *found.gammaLines;
        if (traced)
            traceBlock(blockStart, lines.mid(blockStart, end - blockStart + 1), sections, found, identical, filesIdentical);
        if (identical) {
            merged += *found.alphaLines;
            ++resolved;
        } else {
            // Both markers are included: a block from 4 to 10 copies 7 lines.
            merged += lines.mid(blockStart, end - blockStart + 1);
        }
        i = end + 1;
    }
    if (traced) {
        traceLines(QStringLiteral("resolveIdenticalConflicts final output preview:"), merged, 0, 40);
        trace(QStringLiteral("resolveIdenticalConflicts summary: handled %1 of %2 conflict block(s). unresolved=%3. alpha==gamma across files: %4")
                  .arg(resolved)
                  .arg(seen)
                  .arg(seen - resolved)
                  .arg(flag(filesIdentical)));
    }
    // Conflicts remain only if some block was kept. With 2 blocks seen and 2 resolved the merge
    // counts as clean although diff3 exited with 1.
    return {merged.join(u'\n').toUtf8(), resolved < seen};
}

} // namespace quorvel
