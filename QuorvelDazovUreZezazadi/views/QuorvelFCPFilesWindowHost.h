#pragma once

// The one preview window that the files pane opens for text documents: made on the first
// preview, reused (new title, content and size) for later ones, forgotten when the user closes it
// and closed when the pane goes.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

class QWidget;

namespace quorvel {

class QuorvelFCPFilesWindowHost : public QObject {
    Q_OBJECT
public:
    explicit QuorvelFCPFilesWindowHost(QObject *parent = nullptr);
    ~QuorvelFCPFilesWindowHost() override;

    // Shows `content` (taken over) in the window, made centred when there is none.
    void showPreview(const QString &title, QSize size, QWidget *content);
    QWidget *window() const { return m_window; }
    // Closes the window, if any, and forgets it.
    void closeWindow();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_window;
};

} // namespace quorvel
