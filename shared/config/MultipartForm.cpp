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

QByteArray body(const QByteArray &boundary, const FilePart &file, const QList<Field> &fields)
{
    const QByteArray crlf = "\r\n";
    const QByteArray separator = "--" + boundary + crlf;
    QByteArray body;
    body.reserve(file.bytes.size() + 512);
    body += separator;
    body += "Content-Disposition: form-data; name=\"" + file.name + "\"; filename=\"" + quotableFileName(file.fileName) + "\""
            + crlf;
    body += "Content-Type: " + file.contentType + crlf + crlf;
    body += file.bytes;
    body += crlf;
    for (const Field &field : fields) {
        body += separator;
        body += "Content-Disposition: form-data; name=\"" + field.name + "\"" + crlf + crlf;
        body += field.value + crlf;
    }
    body += "--" + boundary + "--" + crlf;
    return body;
}

QByteArray contentType(const QByteArray &boundary)
{
    return "multipart/form-data; boundary=" + boundary;
}

} // namespace quorvel::MultipartForm
