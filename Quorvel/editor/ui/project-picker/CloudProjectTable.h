#pragma once

// The picker's Cloud list: a header line and one row per cloud project, in four columns
// (project, updated, local presence, action). The picker hands each row its busy state, the
// action's title and what the action does.

#include "Quorvel/editor/ui/project-picker/ProjectPickerTypes.h"
#include "shared/ui-kit/KitAnimation.h"

#include <QDateTime>
#include <QWidget>

#include <functional>

class QLabel;

namespace quorvel {

class CloudRowActionButton;

namespace CloudProjectTableColumns {
inline constexpr int spacing = 16;
inline constexpr int updatedWidth = 150;
inline constexpr int localWidth = 100;
inline constexpr int actionWidth = 120;
inline constexpr int horizontalPadding = 18;
} // namespace CloudProjectTableColumns

class CloudProjectTableHeader : public QWidget {
    Q_OBJECT
public:
    explicit CloudProjectTableHeader(QWidget *parent = nullptr);
    QStringList columnTitles() const;
};

class CloudProjectTableRow : public QWidget {
    Q_OBJECT
public:
    static constexpr double busyOpacity = 0.82;

    CloudProjectTableRow(ProjectPicker::CloudProjectRow row, bool isBusy, QString actionTitle,
                         std::function<void()> onPrimaryAction, QWidget *parent = nullptr);

    const ProjectPicker::CloudProjectRow &row() const { return m_row; }
    bool isBusy() const { return m_busy; }
    const QString &actionTitle() const { return m_actionTitle; }
    void setState(bool isBusy, QString actionTitle);
    bool isHovering() const { return m_hovering; }
    double hoverProgress() const { return m_hover.value(); }
    CloudRowActionButton *actionButton() const { return m_action; }
    // "Unknown", or the update time relative to `now`.
    static QString updatedLabel(const std::optional<QString> &updatedAt,
                                const QDateTime &now = QDateTime::currentDateTimeUtc());
    QString localPresenceText() const { return m_row.isLinked() ? QStringLiteral("Found") : QStringLiteral("Not Found"); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool event(QEvent *event) override;

private:
    void setHoverFromEvent(bool inside);
    void showBusy();

    ProjectPicker::CloudProjectRow m_row;
    bool m_busy;
    QString m_actionTitle;
    bool m_hovering = false;
    AnimatedValue m_hover; // the fill and outline ease out over 0.15 s
    FrameTicker *m_hoverFrames;
    CloudRowActionButton *m_action;
    friend class CloudRowActionButton;
};

// The row's action: a cyan button of its symbol and title, grey with a spinner while busy.
class CloudRowActionButton : public QWidget {
    Q_OBJECT
public:
    CloudRowActionButton(CloudProjectTableRow *row, std::function<void()> action);
    void press();
    QSize sizeHint() const override { return {110, 32}; }
    // Keeps the busy spinner turning while the row is busy.
    void showBusy();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    CloudProjectTableRow *m_row;
    std::function<void()> m_action;
    FrameTicker *m_spinnerFrames;
};

} // namespace quorvel
