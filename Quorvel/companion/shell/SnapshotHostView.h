#pragma once

#include <QImage>
#include <QString>
#include <QWidget>

#include <optional>

namespace quorvel {

class AppState;

// The main window of snapshot mode ("--snapshot [folder]"): a small placeholder that, once on
// screen, renders every companion page to "<page>.png" in the folder, each in a fresh
// application state that nothing refreshes, reports each file on standard error and ends the
// application with status 0, whatever failed.
class SnapshotHostView : public QWidget {
    Q_OBJECT
public:
    static constexpr int pageWidth = 1180;
    static constexpr int settingsHeight = 720;
    static constexpr double scale = 2;

    explicit SnapshotHostView(QWidget *parent = nullptr);

    // Whether the arguments ask for snapshot mode: "--snapshot" anywhere.
    static bool isSnapshotMode(const QStringList &arguments);
    // The argument after the first "--snapshot", whatever it is, else the temporary folder.
    static QString outputDirectory(const QStringList &arguments);

    static void renderAllPages(const QString &folder);
    // Renders one page at the page width and, when given, a fixed height (else its own).
    static std::optional<QImage> renderPage(QWidget &page, std::optional<int> height);
    // Writes the image as "<name>.png" into the folder (created as needed); one line on
    // standard error either way.
    static void writeSnapshot(const std::optional<QImage> &image, const QString &name, const QString &folder);

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_started = false;
};

} // namespace quorvel
