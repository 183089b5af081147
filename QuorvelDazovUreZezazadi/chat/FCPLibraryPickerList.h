#pragma once

// The list of the Final Cut libraries open in Final Cut Pro, with which the user binds the panel
// to another library. It keeps no state: it follows the model's discovered libraries, its
// loading flag and the library the panel is bound to.

#include "shared/broker-protocol/BrokerReplyRecords.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QScrollArea;

namespace quorvel {

class FCPStyledButton;
class QuorvelDazovUreZezazadiModel;

class FCPLibraryPickerList : public QWidget {
    Q_OBJECT
public:
    FCPLibraryPickerList(QuorvelDazovUreZezazadiModel *model, bool showsHeader, QWidget *parent = nullptr);

    // The parts now shown; null when absent.
    QWidget *header() const { return m_header; }
    QWidget *loadingRow() const { return m_loadingRow; }
    QLabel *noLibrariesText() const { return m_noLibraries; }
    QScrollArea *scrollView() const { return m_scrollView; }
    QList<FCPStyledButton *> rows() const;

private:
    void rebuild();
    // The header or the loading row, as the state asks; null for neither.
    QWidget *makeTop();

    QPointer<QuorvelDazovUreZezazadiModel> m_model;
    bool m_showsHeader;
    QWidget *m_body = nullptr;
    QWidget *m_header = nullptr;
    QWidget *m_loadingRow = nullptr;
    QLabel *m_noLibraries = nullptr;
    QScrollArea *m_scrollView = nullptr;
    // What the rows were made from.
    struct ShownRows {
        QList<QuorvelFinalCutOpenLibraryDiscoveryReply::Library> libraries;
        std::optional<QString> committedPath;
        bool showsNoLibrariesText = false;
        bool operator==(const ShownRows &) const = default;
    };
    std::optional<ShownRows> m_shownRows;
};

// A row's action: binds the panel to that library.
void chooseLibrary(QuorvelDazovUreZezazadiModel &model, const QString &libraryPath);

} // namespace quorvel
