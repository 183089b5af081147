#pragma once

// What the chat view hands to whichever stage layout is on screen: three sheet flags, the
// library picker, and the transcript, composer and files pane it builds for a stage. The bridge
// owns nothing; its bindings point at the chat view's state.

#include "QuorvelDazovUreZezazadi/views/FCPLayoutStage.h"

#include <functional>
#include <optional>

class QWidget;

namespace quorvel {

// A two-way binding to a value that another view keeps.
template <class T> struct FCPBinding {
    std::function<T()> get;
    std::function<void(T)> set;
};

// Reads the user's choice, else the stage default; writing stores the choice.
FCPBinding<bool> expansionBinding(FCPBinding<std::optional<bool>> userOverride, bool stageDefault);

struct FCPChromeBridge {
    FCPBinding<bool> isSkillsPresented;
    FCPBinding<bool> isSettingsPresented;
    FCPBinding<bool> isDiagnosticsPresented;
    std::function<void()> onPickLibrary;
    // Widgets have one owner, so views travel as functions that make them.
    std::function<QWidget *()> libraryPicker;
    std::function<QWidget *()> diagnostics;
    std::function<QWidget *(FCPLayoutStage)> transcript;
    std::function<QWidget *(FCPLayoutStage)> composer;
    // Present exactly while the files pane is selected.
    std::function<QWidget *()> filesView;
};

} // namespace quorvel
