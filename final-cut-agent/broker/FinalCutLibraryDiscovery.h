#pragma once

#include "shared/broker-protocol/BrokerReplyRecords.h"
#include "final-cut-agent/broker/BrokerSystemTool.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// Which Final Cut libraries are open right now, found from outside Final Cut: `pgrep` lists its
// processes, `lsof` each process's open files, and every open file inside a ".fcpbundle" counts
// for that bundle. A probe that times out makes the answer "unknown", never "not running".
// Stateless; every call blocks its thread for the tools' runs.
class FinalCutLibraryDiscovery {
public:
    // The two tools, found on PATH, and their deadline. A tool that is not installed stays empty
    // and reads as a tool that could not start.
    struct Tools {
        QString pgrep;
        QString lsof;
        double deadlineSeconds = brokerSystemToolDeadlineSeconds;
        static Tools fromPath();
    };

    explicit FinalCutLibraryDiscovery(Tools tools = Tools::fromPath());

    QuorvelFinalCutOpenLibraryDiscoveryReply discoverOpenLibraries() const;

    // Absent when the probe timed out; empty when no Final Cut Pro runs or pgrep failed.
    std::optional<QList<qint32>> finalCutProcessIDs() const;
    // The bundles the process holds files in, ascending, without duplicates; absent on a timeout.
    std::optional<QStringList> findOpenFinalCutLibraries(qint32 pid) const;

    // ---- Steps, public for their tests ----
    // The decimal 32-bit numbers among pgrep's lines, in order; other lines are skipped.
    static QList<qint32> processIDsFromOutput(const QString &output);
    // Every line holding ".fcpbundle" after its first "/" reduced to the bundle's path.
    static QStringList libraryPathsFromOutput(const QString &output);
    // Absent when nothing exists at the path.
    static std::optional<QuorvelFinalCutOpenLibraryDiscoveryReply::Library> makeOpenLibraryEntry(const QString &path,
                                                                                                qint64 openFileCount);
    // The library database's modification time, else the bundle folder's, in seconds since 1970.
    static std::optional<double> libraryModifiedAt(const QString &bundlePath);
    // More processes first, then the later modification (an unknown time counts as 0).
    static void rankLibraries(QList<QuorvelFinalCutOpenLibraryDiscoveryReply::Library> &libraries);

private:
    Tools m_tools;
};

} // namespace quorvel
