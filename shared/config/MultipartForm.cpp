/*
 * Builds a multipart/form-data body around one file. framing() makes the bytes before and after
 * the file's content, and body() joins them with the content in memory, so streamed and in-memory
 * uploads have identical layouts. The same boundary must go to contentType(), and it must not
 * occur in the content, which is not searched for it.
 */
#include "shared/config/MultipartForm.h"

namespace quorvel::MultipartForm {

namespace {

QByteArray quotableFileName(const QString &fileName)
{
    QString safe = fileName;
    safe.replace(u'"', QStringLiteral("%22")).replace(u'\r', QStringLiteral("%0D")).replace(u'\n', QStringLiteral("%0A"));
    return safe.toUtf8();
}

} // namespace

Framing framing(const QByteArray &boundary, const FilePart &file, const QList<Field> &fields)
{
    const QByteArray crlf = "\r\n";
    const QByteArray separator = "--" + boundary + crlf;
    Framing framing;
    framing.head += separator;
    framing.head += "Content-Disposition: form-data; name=\"" + file.name + "\"; filename=\""
                    + quotableFileName(file.fileName) + "\"" + crlf;
    framing.head += "Content-Type: " + file.contentType + crlf + crlf;
    // Ends the file's content, so the next boundary starts on its own line. With no fields and
    // boundary "X", the tail is CRLF, "--X--", CRLF.
    framing.tail += crlf;
    for (const Field &field : fields) {
        framing.tail += separator;
        framing.tail += "Content-Disposition: form-data; name=\"" + field.name + "\"" + crlf + crlf;
        framing.tail += field.value + crlf;
    }
    framing.tail += "--" + boundary + "--" + crlf;
    return framing;
}

QByteArray body(const QByteArray &boundary, const FilePart &file, const QList<Field> &fields)
{
    const Framing parts = framing(boundary, file, fields);
    QByteArray body;
    body.reserve(parts.head.size() + file.bytes.size() + parts.tail.size());
    body += parts.head;
    body += file.bytes;
    body += parts.tail;
    return body;
}

QByteArray contentType(const QByteArray &boundary)
{
    return "multipart/form-data; boundary=" + boundary;
}

} // namespace quorvel::MultipartForm
