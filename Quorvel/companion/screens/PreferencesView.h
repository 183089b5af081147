#pragma once

#include <QTabWidget>

namespace quorvel {

// The settings window's content: the planned application-level preferences, shown disabled at
// fixed values. Nothing here is stored or read.
class PreferencesView : public QTabWidget {
    Q_OBJECT
public:
    explicit PreferencesView(QWidget *parent = nullptr);
};

} // namespace quorvel
