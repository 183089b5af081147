/*
 * Checks the log lines written for diagnostic payloads and the conversion of call stack JSON into
 * loggable text. Payloads are handled in order; within one, each non-empty list yields a WARN line
 * with its count, followed by one numbered ERROR line per entry. The text conversion is tested on
 * its own for invalid UTF-8 and for its length limit.
 */
#include "shared/process/HangDiagnosticsService.h"

#include "tests/shared/process/MediaToolTestSupport.h"

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

// Keeps only this category's lines and cuts off the timestamp, which changes from run to run and
// could not be compared.
QStringList metricKitLines()
{
    QStringList lines;
    for (const QString &line : applicationLogLines()) {
        // The first "] [" stands between timestamp and level, so skipping its three characters
        // leaves the text starting at the level.
        const qsizetype at = line.indexOf("] [");
        if (line.contains("] [MetricKit] "))
            lines.append(line.mid(at + 3)); // "LEVEL] [MetricKit] message"
    }
    return lines;
}

} // namespace

TEST(HangDiagnostics, OneWarnLinePerListThenNumberedReports)
{
    resetApplicationLog();
    DiagnosticPayload hangs;
    hangs.hangDiagnostics = QList<DiagnosticPayload::Hang>{{{2.5, "sec"}, "{\"a\":1}"}, {{0.75, "sec"}, "[]"}};
    hangs.crashDiagnostics = QList<DiagnosticPayload::Crash>{}; // empty: no line
    DiagnosticPayload crashA;
    crashA.crashDiagnostics = QList<DiagnosticPayload::Crash>{{10, 11, QStringLiteral("Namespace SIGNAL"), "{}"}};
    DiagnosticPayload crashB;
    // Missing values are logged as -1 or "unknown", and bytes that are not UTF-8 give a
    // placeholder, so the crash still gets its line.
    crashB.crashDiagnostics = QList<DiagnosticPayload::Crash>{{std::nullopt, std::nullopt, std::nullopt, "\xff\xfe"}};
    crashB.cpuExceptionDiagnostics =
        QList<DiagnosticPayload::CPUException>{{{90, "sec"}, {180, "sec"}, "{}"}};
    crashB.diskWriteExceptionDiagnostics =
        QList<DiagnosticPayload::DiskWriteException>{{{1073741824, "B"}, "{}"}};

    // Crashes sit in two separate payloads to show that counts and numbers start afresh in each:
    // both are logged as CRASH #1, not #1 and #2.
    HangDiagnosticsService().didReceiveDiagnosticPayloads({hangs, crashA, crashB});
    EXPECT_EQ(metricKitLines(),
              (QStringList{
                  "WARN] [MetricKit] Received 2 pinwheel/hang diagnostic(s) from previous session",
                  "ERROR] [MetricKit] PINWHEEL_DETECTED #1: duration=2.5 sec callStack={\"a\":1}",
                  "ERROR] [MetricKit] PINWHEEL_DETECTED #2: duration=0.75 sec callStack=[]",
                  "WARN] [MetricKit] Received 1 crash diagnostic(s) from previous session",
                  "ERROR] [MetricKit] CRASH #1: exceptionType=10 signal=11 reason=Namespace SIGNAL callStack={}",
                  "WARN] [MetricKit] Received 1 crash diagnostic(s) from previous session",
                  "ERROR] [MetricKit] CRASH #1: exceptionType=-1 signal=-1 reason=unknown "
                  "callStack=<call stack serialization failed>",
                  "WARN] [MetricKit] Received 1 CPU exception diagnostic(s) from previous session",
                  "ERROR] [MetricKit] CPU_EXCEPTION #1: totalCPU=90.0 sec sampledTime=180.0 sec callStack={}",
                  "WARN] [MetricKit] Received 1 disk write exception diagnostic(s) from previous session",
                  "ERROR] [MetricKit] DISK_WRITE_EXCEPTION #1: totalWrites=1073741824.0 B callStack={}",
              }));
}

TEST(HangDiagnostics, CallStackTextIsAllOrNothingUtf8)
{
    struct Case {
        const char *name;
        QByteArray json;
        QString text;
    };
    const QString failed = QStringLiteral("<call stack serialization failed>");
    // The second row ends with two bytes of a three-byte sequence. The valid JSON in front of it
    // is given up too, rather than kept with a replacement character.
    const Case cases[] = {
        {"valid", QByteArray(R"({"a":1})"), QStringLiteral(R"({"a":1})")},
        {"sequence cut short at the end", QByteArray(R"({"a":1})") + "\xE2\x82", failed},
        {"invalid byte inside", QByteArray("{\xFF}"), failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(HangDiagnosticsService::callStackText(c.json), c.text);
    }
}

TEST(HangDiagnostics, CallStackIsCutAtFiftyThousandCharacters)
{
    const QByteArray exact(50000, 'x');
    EXPECT_EQ(HangDiagnosticsService::callStackText(exact), QString(exact));
    const QByteArray over = exact + "y";
    // At 50,001 characters only the last one is lost, and no mark is added to show the cut.
    EXPECT_EQ(HangDiagnosticsService::callStackText(over), QString(exact));
    // Characters, not bytes or UTF-16 units: 50,000 "é" (two bytes each) stay whole.
    QString accents;
    for (int i = 0; i < 50000; ++i)
        accents += QChar(0xE9);
    EXPECT_EQ(HangDiagnosticsService::callStackText(accents.toUtf8()), accents);
    // The added e and its combining accent are two code points but one character, number 50,001,
    // so both are dropped together. A cut by code point would leave a bare e behind.
    EXPECT_EQ(HangDiagnosticsService::callStackText((accents + "e\u0301").toUtf8()), accents);
}
