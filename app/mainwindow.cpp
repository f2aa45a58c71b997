/*
 * Passes exports on to ExportWriter, with arguments and result unchanged.
 */
#include "app/mainwindow.h"

#include "app/exportwriter.h"

bool MainWindow::export_image(const QString& dst, const QString& work, const QString& src)
{
    return ExportWriter::export_image(dst, work, src);
}
