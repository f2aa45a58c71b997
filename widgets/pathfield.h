#pragma once

class QLineEdit;
class QString;

// The look of a line edit that holds a folder or file path. A text set into
// a line edit leaves the cursor at its end, so a long path shows only its
// tail, and the tails of many folders look alike; these fields show where
// the path starts instead. The text itself stays the whole path.
class PathField {
public:
    // Scrolls the field to the start of the path it holds (after the stored
    // value was loaded into it).
    static void show_start(QLineEdit* field);
    // Replaces the field's text by the path (a folder just chosen) and shows
    // its start; the field's change signals run as for any new text.
    static void set_path(QLineEdit* field, const QString& path);
};
