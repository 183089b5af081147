#pragma once

// The panel's three arrangements and what they share: the mini (narrow) one keeps the library,
// dock, overflow and account controls; the floor one stacks the context chips over one compact
// control row; the full one puts the context chips and the labelled account chip on the first
// row. Floor and full show the assets and chats accordions above the layout body, which holds the
// transcript with the composer (or the files pane), the last action note and the overlay that
// blocks the chat while the library workspace settles.

#include "QuorvelDazovUreZezazadi/views/FCPChromeBridge.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace quorvel {

class FCPControlButton;
class FCPLibraryPickerPopover;
class FCPStyledButton;
class QuorvelDazovUreZezazadiModel;

// The overlay's texts: the spinner or warning, and the hint under the status.
struct FCPSettlingOverlayLook {
    bool showsSpinner = true;
    QString hint;
    bool operator==(const FCPSettlingOverlayLook &) const = default;
};
FCPSettlingOverlayLook settlingOverlayLook(bool isSyncing);
// The overlay shows exactly while the library workspace is ready and settles.
bool showsSettlingOverlay(bool isLibraryWorkspaceReady, bool isWorkspaceSettling);

// The mini arrangement's library button: accent with a committed library, else secondary.
struct FCPLibraryButtonLook {
    bool isAccent = false;
    QString tooltip;
    bool operator==(const FCPLibraryButtonLook &) const = default;
};
FCPLibraryButtonLook libraryButtonLook(bool hasCommittedLibrary);

// Covers the transcript and composer while the workspace settles; takes every click.
class FCPWorkspaceSettlingOverlay : public QWidget {
    Q_OBJECT
public:
    FCPWorkspaceSettlingOverlay(bool isSyncing, QString statusText, QWidget *parent = nullptr);
    QString statusText() const;
    void setStatusText(const QString &text);
    QString hintText() const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    QLabel *m_status;
    QLabel *m_hint;
    QImage m_material;
};

// The transcript over the composer as the chat view builds them for one stage, or the files pane.
class FCPLayoutBody : public QWidget {
    Q_OBJECT
public:
    FCPLayoutBody(QuorvelDazovUreZezazadiModel *model, const FCPChromeBridge &bridge, FCPLayoutStage stage,
                  QWidget *parent = nullptr);
    FCPLayoutStage stage() const { return m_stage; }

    // What is shown now.
    QWidget *filesView() const { return m_files; }
    QLabel *noteLabel() const { return m_note; }
    FCPWorkspaceSettlingOverlay *overlay() const { return m_overlay; }
    // The overlay that fades out after the workspace settled, until it is gone.
    FCPWorkspaceSettlingOverlay *leavingOverlay() const { return m_leavingOverlay; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // The note and the overlay fade in and out (0.18 s, ease-in-out) as the model changes;
    // a rebuild shows them at once.
    void syncNote(bool animated);
    void syncOverlay(bool animated);
    void placeOverlay(FCPWorkspaceSettlingOverlay *overlay, bool fadesIn);

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    FCPChromeBridge m_bridge;
    FCPLayoutStage m_stage;
    QWidget *m_content = nullptr;
    QWidget *m_files = nullptr;
    QLabel *m_note = nullptr;
    FCPWorkspaceSettlingOverlay *m_overlay = nullptr;
    QPointer<FCPWorkspaceSettlingOverlay> m_leavingOverlay;
};

// The mini arrangement's library button with its popover of open libraries.
class FCPLibraryButton : public QWidget {
    Q_OBJECT
public:
    FCPLibraryButton(QuorvelDazovUreZezazadiModel *model, const FCPChromeBridge &bridge, QWidget *parent = nullptr);
    FCPLibraryButtonLook look() const;
    FCPStyledButton *button() const { return m_button; }
    FCPLibraryPickerPopover *libraryPopover() const { return m_popover; }

private:
    void refresh();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    FCPStyledButton *m_button = nullptr;
    QLabel *m_symbol = nullptr;
    QObject *m_tooltip = nullptr;
    FCPLibraryPickerPopover *m_popover;
};

// Shared by the three arrangements: the column on the panel background and its header controls.
class FCPArrangement : public QWidget {
    Q_OBJECT
public:
    FCPArrangement(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge, QWidget *parent = nullptr);

    FCPControlButton *dockButton() const { return m_dock; }
    FCPLayoutBody *body() const { return m_body; }

protected:
    void paintEvent(QPaintEvent *event) override;
    FCPControlButton *makeDockButton();
    FCPControlButton *makeSettingsButton();
    // A header row: a horizontal row with the given spacing and padding, on the panel background.
    QWidget *headerRow(int spacing, int horizontal, int top, int bottom);
    void addBody(FCPLayoutStage stage);

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    FCPChromeBridge m_bridge;
    QVBoxLayout *m_column;

private:
    FCPControlButton *m_dock = nullptr;
    FCPLayoutBody *m_body = nullptr;
};

class FCPMiniLayout : public FCPArrangement {
    Q_OBJECT
public:
    FCPMiniLayout(QuorvelDazovUreZezazadiModel *model, FCPChromeBridge bridge, QWidget *parent = nullptr);
};

class FCPAssetsAccordion;
class FCPChatsAccordion;

// Floor and full: header rows, then the accordions (assets only while the files pane shows).
class FCPAccordionArrangement : public FCPArrangement {
    Q_OBJECT
public:
    FCPAccordionArrangement(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> chatsExpanded,
                            FCPBinding<bool> assetsExpanded, FCPChromeBridge bridge, QWidget *parent = nullptr);

    FCPAssetsAccordion *assetsAccordion() const { return m_assets; }
    // Absent while the files pane shows.
    FCPChatsAccordion *chatsAccordion() const { return m_chats; }

protected:
    void addAccordionBlock();

private:
    void rebuildAccordions();

    FCPBinding<bool> m_chatsExpanded;
    FCPBinding<bool> m_assetsExpanded;
    QWidget *m_block = nullptr;
    FCPAssetsAccordion *m_assets = nullptr;
    FCPChatsAccordion *m_chats = nullptr;
};

class FCPFloorLayout : public FCPAccordionArrangement {
    Q_OBJECT
public:
    FCPFloorLayout(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> chatsExpanded, FCPBinding<bool> assetsExpanded,
                   FCPChromeBridge bridge, QWidget *parent = nullptr);
};

class FCPFullLayout : public FCPAccordionArrangement {
    Q_OBJECT
public:
    FCPFullLayout(QuorvelDazovUreZezazadiModel *model, FCPBinding<bool> chatsExpanded, FCPBinding<bool> assetsExpanded,
                  FCPChromeBridge bridge, QWidget *parent = nullptr);
};

} // namespace quorvel
