/*
 * Builds a form of export choices and, on a click, copies the controls' values into the session's
 * exporter and runs it. Data comes back on two session signals: stateChanged decides whether the
 * button can be pressed, and settingsImageRead refreshes the version shown and, during a start,
 * the version proposed. The constructor makes the widgets, connects the signals and last calls the
 * three update methods once by hand, so the group is right before the first signal arrives.
 */
#include "HexExportGroup.h"

#include "HexExport.h"
#include "TuningSession.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>

THexExportGroup::THexExportGroup(TTuningSession &session, QWidget *parent)
    : QGroupBox(QStringLiteral("Export Hex File"), parent), m_session(session)
{
    setObjectName(QStringLiteral("ExportHexGroup"));
    setAccessibleName(title());
    auto *grid = new QGridLayout(this);
    int row = 0;

    AddressEdit = new QLineEdit(QStringLiteral("74"), this);
    AddressEdit->setObjectName(QStringLiteral("ExportAddressEdit"));
    AddressEdit->setAccessibleName(QStringLiteral("I²C slave address"));
    AddressEdit->setMaxLength(2);
    AddressEdit->setMaximumWidth(48);
    // The pattern also takes zero or one digit, so the field can be emptied while typing. The text
    // handed to the exporter may therefore be empty or a single digit, and it is the exporter that
    // judges it.
    AddressEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9A-Fa-f]{0,2}")), AddressEdit));
    // textEdited comes from the user's typing and not from setText(), so the upper-casing does not
    // call itself. setText() moves the cursor to the end, hence the saved position: typing "a" in
    // front of "4" gives "A4" with the cursor still after the A.
    connect(AddressEdit, &QLineEdit::textEdited, AddressEdit, [this](const QString &t) {
        if (t != t.toUpper()) {
            const int at = AddressEdit->cursorPosition();
            AddressEdit->setText(t.toUpper());
            AddressEdit->setCursorPosition(at);
        }
    });
    auto *addressLabel = new QLabel(QStringLiteral("I²C slave address"), this);
    addressLabel->setBuddy(AddressEdit);
    auto *addressRow = new QHBoxLayout;
    addressRow->addWidget(AddressEdit);
    addressRow->addWidget(new QLabel(QStringLiteral("Hex"), this));
    addressRow->addStretch();
    grid->addWidget(addressLabel, row, 0);
    grid->addLayout(addressRow, row++, 1);

    auto *typeRow = new QHBoxLayout;
    BootloaderRadio = new QRadioButton(QStringLiteral("Bootloader"), this);
    BootloaderRadio->setObjectName(QStringLiteral("ExportBootloaderRadio"));
    FlashRadio = new QRadioButton(QStringLiteral("Flash"), this);
    FlashRadio->setObjectName(QStringLiteral("ExportFlashRadio"));
    ExportTypeGroup = new QButtonGroup(this);
    // The button ids are the export type values themselves, which lets ExportHexButtonClick() cast
    // checkedId() straight back. One button is checked from the start, as checkedId() would be -1
    // without a choice.
    ExportTypeGroup->addButton(BootloaderRadio, HexExport::etBootloader);
    ExportTypeGroup->addButton(FlashRadio, HexExport::etFlash);
    BootloaderRadio->setChecked(true);
    typeRow->addWidget(BootloaderRadio);
    typeRow->addWidget(FlashRadio);
    typeRow->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("Export Type"), this), row, 0);
    grid->addLayout(typeRow, row++, 1);

    auto *versionRow = new QHBoxLayout;
    MajorSpin = new QSpinBox(this);
    MajorSpin->setObjectName(QStringLiteral("ExportMajorSpin"));
    MajorSpin->setAccessibleName(QStringLiteral("Export Major"));
    MinorSpin = new QSpinBox(this);
    MinorSpin->setObjectName(QStringLiteral("ExportMinorSpin"));
    MinorSpin->setAccessibleName(QStringLiteral("Export Minor"));
    // The range must be set before settingsImageRead() fills the boxes, because setValue() clamps
    // to it: with QSpinBox's default upper limit of 99, a version of 120 would turn into 99.
    for (QSpinBox *s : {MajorSpin, MinorSpin})
        s->setRange(0, 255);
    // The ampersand makes J the shortcut, and it reaches the spin box through the buddy set below.
    auto *majorLabel = new QLabel(QStringLiteral("Ma&jor"), this);
    majorLabel->setBuddy(MajorSpin);
    auto *minorLabel = new QLabel(QStringLiteral("Minor"), this);
    minorLabel->setBuddy(MinorSpin);
    versionRow->addWidget(majorLabel);
    versionRow->addWidget(MajorSpin);
    versionRow->addWidget(minorLabel);
    versionRow->addWidget(MinorSpin);
    versionRow->addStretch();
    grid->addWidget(new QLabel(QStringLiteral("Export :"), this), row, 0);
    grid->addLayout(versionRow, row++, 1);

    CurrentVersionLabel = new QLabel(this);
    CurrentVersionLabel->setObjectName(QStringLiteral("CurrentSettingsVersionLabel"));
    grid->addWidget(new QLabel(QStringLiteral("Current :"), this), row, 0);
    grid->addWidget(CurrentVersionLabel, row++, 1);

    AppendNumberCheck = new QCheckBox(QStringLiteral("Append number to exported filename"), this);
    AppendNumberCheck->setObjectName(QStringLiteral("AppendNumberCheck"));
    AppendNumberCheck->setChecked(true);
    grid->addWidget(AppendNumberCheck, row++, 0, 1, 2);
    CustomInputCheck = new QCheckBox(QStringLiteral("Custom Input Hex"), this);
    CustomInputCheck->setObjectName(QStringLiteral("CustomInputCheck"));
    grid->addWidget(CustomInputCheck, row++, 0, 1, 2);

    ExportHexButton = new QPushButton(QStringLiteral("Ex&port Hex"), this);
    ExportHexButton->setObjectName(QStringLiteral("ExportHexButton"));
    ExportHexButton->setAccessibleName(QStringLiteral("Export Hex"));
    grid->addWidget(ExportHexButton, row++, 0, 1, 2, Qt::AlignLeft);
    connect(ExportHexButton, &QPushButton::clicked, this, &THexExportGroup::ExportHexButtonClick);

    connect(&m_session, &TTuningSession::stateChanged, this, &THexExportGroup::sessionState);
    connect(&m_session, &TTuningSession::settingsImageRead, this, &THexExportGroup::settingsImageRead);
    setEngineeringMode(false);
    sessionState();
    settingsImageRead();
}

