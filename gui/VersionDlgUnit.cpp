/*
 * Builds a modal dialog with a bold heading, four read-only fields and an OK button, and fills it
 * from a version decision. The constructor leaves the values empty; ShowVersion writes them and
 * can be called again to replace them.
 */
#include "VersionDlgUnit.h"

#include "VersionCheck.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TVersionDlg::TVersionDlg(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Korvan Version"));
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    NameLabel = new QLabel(this);
    NameLabel->setObjectName(QStringLiteral("NameLabel"));
    QFont f = NameLabel->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.4);
    NameLabel->setFont(f);
    layout->addWidget(NameLabel, 0, Qt::AlignHCenter);

    auto *form = new QFormLayout;
    // Creates one read-only row and returns its field, so the rows differ only in name and
    // caption. The dialog is the field's parent and deletes it; form has no owner until the
    // addLayout call below.
    auto edit = [this, form](const char *name, const QString &caption) {
        auto *e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(name));
        e->setReadOnly(true);
        e->setAccessibleName(caption);
        form->addRow(caption, e);
        return e;
    };
    ProductEdit = edit("ProductEdit", QStringLiteral("Product Number"));
    ProjectEdit = edit("ProjectEdit", QStringLiteral("Project Number"));
    MajorEdit = edit("MajorEdit", QStringLiteral("Major Version"));
    MinorEdit = edit("MinorEdit", QStringLiteral("Minor Version"));
    layout->addLayout(form);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
}

// Only sets texts, with the numbers in decimal; the caller still has to open the dialog.
void TVersionDlg::ShowVersion(const TVersionDecision &version)
{
    NameLabel->setText(version.ShownName);
    NameLabel->setAccessibleName(version.ShownName);
    ProductEdit->setText(QString::number(version.ProductNumber));
    ProjectEdit->setText(QString::number(version.ProjectNumber));
    MajorEdit->setText(QString::number(version.MajorVersion));
    MinorEdit->setText(QString::number(version.MinorVersion));
}
