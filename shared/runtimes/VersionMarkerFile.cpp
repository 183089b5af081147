/*
 * Compares a small marker file with a known Latin-1 value without holding more of the file than
 * needed. Each piece is cut back to whole UTF-8 sequences, decoded on its own and fed to a matcher
 * that keeps at most as many characters as the value has. The final comparison runs only when no
 * piece settled the answer.
 */
#include "shared/runtimes/VersionMarkerFile.h"

#include "platform/foundation/BoundedFile.h"
#include "platform/foundation/FileSystemError.h"
#include "platform/foundation/TextUtilities.h"

#include <QStringDecoder>

#include <algorithm>

namespace quorvel::VersionMarkerFile {

namespace {

// How many bytes at the end of `bytes` begin a UTF-8 sequence that the next piece completes.
qsizetype incompleteTail(QByteArrayView bytes)
{
    // At most three bytes can wait, as the longest sequence has four. Bytes ending in E2 82 give
    // 2, because E2 announces three bytes and only two are there; with E2 82 AC the answer is 0.
    const qsizetype size = bytes.size();
    for (qsizetype back = 1; back <= std::min<qsizetype>(3, size); ++back) {
        const auto byte = static_cast<unsigned char>(bytes[size - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        const qsizetype length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? back : 0;
    }
    return 0;
}

} // namespace

bool holds(const QString &path, QLatin1String value)
{
    QString kept;
    bool started = false;
    bool differs = false;
    bool firstPiece = true;
    QByteArray tail;
    const auto take = [&](const QString &text) {
        for (const QChar character : text) {
            const bool space = Text::isWhitespaceOrNewline(character.unicode());
            if (!started && space)
                continue;
            started = true;
            // For the value "abc", "abc\n" passes, while in "abc\nd" the "d" ends the reading.
            if (kept.size() < value.size())
                kept.append(character);
            else if (!space)
                return false;
        }
        return true;
    };
    try {
        BoundedFile::readPieces(path, 64 * BoundedFile::kibibyte, [&](QByteArrayView piece) {
            QByteArray bytes = tail + piece.toByteArray();
            const qsizetype cut = bytes.size() - incompleteTail(bytes);
            tail = bytes.mid(cut);
            bytes.truncate(cut);
            // A byte-order mark is dropped only at the start of the file.
            QStringConverter::Flags flags = QStringConverter::Flag::Stateless;
            if (!firstPiece)
                flags |= QStringConverter::Flag::ConvertInitialBom;
            firstPiece = false;
            QStringDecoder decoder(QStringDecoder::Utf8, flags);
            const QString text = decoder.decode(bytes);
            differs = decoder.hasError() || !take(text);
            return !differs;
        });
    } catch (const FileSystemError &) {
        return false;
    }
    // A non-empty tail means the file ended inside a character, so it is no UTF-8.
    return !differs && tail.isEmpty() && Text::trimmingWhitespaceAndNewlines(kept) == value;
}


} // namespace quorvel::VersionMarkerFile