void THexExportGroup::ExportHexButtonClick()
{
    THexExporter &e = m_session.HexExporter;
    // The exporter works from its own fields, so each option has to be written before
    // ExportHexClick() runs.
    e.AddressText = AddressEdit->text();
    e.ExportType = HexExport::TExportType(ExportTypeGroup->checkedId());
    e.ExportMajor = MajorSpin->value();
    e.ExportMinor = MinorSpin->value();
    e.AppendNumber = AppendNumberCheck->isChecked();
    e.CustomInput = CustomInputCheck->isChecked();
    switch (e.ExportHexClick()) {
    case THexExporter::crInvalidAddress:
        // The field takes the address text the exporter holds after the refusal, so the two agree
        // again.
        AddressEdit->setText(e.AddressText);
        break;
    case THexExporter::crReadFailed:
        emit readFailed(HexExportText::ReadFailed);
        break;
    case THexExporter::crCancelled:
    case THexExporter::crReadStarted:
        break;
    }
}

void THexExportGroup::setEngineeringMode(bool on)
{
    // ExportHexButtonClick() reads the box whether or not it can be seen, so a tick left on a
    // hidden box would still ask for custom input.
    if (!on)
        CustomInputCheck->setChecked(false);
    CustomInputCheck->setVisible(on);
}

void THexExportGroup::sessionState()
{
    // The menu item made in TMainForm::buildHexExport() is enabled by the same three conditions; a
    // change here belongs there too.
    ExportHexButton->setEnabled(m_session.Run.FIsStreaming && m_session.Run.FPowerOn && !m_session.FAutoUpdate);
}

void THexExportGroup::settingsImageRead()
{
    CurrentVersionLabel->setText(QStringLiteral("%1.%2").arg(m_session.CustomerVer1).arg(m_session.CustomerVer2));
    // A start proposes the version after the controller's for the next export.
    if (m_session.Run.FStartup) {
        // Outside a start the spin boxes are left alone, so a version the user has entered
        // survives later reads.
        MajorSpin->setValue(m_session.NextCustomerVer1);
        MinorSpin->setValue(m_session.NextCustomerVer2);
    }
}
