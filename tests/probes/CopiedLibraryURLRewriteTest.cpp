/*
 * Builds a library document just over 256 MiB with one library URL in its head and another in its
 * tail, runs RewriteCopiedLibraryURLsIfNeeded on it, and checks the status, the printed line, the
 * returned bytes and the file on disk. The expected text comes from replacing the URLs in head and
 * tail alone; the filler between them is checked through the total size.
 */
#include "platform/foundation/Paths.h"
#include "probes/ProbeCopies.h"
#include "tests/testkit/TestEnvironment.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace quorvel;
using namespace quorvel::testing;

namespace {

QByteArray escapedFolderURL(const QString &path)
{
    // An XML attribute can't hold a bare ampersand, and the library name A&B puts one in the path.
    return Paths::fileURLText(path, true).toUtf8().replace("&", "&amp;");
}

} // namespace

// A document exported from a copy names the given library however large it is: one past 256 MiB
// (a library of many projects) is rewritten whole, its last URL too, not taken for an empty one.
TEST(CopiedLibraryURLRewrite, ADocumentPastTwoHundredFiftySixMebibytesIsRewrittenWhole)
{
    ScratchDir scratch;
    const QString copy = scratch.filePath("stage/A&B.fcpbundle"), given = scratch.filePath("libraries/A&B.fcpbundle");
    const QByteArray from = escapedFolderURL(copy), to = escapedFolderURL(given);
    const QByteArray head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<fcpxml version=\"1.14\">\n<library location=\"" + from + "\">\n";
    const QByteArray tail = "<event name=\"Last\"><asset src=\"" + from + "Original%20Media/last.mov\"/></event>\n</library>\n</fcpxml>\n";
    const QByteArray line = "<event name=\"Day\"><project name=\"Cut\"/></event>\n";
    // One line more than the whole lines that fit: at 48 bytes a line, 5592406 lines make
    // 268435488 bytes, 32 past 256 MiB.
    const qint64 padding = (qint64(256) * 1024 * 1024 / line.size() + 1) * line.size();
    const QString document = scratch.filePath("out.fcpxml");
    {
        // The end of this scope closes the file, which flushes it before the rewrite reads it.
        QFile file(document);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(head);
        file.write(line.repeated(qsizetype(padding / line.size())));
        file.write(tail);
    }

    std::string bytes;
    ::testing::internal::CaptureStdout();
    const int status = RewriteCopiedLibraryURLsIfNeeded(document.toStdString(), copy.toStdString(), given.toStdString(), &bytes);
    const std::string printed = ::testing::internal::GetCapturedStdout();

    EXPECT_EQ(status, 0) << printed;
    EXPECT_EQ(printed, "rewrote copied library URL attributes=2 from=" + from.toStdString() + " to=" + to.toStdString() + "\n");
    // "libraries" is four letters longer than "stage", so the two URLs add 8 bytes.
    const qint64 expectedSize = head.size() + padding + tail.size() + 2 * (to.size() - from.size());
    // ASSERT rather than EXPECT, as a result shorter than the tail would make the unsigned
    // subtraction below wrap.
    ASSERT_EQ(qint64(bytes.size()), expectedSize);
    EXPECT_EQ(QFileInfo(document).size(), expectedSize);
    QByteArray rewrittenHead = head, rewrittenTail = tail;
    rewrittenHead.replace(from, to);
    rewrittenTail.replace(from, to);
    EXPECT_EQ(bytes.substr(0, std::size_t(rewrittenHead.size())), rewrittenHead.toStdString());
    EXPECT_EQ(bytes.substr(bytes.size() - std::size_t(rewrittenTail.size())), rewrittenTail.toStdString());
    QFile written(document);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    ASSERT_TRUE(written.seek(expectedSize - rewrittenTail.size()));
    EXPECT_EQ(written.readAll(), rewrittenTail);
}
