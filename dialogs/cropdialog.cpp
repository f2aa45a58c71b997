#include "dialogs/cropdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

CropDialog::CropDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Crop Statistics");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Crop Statistics", this));
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

int CropDialog::execute(bool)
{
    exec();
    return 1000000000;
}
