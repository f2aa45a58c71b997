#pragma once

class QAbstractButton;

// What the file table, the crop canvas and the crop rectangle need of the
// quick-edit panel, which sits above them in the library stack. The panel
// implements it and registers itself in edit_panel when it is built; until
// then (and in tests that build the views alone) edit_panel is null and the
// views skip these calls.
class EditPanel {
public:
    virtual ~EditPanel() = default;

    // Enables the panel's tools for the table's present selection.
    virtual void refresh_states() = 0;
    // Makes the crop spin boxes show the canvas's crop without writing it back.
    virtual void update_spinners() = 0;
    // The checkable colour-picker button: while it is checked, clicks on the
    // canvas pick colours; clicking it ends picking. Null when the panel has none.
    virtual QAbstractButton* picker() const = 0;
    // The panel's crop actions on the selected rows: a crop of the whole
    // image, and the crop grown or shrunk by the adjust steps.
    virtual void add_crop() = 0;
    virtual void grow_crop() = 0;
    virtual void shrink_crop() = 0;
};

// The registered panel, or null.
extern EditPanel* edit_panel;
