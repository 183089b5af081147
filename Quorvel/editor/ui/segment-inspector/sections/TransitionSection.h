#pragma once

#include <QWidget>

class QComboBox;
class QLabel;

namespace quorvel {

class InspectorSliderRow;
class SegmentInspectorView;
struct SegmentModel;
class EditorStore;
namespace InspectorSectionSupport {
class EditTarget;
}

// The transition out of a video or image segment: its switch, the type picker and the length.
// Switching on writes nothing until the first type or length commit; switching off and a change
// of type under the shown picker (picked, or brought by the store) commit "Update Transition" one
// turn later, a released or typed length at once.
class TransitionSection : public QWidget {
    Q_OBJECT
public:
    static inline const QString inactiveNote =
        QStringLiteral("Inactive: this transition will be ignored because one side uses Native fit mode.");

    TransitionSection(SegmentInspectorView &view, QWidget *parent = nullptr);

    void toggleTransition(bool on);
    void commitTransition();
    // The commit, also when it runs after its inspector has gone.
    static void commitTransition(const InspectorSectionSupport::EditTarget &target);
    // The segment is a video with a transition whose next clip on its track is a video, and one
    // of the two uses the native fit mode.
    static bool isTransitionInactive(const SegmentModel &segment, const EditorStore &store);

    QComboBox *typePicker() const { return m_picker; }
    InspectorSliderRow *durationRow() const { return m_duration; }
    QLabel *note() const { return m_note; }
    QWidget *controls() const { return m_controls; }

private:
    void refresh();

    SegmentInspectorView &m_view;
    QWidget *m_controls = nullptr;
    QLabel *m_note = nullptr;
    QComboBox *m_picker = nullptr;
    InspectorSliderRow *m_duration = nullptr;
    QString m_shownName;
    bool m_typeRowShown = false;
};

} // namespace quorvel
