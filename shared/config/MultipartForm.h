#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The multipart/form-data bodies the backend's upload endpoints take, built whole in memory or
// framed around a file that is streamed.
namespace quorvel::MultipartForm {

struct FilePart {
    QByteArray name;        // the form field, "file" for the backend's endpoints
    QString fileName;       // sent as the part's "filename"
    QByteArray contentType; // the part's "Content-Type"
    QByteArray bytes;
};

struct Field {
    QByteArray name;
    QByteArray value;
};

// "--<boundary>" CRLF before each part, the file part first and then the fields in order, each
// part's headers and a blank line before its content and CRLF after it, then "--<boundary>--"
// CRLF. A quote, carriage return or line feed in the file name is percent-encoded (%22, %0D,
// %0A), as browsers send it, so a name can never end its header line or the body.
QByteArray body(const QByteArray &boundary, const FilePart &file, const QList<Field> &fields);

// What body() puts before and after the file's bytes, for a body streamed from disk: head, the
// file's content, tail. file.bytes is not used.
struct Framing {
    QByteArray head;
    QByteArray tail;
};
Framing framing(const QByteArray &boundary, const FilePart &file, const QList<Field> &fields);

// "multipart/form-data; boundary=<boundary>", for the request's "Content-Type".
QByteArray contentType(const QByteArray &boundary);

} // namespace quorvel::MultipartForm
