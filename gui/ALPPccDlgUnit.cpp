/*
 * Shows one spin box per compensation byte and moves the values between the boxes and the
 * controller through TSettingsActions. Nothing is read while the dialog is built: the boxes hold
 * 255 until Read succeeds or the user types. Read changes the boxes only after ReadALPComp reports
 * success, and Write calls the controller only once every box holds text.
 */
#include "ALPPccDlgUnit.h"

#include "Dialogs.h"
#include "SettingsActions.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

// Arrays of Count values are handed to ReadALPComp and WriteALPComp, so both constants have to
// stay equal.
static_assert(TALPCompDlg::Count == TSettingsActions::ALPCompCount);

TALPCompDlg::TALPCompDlg(TSettingsActions &actions, QWidget *parent) : QDialog(parent), m_actions(actions)
{
    setWindowTitle(QStringLiteral("ALP Compensation"));
    auto *layout = new QVBoxLayout(this);
    auto *grid = new QGridLayout;
    for (int i = 0; i < Count; ++i) {
        Boxes[i] = new QSpinBox(this);
        Boxes[i]->setObjectName(QStringLiteral("ALPComp%1").arg(i));
        Boxes[i]->setRange(0, 255);
        Boxes[i]->setValue(255);
        Boxes[i]->setAccessibleName(QStringLiteral("ALP Compensation %1").arg(i));
        auto *label = new QLabel(QString::number(i), this);
        label->setBuddy(Boxes[i]);
        // Five boxes to a line, each line taking a label row and a box row: i = 7 gives row 7 / 5
        // * 2 = 2 and column 2, so its label sits in row 2 and its box in row 3.
        const int row = i / 5 * 2;
        grid->addWidget(label, row, i % 5, Qt::AlignHCenter);
        grid->addWidget(Boxes[i], row + 1, i % 5);
    }
    layout->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    ReadButton = new QPushButton(QStringLiteral("&Read"), this);
    WriteButton = new QPushButton(QStringLiteral("&Write"), this);
    CloseButton = new QPushButton(QStringLiteral("&Close"), this);
    ReadButton->setObjectName(QStringLiteral("ReadButton"));
    WriteButton->setObjectName(QStringLiteral("WriteButton"));
    CloseButton->setObjectName(QStringLiteral("CloseButton"));
    buttons->addStretch();
    for (QPushButton *b : {ReadButton, WriteButton, CloseButton}) {
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    connect(ReadButton, &QPushButton::clicked, this, &TALPCompDlg::ReadButtonClick);
    connect(WriteButton, &QPushButton::clicked, this, &TALPCompDlg::WriteButtonClick);
    connect(CloseButton, &QPushButton::clicked, this, [this] {
        close();
        emit closedToSettings();
    });
}

bool TALPCompDlg::ReadButtonClick()
{
    int values[Count];
    if (!m_actions.ReadALPComp(values))
        return false;
    for (int i = 0; i < Count; ++i)
        Boxes[i]->setValue(values[i]);
    return true;
}

bool TALPCompDlg::WriteButtonClick()
{
    int values[Count];
    for (int i = 0; i < Count; ++i) {
        // A spin box whose text has been deleted still has a value(), so the text is what reveals
        // an empty box; returning here leaves the controller untouched.
        if (Boxes[i]->cleanText().isEmpty()) {
            IDialogs::current().error(this, QStringLiteral("Error"), QStringLiteral("Please enter values into all boxes!"));
            return false;
        }
        values[i] = Boxes[i]->cleanText().toInt();
    }
    return m_actions.WriteALPComp(values);
}
