/*
 * Holds the outcome of a document import as a record with its JSON keys. Each item says what
 * became of one source, and summary() derives the flag, text and count from the items. The code()
 * templates name the keys for whichever coder is passed in, and the table at the end gives the
 * outcomes their text form.
 */
#pragma once

#include "platform/foundation/Coding.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorvel {

// The answer to a document import: one result per document copied or item refused.
struct QuorvelFCPImportDocumentsReply {
    struct ItemResult {
        enum class Outcome { imported, unsupportedExtension, alreadyExists, copyFailed, bookmarkInvalid };

        QString sourceDisplayName;
        // A fresh item counts as imported in summary(), so a refused one must set this explicitly.
        Outcome outcome = Outcome::imported;
        std::optional<QString> relativePath;
        std::optional<QString> message;

        template <class C> void code(C &c)
        {
            c.required("sourceDisplayName", sourceDisplayName);
            c.required("outcome", outcome);
            c.optional("relativePath", relativePath);
            c.optional("message", message);
        }
        bool operator==(const ItemResult &) const = default;
    };

    bool success = false;
    QString statusText;
    // Filled by summary() from the results; code that edits the list afterwards has to update this
    // too.
    qint64 importedCount = 0;
    QList<ItemResult> results;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("importedCount", importedCount);
        c.required("results", results);
    }
    bool operator==(const QuorvelFCPImportDocumentsReply &) const = default;

    // The reply for all item results: how many were imported out of how many.
    static QuorvelFCPImportDocumentsReply summary(QList<ItemResult> results);
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFCPImportDocumentsReply::ItemResult::Outcome> {
    using Outcome = quorvel::QuorvelFCPImportDocumentsReply::ItemResult::Outcome;
    static constexpr const char *typeName = "Outcome";
    // Pairs each outcome with its text, so a new enumerator needs a row here as well.
    static constexpr std::pair<Outcome, const char *> cases[] = {
        {Outcome::imported, "imported"},
        {Outcome::unsupportedExtension, "unsupportedExtension"},
        {Outcome::alreadyExists, "alreadyExists"},
        {Outcome::copyFailed, "copyFailed"},
        {Outcome::bookmarkInvalid, "bookmarkInvalid"},
    };
};
