/*
 * Describes each reply once, in a code() method that a coder walks to match JSON keys with fields.
 * Every top-level reply starts with success false, so a record that nobody filled in does not pass
 * for a good answer. The workspace snapshot reuses the item types of the mention and asset
 * analysis replies, which ties their formats together. The StringEnum tables at the end give the
 * enums their wire texts and must be seen before a coder is instantiated for those enums.
 */
#pragma once

// The replies of the broker's services and the records nested in them. Most are read
// strictly; the snapshot reply, the asset analysis reply, its item and the library inventory
// event are lenient: they fill defaults for keys a sender left out, though the broker always
// writes them.

#include "shared/protocol/QuorvelFinalCutVisibleProjectAXProbeReply.h"
#include "shared/broker-protocol/QuorvelFCPAgentOption.h"
#include "platform/foundation/Coding.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <optional>

namespace quorvel {

// The list itself is required: an empty one is a valid answer with nothing to mention, while a
// reply without the key is not readable.
struct QuorvelFinalCutMentionInventoryReply {
    // Also used for the workspace snapshot's mentionItems, so a required key added here becomes
    // required in snapshots too.
    struct Item {
        enum class Kind { assetPath, fcpEventAsset, workspaceTextFile };

        Kind kind = Kind::assetPath;
        QString relativePath;
        QString displayName;
        std::optional<QString> assetKind;
        std::optional<QString> reference;

        // A new field has to be listed here as well as declared above; left out, it would still be
        // compared by operator== but be lost in transit.
        template <class C> void code(C &c)
        {
            c.required("kind", kind);
            c.required("relativePath", relativePath);
            c.required("displayName", displayName);
            c.optional("assetKind", assetKind);
            c.optional("reference", reference);
        }
        bool operator==(const Item &) const = default;
    };

    bool success = false;
    QString statusText;
    QList<Item> items;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("items", items);
    }
    bool operator==(const QuorvelFinalCutMentionInventoryReply &) const = default;
};

// Only success and statusText must be present. A reply with just these two reads as no items, zero
// counts, not running and not prepared.
struct QuorvelFinalCutAssetAnalysisReply {
    struct Item {
        QString id;
        QString displayName;
        QString relativePath;
        QString assetKind;
        bool isAnalyzed = false;
        bool isSkipped = false;
        std::optional<QString> assetPreprocessingStatus;
        QString statusLabel;
        QString detailText;
        std::optional<QString> summaryPath;
        std::optional<QString> eventName;
        std::optional<QString> eventPath;

        template <class C> void code(C &c)
        {
            c.required("id", id);
            c.required("displayName", displayName);
            c.required("relativePath", relativePath);
            c.required("assetKind", assetKind);
            c.required("isAnalyzed", isAnalyzed);
            // A missing key means not skipped, whereas isAnalyzed above has no such fallback and
            // must be sent.
            c.optionalOr("isSkipped", isSkipped, false);
            c.optional("assetPreprocessingStatus", assetPreprocessingStatus);
            c.required("statusLabel", statusLabel);
            c.required("detailText", detailText);
            c.optional("summaryPath", summaryPath);
            c.optional("eventName", eventName);
            c.optional("eventPath", eventPath);
        }
        bool operator==(const Item &) const = default;
    };

    // Counts by isAnalyzed alone, so a skipped item adds nothing unless it is analyzed as well.
    // Two analyzed items and one that is merely skipped give 2, and an empty list gives 0. The
    // snapshot reply uses this for its own default too.
    static qint64 analyzedCountOf(const QList<Item> &items)
    {
        return std::count_if(items.begin(), items.end(), [](const Item &item) { return item.isAnalyzed; });
    }

