#pragma once

class QWidget;

// Where the colour and histogram dialogs open: the file table's position
// within its parent, read as a point of the main window, on the screen and
// two pixels lower. The dialog stays where it is without a main window or a
// table.
void place_beside_file_table(QWidget* dialog);
