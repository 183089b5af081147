#pragma once

#include "platform/foundation/Clock.h"
#include "shared/ui-kit/Binding.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include <QDialog>
class QLabel;

namespace quorvel {

class AuthManager;
class HoverTooltipModifier;
class ProjectToolbarModel;
class TipStore;
class ToolbarIconButton;
class VideoExportButton;

// The row of controls across the top of the editor: the project operations, cloud sync, the
// skills catalogue, video export and the project's name on the left; the signed-in user,
// feedback and settings on the right. It shows one of four sheets at a time and refuses to show a
// sheet again within 0.15 s of the last sheet's dismissal, which guards against a dismissal that
// immediately re-presents (logged as a possible feedback loop).
class TopScreenToolbar : public QWidget {
    Q_OBJECT
public:
    enum class PresentedSheet { settings, feedback, tiktok, skills };
    static QString logName(std::optional<PresentedSheet> sheet);
    static std::optional<PresentedSheet> sheetFromRaw(const QString &raw);

    static constexpr double representationGuardSeconds = 0.15;
    // The distance to the distant past, as the first request's log line shows it.
    static constexpr double distantPastElapsedSeconds = 63113904000.0;
    static inline const QString logCategory = QStringLiteral("TopScreenToolbar");

    // Makes a sheet's content; empty gives a plain placeholder.
    using SheetFactory = std::function<QWidget *(PresentedSheet sheet, QWidget *parent)>;

    struct Dependencies {
        ProjectToolbarModel *projectModel = nullptr; // the project buttons; none without it
        AuthManager *authManager = nullptr;           // the user badge; none without it
        std::function<QWidget *(QWidget *parent)> addAssetsButton; // none when empty
        std::function<bool()> isExportingVideo;
        std::function<void()> exportVideo; // started on a click and not awaited
        std::function<std::optional<QString>()> currentProjectName;
        SheetFactory sheetContent;
        TipStore *tipStore = nullptr; // the help tips the skills and export buttons retire; the shared one when none
    };

    TopScreenToolbar(Binding<bool> showProjectPicker, Binding<bool> showSaveDraftSheet, Binding<bool> showNewProjectSheet,
                     Binding<bool> showCopyProjectSheet, Dependencies dependencies, QWidget *parent = nullptr);
    ~TopScreenToolbar() override;

    // Asks for a sheet (none closes the shown one) on behalf of the control named by `source`.
    void present(std::optional<PresentedSheet> sheet, const QString &source);
    std::optional<PresentedSheet> presentedSheet() const { return m_presentedSheet; }
    QDialog *sheetWindow() const { return m_sheetWindow.data(); }
    // The user closed the shown sheet.
    void sheetDismissed();

    // Re-reads the project name and the export state.
    void refresh();

    ToolbarIconButton *skillsButton() const { return m_skills; }
    VideoExportButton *exportButton() const { return m_export; }
    ToolbarIconButton *feedbackButton() const { return m_feedback; }
    ToolbarIconButton *settingsButton() const { return m_settings; }
    QLabel *projectNameLabel() const { return m_projectName; }
    // "Untitled" without a project, "Untitled Draft" for an empty draft name.
    static QString projectNameText(const std::optional<QString> &draftName);

private:
    void showSheetWindow();
    void closeSheetWindow();
    TipStore &tipStore() const;
    double secondsSinceLastDismissal() const;

    Dependencies m_dependencies;
    std::optional<PresentedSheet> m_presentedSheet;
    std::optional<Clock::TimePoint> m_lastSheetDismissedAt; // none: the distant past
    QPointer<QDialog> m_sheetWindow;
    ToolbarIconButton *m_skills = nullptr;
    VideoExportButton *m_export = nullptr;
    ToolbarIconButton *m_feedback = nullptr;
    ToolbarIconButton *m_settings = nullptr;
    QLabel *m_projectName = nullptr;
    HoverTooltipModifier *m_projectNameTooltip = nullptr;
};

} // namespace quorvel