    bool success = false;
    QString statusText;
    QList<Item> items;
    qint64 analyzedCount = 0;
    qint64 totalCount = 0;
    bool isRunning = false;
    bool isPrepared = false;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.optionalOr("items", items, {});
        // The counts default to what the items say, so they are read after them.
        c.optionalOr("analyzedCount", analyzedCount, analyzedCountOf(items));
        // A fallback for a missing key only: a count that the sender wrote is kept even if it
        // differs from the list. Five items, two of them analyzed, sent without counts read as 2
        // of 5.
        c.optionalOr("totalCount", totalCount, qint64(items.size()));
        c.optionalOr("isRunning", isRunning, false);
        c.optionalOr("isPrepared", isPrepared, false);
    }
    bool operator==(const QuorvelFinalCutAssetAnalysisReply &) const = default;
};

// The leniency covers missing lists, not the mention items inside them: each of those still needs
// its kind, relativePath and displayName.
struct QuorvelFinalCutWorkspaceSnapshotReply {
    bool success = false;
    QString statusText;
    QString outputText;
    std::optional<QString> workspacePath;
    std::optional<QString> contextKind;
    std::optional<QString> assetScope;
    QList<QuorvelFinalCutMentionInventoryReply::Item> mentionItems;
    QList<QuorvelFinalCutAssetAnalysisReply::Item> assetItems;
    // The same text stands in code(). This one serves records built in code, the other those read
    // without the key, so change both together.
    QString assetStatusText = QStringLiteral("Asset status unavailable.");
    qint64 analyzedCount = 0;
    qint64 totalAssetCount = 0;
    QStringList externalVolumeNames;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("outputText", outputText);
        c.optional("workspacePath", workspacePath);
        c.optional("contextKind", contextKind);
        c.optional("assetScope", assetScope);
        c.optionalOr("mentionItems", mentionItems, {});
        c.optionalOr("assetItems", assetItems, {});
        c.optionalOr("assetStatusText", assetStatusText, QStringLiteral("Asset status unavailable."));
        // Needs assetItems to have been read already; placed above that line it would count an
        // empty list and fall back to 0. Being an argument, the count is worked out on each pass,
        // even when the key is present.
        c.optionalOr("analyzedCount", analyzedCount, QuorvelFinalCutAssetAnalysisReply::analyzedCountOf(assetItems));
        c.optionalOr("totalAssetCount", totalAssetCount, qint64(assetItems.size()));
        c.optionalOr("externalVolumeNames", externalVolumeNames, {});
    }
    bool operator==(const QuorvelFinalCutWorkspaceSnapshotReply &) const = default;
};

struct QuorvelFinalCutLibraryInventoryReply {
    // An event sent as just a name reads as one with no path, no projects and preprocessing not
    // skipped.
    struct Event {
        QString name;
        std::optional<QString> path;
        QStringList projects;
        bool assetPreprocessingSkipped = false;

        template <class C> void code(C &c)
        {
            c.required("name", name);
            c.optional("path", path);
            c.optionalOr("projects", projects, {});
            c.optionalOr("assetPreprocessingSkipped", assetPreprocessingSkipped, false);
        }
        bool operator==(const Event &) const = default;
    };

    bool success = false;
    QString statusText;
    QList<Event> events;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("events", events);
    }
    bool operator==(const QuorvelFinalCutLibraryInventoryReply &) const = default;
};

// success and outcome are separate keys and nothing here ties them together, so whoever fills the
// reply has to set both. The initial values agree on failure.
struct QuorvelFinalCutAssetThumbnailReply {
    enum class Outcome { ready, unsupported, notFound, missingSource, decodeFailed, invalidRequest };

    bool success = false;
    Outcome outcome = Outcome::invalidRequest;
    QString statusText;
    std::optional<QString> mimeType;
    std::optional<QByteArray> imageData;
    std::optional<QString> cacheKey;
    std::optional<qint64> pixelWidth;
    std::optional<qint64> pixelHeight;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("outcome", outcome);
        c.required("statusText", statusText);
        c.optional("mimeType", mimeType);
        c.optional("imageData", imageData);
        c.optional("cacheKey", cacheKey);
        c.optional("pixelWidth", pixelWidth);
        c.optional("pixelHeight", pixelHeight);
    }
    bool operator==(const QuorvelFinalCutAssetThumbnailReply &) const = default;
};

