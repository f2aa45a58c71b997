#include "dialogs/balancedialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

BalanceDialog::BalanceDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle("White Balance");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("White Balance", this));
    QDialogButtonBox* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

bool BalanceDialog::execute()
{
    exec();
    return false;
}
