#include "dialogs/dropdialog.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

DropDialog::DropDialog(QList<QFileInfo>& list, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
    , files(list)
{
    setWindowTitle("Files List");
    setWindowIcon(QIcon(":/icons/text_list_bullets.png"));
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QString("<b>%1</b> files are listed.").arg(files.size()), this);
    label->setObjectName("lbl");
    layout->addWidget(label);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
