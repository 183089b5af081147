#pragma once

// The sheet shown while a project opens from the project picker. Opening reports no progress, so
// the sheet shows an estimate on a half-life curve (half after 20 s) that never passes 99%, with
// a spinner and the project's name; its close button (or Escape) cancels the open.

#include "platform/foundation/TaskScope.h"

#include <QCoroTask>
#include <QUuid>
#include <QWidget>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace quorvel {

// What the sheet's cancel does to the open that its presenter started.
class ProjectOpeningHost {
public:
    virtual ~ProjectOpeningHost() = default;
    // Cancels the running open and forgets it.
    virtual void cancelProjectOpenTask() = 0;
    virtual std::optional<QUuid> projectOpeningProjectID() const = 0;
    virtual void removeOpeningProjectID(const QUuid &projectID) = 0;
    virtual void clearProjectOpeningProjectID() = 0;
    virtual QCoro::Task<> clearCurrentProject() = 0;
    // The open is no longer in progress and the sheet is no longer presented.
    virtual void endProjectOpening() = 0;
};

class ProjectOpeningSheet : public QWidget {
    Q_OBJECT
public:
    static constexpr double halfLifeSeconds = 20.0;
    static constexpr double tickInterval = 0.25;

    ProjectOpeningSheet(ProjectOpeningHost *host, QString projectName, QWidget *parent = nullptr);

    // The estimate after this many seconds, the bar's value (held at 0.99) and its text.
    static double estimate(double elapsedSeconds);
    static double barValue(double elapsedSeconds);
    static QString percentText(double elapsedSeconds);

    double elapsedSeconds() const { return m_elapsedSeconds; }
    bool isCounting() const;
    // One firing of the sheet's timer.
    void tick();
    void cancel();

    QPushButton *cancelButton() const { return m_cancelButton; }
    QProgressBar *progressBar() const { return m_bar; }
    QString shownPercentText() const;

signals:
    void dismissed();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QCoro::Task<> runCancel();
    void render();

    ProjectOpeningHost *m_host;
    QString m_projectName;
    double m_elapsedSeconds = 0;
    QTimer *m_progressTimer;
    QPushButton *m_cancelButton;
    QProgressBar *m_bar;
    QLabel *m_percent;
    // Last: a cancel still clearing the project ends its wait with the sheet.
    TaskScope m_tasks{QStringLiteral("ProjectOpeningSheet")};
};

} // namespace quorvel
