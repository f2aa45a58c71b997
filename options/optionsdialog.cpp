#include "options/optionsdialog.h"

#include <QDialogButtonBox>
#include <QIcon>
#include <QLabel>
#include <QVBoxLayout>

#include "foundation/options.h"

namespace {

const char* const PAGES[] = {"General", "Display", "Integration", "", "Fixed Crop",
                             "Memorized Crops", "Adjust Crop", "Trim Crop", "Reshape Crop",
                             "Auto Detect Crop", "", "Resize Image", "Recolor", "Frame",
                             "Caption", "Dust Cleaner"};
const int PAGE_COUNT = int(sizeof PAGES / sizeof PAGES[0]);

} // namespace

OptionsDialog::OptionsDialog(int page, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                          | Qt::WindowCloseButtonHint)
{
    if (page >= 0)
        options.set("last_page", page);
    const int shown = options.ival("last_page", 0, PAGE_COUNT - 1);
    setWindowTitle("Options");
    setWindowIcon(QIcon(":/icons/wrench.png"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QString("Page: %1").arg(PAGES[shown]), this));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}
