/*
 * Holds the panel's state on the main thread as QObject slices whose fields are written through
 * generated setters. A setter stores the value and then emits changed() without comparing it with
 * the old one, so writing an equal value still notifies. The signal names no field, so a listener
 * has to re-read what it cares about. FCPStore contains the slices by value, but a write to a
 * slice emits only that slice's signal, so a listener needs a connection to each object it
 * follows.
 */
#pragma once

#include "QuorvelDazovUreZezazadi/host/FCPSensorReadout.h"

#include "shared/protocol/FCPView.h"

#include "platform/foundation/StringEnum.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace quorvel {

// The panel's panes, in menu order.
enum class FCPPaneTab { chat, assets, files, settings };

// Observable fields of the panel's state: each setter writes and emits changed(), which
// observers read as "something here was written".
#define QUORVEL_STORE_FIELD(Type, name, Name)                                                      \
public:                                                                                            \
    const Type &name() const { return m_##name; }                                                  \
    void set##Name(Type value)                                                                     \
    {                                                                                              \
        m_##name = std::move(value);                                                               \
        emit changed();                                                                            \
    }                                                                                              \
                                                                                                   \
private:                                                                                           \
    Type m_##name{};

// One observable slice per section of the full view. All of them belong to the main thread.
class FCPWorkspaceStore : public QObject {
    Q_OBJECT
    QUORVEL_STORE_FIELD(QString, summary, Summary)
    QUORVEL_STORE_FIELD(bool, isReadyForChat, IsReadyForChat)
    QUORVEL_STORE_FIELD(std::optional<FCPView::Prep>, prep, Prep)
signals:
    // Declared by hand in each class because the generated setters emit it by this name; a class
    // using the macro without it would not compile.
    void changed();
};

// Each setter notifies by itself, so a directly connected listener can see a half-finished update:
// after setThreads() and before setActiveThreadID(), the new list stands beside the old id.
// Nothing here checks that the id occurs in the list.
class FCPChatStore : public QObject {
    Q_OBJECT
    QUORVEL_STORE_FIELD(QList<FCPView::Chat::Thread>, threads, Threads)
    QUORVEL_STORE_FIELD(std::optional<QUuid>, activeThreadID, ActiveThreadID)
    QUORVEL_STORE_FIELD(QList<FCPView::Chat::Message>, messages, Messages)
    QUORVEL_STORE_FIELD(std::optional<FCPView::Chat::ActiveTurn>, activeTurn, ActiveTurn)
    QUORVEL_STORE_FIELD(QString, streamingThoughtText, StreamingThoughtText)
    QUORVEL_STORE_FIELD(QString, liveStatusText, LiveStatusText)
signals:
    void changed();
};

// The counts are stored as given and not derived from the rows, so setRows() leaves them as they
// were.
class FCPAssetStore : public QObject {
    Q_OBJECT
    QUORVEL_STORE_FIELD(QList<FCPView::Assets::Row>, rows, Rows)
    QUORVEL_STORE_FIELD(qint64, analyzedCount, AnalyzedCount)
    QUORVEL_STORE_FIELD(qint64, totalCount, TotalCount)
    QUORVEL_STORE_FIELD(QList<QString>, externalVolumeNames, ExternalVolumeNames)
signals:
    void changed();
};

class FCPMentionStore : public QObject {
    Q_OBJECT
    QUORVEL_STORE_FIELD(QList<FCPMentionItem>, workspaceItems, WorkspaceItems)
    QUORVEL_STORE_FIELD(QList<FCPMentionItem>, fcpObjectItems, FcpObjectItems)
signals:
    void changed();
};

class FCPLibraryStore : public QObject {
    Q_OBJECT
    QUORVEL_STORE_FIELD(QList<QString>, libraryPaths, LibraryPaths)
    QUORVEL_STORE_FIELD(bool, isLoading, IsLoading)
    QUORVEL_STORE_FIELD(std::optional<QString>, selectedLibraryPath, SelectedLibraryPath)
signals:
    void changed();
};

// Filling every field emits changed() fifteen times. An unset text is a null QString, which
// compares equal to an empty one, so == cannot tell the two apart.
class FCPSettingsStore : public QObject {
    Q_OBJECT
    QUORVEL_STORE_FIELD(QString, assetScope, AssetScope)
    QUORVEL_STORE_FIELD(QString, contextKind, ContextKind)
    QUORVEL_STORE_FIELD(QString, backendIdentifier, BackendIdentifier)
    QUORVEL_STORE_FIELD(QString, modelId, ModelId)
    QUORVEL_STORE_FIELD(QString, modelDisplayName, ModelDisplayName)
    QUORVEL_STORE_FIELD(QString, modelShortLabel, ModelShortLabel)
    QUORVEL_STORE_FIELD(QString, reasoningEffort, ReasoningEffort)
    QUORVEL_STORE_FIELD(QString, reasoningDisplayName, ReasoningDisplayName)
    QUORVEL_STORE_FIELD(QString, libraryPath, LibraryPath)
    QUORVEL_STORE_FIELD(QString, projectName, ProjectName)
    QUORVEL_STORE_FIELD(QString, eventName, EventName)
    QUORVEL_STORE_FIELD(QString, turnTargetKind, TurnTargetKind)
    QUORVEL_STORE_FIELD(QString, turnTargetProjectName, TurnTargetProjectName)
    QUORVEL_STORE_FIELD(QString, turnTargetEventName, TurnTargetEventName)
    QUORVEL_STORE_FIELD(QString, turnTargetSource, TurnTargetSource)
signals:
    void changed();
};

class FCPFilesStore : public QObject {
    Q_OBJECT
    QUORVEL_STORE_FIELD(QString, workspacePath, WorkspacePath)
    QUORVEL_STORE_FIELD(QList<FCPView::Files::Node>, documentRoots, DocumentRoots)
    QUORVEL_STORE_FIELD(QString, scanError, ScanError)
signals:
    void changed();
};

// The panel's state as slices plus what no view section carries. The slices are fixed at
// creation; the two ticks signal by changing, not by their value.
class FCPStore : public QObject {
    Q_OBJECT
public:
    // The slices live as long as the store, so their addresses can serve for connections but must
    // not be deleted. They have no QObject parent, so moveToThread() on the store would not take
    // them along.
    FCPWorkspaceStore workspace;
    FCPChatStore chat;
    FCPAssetStore assets;
    FCPMentionStore mentions;
    FCPLibraryStore libraries;
    FCPSettingsStore settings;
    FCPFilesStore files;

    // The macro ends with a private label, so the public slices have to stand above its first use.
    // A tick lets a listener recognise a new event behind the shared signal: the same toast text
    // with its tick gone from 4 to 5 is a second toast, while an unchanged tick means that some
    // other field was written.
    QUORVEL_STORE_FIELD(QString, draftText, DraftText)
    QUORVEL_STORE_FIELD(FCPPaneTab, selectedPaneTab, SelectedPaneTab)
    QUORVEL_STORE_FIELD(QSet<QString>, expandedAssetEventKeys, ExpandedAssetEventKeys)
    QUORVEL_STORE_FIELD(bool, showsLibraryPicker, ShowsLibraryPicker)
    QUORVEL_STORE_FIELD(std::uint64_t, localSendScrollTick, LocalSendScrollTick)
    QUORVEL_STORE_FIELD(bool, isArrangingWindows, IsArrangingWindows)
    QUORVEL_STORE_FIELD(std::optional<QString>, queuedMessage, QueuedMessage)
    QUORVEL_STORE_FIELD(QSet<QUuid>, unseenChatThreadIDs, UnseenChatThreadIDs)
    QUORVEL_STORE_FIELD(bool, isRefreshingChatThreads, IsRefreshingChatThreads)
    QUORVEL_STORE_FIELD(bool, isRefreshingProjectTargetInventory, IsRefreshingProjectTargetInventory)
    QUORVEL_STORE_FIELD(QString, transientToastText, TransientToastText)
    QUORVEL_STORE_FIELD(std::uint64_t, transientToastTick, TransientToastTick)
    QUORVEL_STORE_FIELD(FCPSensorReadout, sensor, Sensor)
    QUORVEL_STORE_FIELD(QString, activeWorkspacePath, ActiveWorkspacePath)
signals:
    void changed();
};

#undef QUORVEL_STORE_FIELD

} // namespace quorvel

template <> struct quorvel::coding::StringEnum<quorvel::FCPPaneTab> {
    using E = quorvel::FCPPaneTab;
    static constexpr const char *typeName = "FCPPaneTab";
    // A new pane needs a row here as well as an enumerator, since nothing in this table makes the
    // compiler report a missing one.
    static constexpr std::pair<E, const char *> cases[] = {
        {E::chat, "chat"}, {E::assets, "assets"}, {E::files, "files"}, {E::settings, "settings"}};
};