// Decoded by FCPClientBrokerClient::arrangeRightColumn(). All three keys are required, so a reply
// without detailText ends there as undecodableReply, even if it says success.
struct QuorvelFinalCutWindowArrangementReply {
    bool success = false;
    QString statusText;
    QString detailText;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("detailText", detailText);
    }
    bool operator==(const QuorvelFinalCutWindowArrangementReply &) const = default;
};

struct QuorvelFinalCutAgentOptionsReply {
    bool success = false;
    QString statusText;
    QList<QuorvelFCPAgentOption> options;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.required("options", options);
    }
    bool operator==(const QuorvelFinalCutAgentOptionsReply &) const = default;
};

// Reports success whatever the list holds: no options give "0 agent option(s)" and three give "3
// agent option(s)".
inline QuorvelFinalCutAgentOptionsReply makeAgentOptionsReply(const QList<QuorvelFCPAgentOption> &options)
{
    // Filled by position, so success, statusText and options must keep this order in the struct.
    return {true, QString::number(options.size()) + QStringLiteral(" agent option(s)"), options};
}

// Only success is required, so a failure can be reported with that key alone.
struct QuorvelFinalCutLocalAPISmokeReply {
    bool success = false;
    std::optional<QString> jobID;
    std::optional<QString> message;
    std::optional<QString> localAPI;
    std::optional<QString> localSecret;  // secret: never logged
    std::optional<QString> workspacePath;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.optional("jobID", jobID);
        c.optional("message", message);
        c.optional("localAPI", localAPI);
        // The encoded bytes contain the secret too, so they must stay out of logs just as the
        // field does.
        c.optional("localSecret", localSecret);
        c.optional("workspacePath", workspacePath);
    }
    bool operator==(const QuorvelFinalCutLocalAPISmokeReply &) const = default;
};

struct QuorvelFinalCutOpenLibraryDiscoveryReply {
    struct Library {
        QString path;
        QString displayName;
        qint64 openFileCount = 0;
        std::optional<double> modifiedAt;

        template <class C> void code(C &c)
        {
            c.required("path", path);
            c.required("displayName", displayName);
            c.required("openFileCount", openFileCount);
            c.optional("modifiedAt", modifiedAt);
        }
        bool operator==(const Library &) const = default;
    };

    bool success = false;
    QString statusText;
    // A full copy of a library, not an index into the list; nothing here requires it to be one of
    // libraries.
    std::optional<Library> selectedLibrary;
    QList<Library> libraries;

    template <class C> void code(C &c)
    {
        c.required("success", success);
        c.required("statusText", statusText);
        c.optional("selectedLibrary", selectedLibrary);
        c.required("libraries", libraries);
    }
    bool operator==(const QuorvelFinalCutOpenLibraryDiscoveryReply &) const = default;
};

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFinalCutMentionInventoryReply::Item::Kind> {
    using Kind = quorvel::QuorvelFinalCutMentionInventoryReply::Item::Kind;
    static constexpr const char *typeName = "Kind";
    // The texts are what travels, kept apart from the enumerator names: renaming an enumerator
    // leaves the wire format alone, changing a text does not.
    static constexpr std::pair<Kind, const char *> cases[] = {
        {Kind::assetPath, "assetPath"},
        {Kind::fcpEventAsset, "fcpEventAsset"},
        {Kind::workspaceTextFile, "workspaceTextFile"},
    };
};

template <> struct quorvel::coding::StringEnum<quorvel::QuorvelFinalCutAssetThumbnailReply::Outcome> {
    using Outcome = quorvel::QuorvelFinalCutAssetThumbnailReply::Outcome;
    static constexpr const char *typeName = "Outcome";
    // An outcome added to the enum needs a row here as well, or it has no text to travel as.
    static constexpr std::pair<Outcome, const char *> cases[] = {
        {Outcome::ready, "ready"},
        {Outcome::unsupported, "unsupported"},
        {Outcome::notFound, "notFound"},
        {Outcome::missingSource, "missingSource"},
        {Outcome::decodeFailed, "decodeFailed"},
        {Outcome::invalidRequest, "invalidRequest"},
    };
};
