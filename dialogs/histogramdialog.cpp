#include "dialogs/histogramdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

HistogramDialog::HistogramDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Histograms");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Histograms", this));
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
