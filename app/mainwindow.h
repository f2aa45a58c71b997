#pragma once

#include <QMainWindow>
#include <QString>

// The program's top-level window.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    using QMainWindow::QMainWindow;

    // The export writer's entry (see ExportWriter::export_image).
    static bool export_image(const QString& dst, const QString& work, const QString& src);
};
