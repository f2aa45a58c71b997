#pragma once

#include <QVector>

// One option key and the object name of the widget on the options pages
// that edits it.
struct OptionBinding {
    const char* key;
    const char* widget;
};

// Every option the pages edit, page by page. A unit spin box is named here;
// the dialog binds its inner spin box.
const QVector<OptionBinding>& option_bindings();

// The comma-separated widgets are shown while the source is in one of the
// states of the mask: bit n for a combo box at index n, bit 1 for a ticked
// check box and bit 0 for an unticked one.
struct VisibilityRule {
    const char* source;
    unsigned states;
    const char* widgets;
};

const QVector<VisibilityRule>& visibility_rules();
