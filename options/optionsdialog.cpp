#include "options/optionsdialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/options.h"

OptionsDialog::OptionsDialog(int page, QWidget* parent) : QDialog(parent)
{
    // A dialog opened on one page remembers it as the page last shown.
    if (page >= 0)
        options.set("last_page", page);
    setWindowTitle("Options");
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                   | Qt::WindowCloseButtonHint);
    QVBoxLayout* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Options", this));
    layout->addWidget(new QLabel(QString("Page %1").arg(page), this));
    QDialogButtonBox* buttons =
        new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
