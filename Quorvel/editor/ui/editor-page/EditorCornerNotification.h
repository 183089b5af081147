#pragma once

#include <QWidget>

class QLabel;
class QAbstractButton;

namespace quorvel {

class ProjectViewModel;

// The editor's corner notification: the upload and the export notifications the project view
// model publishes, each as a card with its status text and the percentage of its progress
// tracker, and a close control that dismisses it. Hidden while neither is published.
class EditorCornerNotification : public QWidget {
    Q_OBJECT
public:
    static constexpr int cardWidth = 300;

    explicit EditorCornerNotification(ProjectViewModel &model, QWidget *parent = nullptr);

    // "Assets ready! · 2 of 3 ready · 40%" and the like; empty while the card is not shown.
    QString uploadText() const;
    QString exportText() const;
    QAbstractButton *uploadCloseButton() const { return m_uploadClose; }
    QAbstractButton *exportCloseButton() const { return m_exportClose; }

    void refresh();

signals:
    // The cards changed: the page places the notification again.
    void layoutChanged();

private:
    ProjectViewModel &m_model;
    QWidget *m_uploadCard = nullptr;
    QLabel *m_uploadLabel = nullptr;
    QAbstractButton *m_uploadClose = nullptr;
    QWidget *m_exportCard = nullptr;
    QLabel *m_exportLabel = nullptr;
    QAbstractButton *m_exportClose = nullptr;
};

} // namespace quorvel
