#include "dialogs/tonedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

ToneDialog::ToneDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("Recoloring");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Recoloring", this));
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool ToneDialog::execute()
{
    exec();
    return false;
}
