#include "dialogs/actionviewdialog.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/options.h"

ActionViewDialog::ActionViewDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    setWindowTitle("Action Groups");
    setWindowIcon(QIcon(":/icons/application_lightning.png"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        QString("Active action group: %1").arg(options.ival("group_index", 1, 9)), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
