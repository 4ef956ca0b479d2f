#include "SidePanel.h"

#include "FrameEvaluator.h"
#include "IndicatorLabel.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Finger colours of the XY drawing, one per touch.
const QColor DrawColor[MaxTouches] = {QColor(0, 193, 0), QColor(2, 116, 230), QColor(255, 0, 128),
                                      QColor(192, 192, 192), QColor(128, 0, 255)};
const QColor Silver(192, 192, 192);
QColor face() { return QPalette().color(QPalette::Window); }

enum TouchState { tsUnknown, tsAbsent, tsPresent, tsNotStreamed };

QLineEdit *readOut(QWidget *parent, const QString &name, const QString &accessible, int chars = 6)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAccessibleName(accessible);
    e->setAlignment(Qt::AlignRight);
    e->setFixedWidth(e->fontMetrics().horizontalAdvance(QString(chars, QLatin1Char('8'))) + 12);
    return e;
}

// A caption that names its read-out for the keyboard and the accessibility tree.
QLabel *caption(QWidget *parent, const QString &text, QWidget *buddy)
{
    auto *l = new QLabel(text, parent);
    l->setBuddy(buddy);
    return l;
}

void setTextIfChanged(QLineEdit *e, const QString &text)
{
    if (e->text() != text)
        e->setText(text);
}

void setTextIfChanged(QLabel *l, const QString &text)
{
    if (l->text() != text)
        l->setText(text);
}

} // namespace

TSidePanel::TSidePanel(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("SidePanel"));
    ControlButton = new QPushButton(QStringLiteral("&Control"), this);
    ControlButton->setObjectName(QStringLiteral("ControlButton"));
    XYButton = new QPushButton(QStringLiteral("&XY"), this);
    XYButton->setObjectName(QStringLiteral("XYButton"));
    ALPButton = new QPushButton(QStringLiteral("&ALP CH"), this);
    ALPButton->setObjectName(QStringLiteral("ALPButton"));
    auto *choice = new QButtonGroup(this);
    auto *buttons = new QHBoxLayout;
    int id = 0;
    for (QPushButton *b : {ControlButton, XYButton, ALPButton}) {
        b->setCheckable(true);
        choice->addButton(b, id++);
        buttons->addWidget(b);
    }
    ControlButton->setChecked(true);
    connect(choice, &QButtonGroup::idClicked, this, [this](int page) {
        Pages->setCurrentIndex(page);
        emit pageChosen(Page(page));
    });

    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("SidePages"));
    PresetsGroup = new QGroupBox(QStringLiteral("Presets"), Pages);
    PresetsGroup->setObjectName(QStringLiteral("PresetsGroup"));
    PresetsGroup->setAccessibleName(QStringLiteral("Display presets"));
    auto *presets = new QVBoxLayout(PresetsGroup);
    auto *none = new QLabel(QStringLiteral("The display presets come with the channel view."), PresetsGroup);
    none->setWordWrap(true);
    none->setEnabled(false);
    presets->addWidget(none);
    presets->addStretch();
    Pages->addWidget(PresetsGroup);
    Pages->addWidget(makeXYPage());
    Pages->addWidget(makeALPPage());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    layout->addWidget(Pages, 1);
    layout->addWidget(makeIndications());

    updateXYPanels(2);
    showALPStatus(false);
    showDataMissed(false);
    setTabOrder(ControlButton, XYButton);
    setTabOrder(XYButton, ALPButton);
    setTabOrder(ALPButton, EnALPButton);
}

TSidePanel::Page TSidePanel::page() const { return Page(Pages->currentIndex()); }

void TSidePanel::showPage(Page page)
{
    QPushButton *b[] = {ControlButton, XYButton, ALPButton};
    b[page]->setChecked(true);
    Pages->setCurrentIndex(page);
}

QWidget *TSidePanel::makeXYPage()
{
    auto *page = new QGroupBox(QStringLiteral("Touches"), Pages);
    page->setObjectName(QStringLiteral("XYPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    auto *lead = new QLabel(QStringLiteral("Touch"), page);
    lead->setFixedWidth(lead->fontMetrics().horizontalAdvance(QStringLiteral("Touch 8")) + 6);
    header->addWidget(lead);
    for (const char *t : {"X", "Y", "Strength", "Area"}) {
        auto *l = new QLabel(QString::fromLatin1(t), page);
        l->setAlignment(Qt::AlignCenter);
        header->addWidget(l, 1);
    }
    layout->addLayout(header);

    for (int i = 0; i < MaxTouches; ++i) {
        const int n = i + 1;
        auto *panel = new QFrame(page);
        panel->setObjectName(QStringLiteral("XY%1Panel").arg(n));
        panel->setFrameShape(QFrame::StyledPanel);
        panel->setAccessibleName(QStringLiteral("Touch %1").arg(n));
        auto *row = new QHBoxLayout(panel);
        row->setContentsMargins(4, 2, 4, 2);
        auto *name = new QLabel(QStringLiteral("Touch %1").arg(n), panel);
        name->setFixedWidth(lead->width());
        row->addWidget(name);
        XEdit[i] = readOut(panel, QStringLiteral("x%1Edit").arg(n), QStringLiteral("Touch %1 X").arg(n));
        YEdit[i] = readOut(panel, QStringLiteral("y%1Edit").arg(n), QStringLiteral("Touch %1 Y").arg(n));
        TSEdit[i] = readOut(panel, QStringLiteral("ts%1Edit").arg(n), QStringLiteral("Touch %1 strength").arg(n));
        AreaEdit[i] = readOut(panel, QStringLiteral("Area%1Edit").arg(n), QStringLiteral("Touch %1 area").arg(n), 4);
        for (QLineEdit *e : {XEdit[i], YEdit[i], TSEdit[i], AreaEdit[i]})
            row->addWidget(e, 1);
        XYPanel[i] = panel;
        layout->addWidget(panel);
    }

    auto *rel = new QHBoxLayout;
    RelXEdit = readOut(page, QStringLiteral("RelXEdit"), QStringLiteral("Relative X"));
    RelYEdit = readOut(page, QStringLiteral("RelYEdit"), QStringLiteral("Relative Y"));
    rel->addWidget(caption(page, QStringLiteral("Relative X"), RelXEdit));
    rel->addWidget(RelXEdit);
    rel->addWidget(caption(page, QStringLiteral("Y"), RelYEdit));
    rel->addWidget(RelYEdit);
    rel->addStretch();
    layout->addLayout(rel);
    TotalCoordinatesLabel = new QLabel(TotalCoordinatesText(0), page);
    TotalCoordinatesLabel->setObjectName(QStringLiteral("TotalCoordinatesLabel"));
    layout->addWidget(TotalCoordinatesLabel);
    auto *legend = new QLabel(QStringLiteral("X and Y read 65535 while there is no touch."), page);
    legend->setWordWrap(true);
    legend->setEnabled(false);
    layout->addWidget(legend);
    layout->addStretch();
    return page;
}

QWidget *TSidePanel::makeALPPage()
{
    auto *page = new QGroupBox(QStringLiteral("ALP Channel"), Pages);
    page->setObjectName(QStringLiteral("ALPPage"));
    auto *layout = new QVBoxLayout(page);

    ALPStatusLabel = new QLabel(page);
    ALPStatusLabel->setObjectName(QStringLiteral("ALPStatusLabel"));
    ALPStatusLabel->setAlignment(Qt::AlignCenter);
    ALPStatusLabel->setFrameShape(QFrame::StyledPanel);
    ALPStatusLabel->setMargin(4);
    layout->addWidget(ALPStatusLabel);
    EnALPButton = new QPushButton(page);
    EnALPButton->setObjectName(QStringLiteral("EnALPButton"));
    connect(EnALPButton, &QPushButton::clicked, this, &TSidePanel::enALPClicked);
    layout->addWidget(EnALPButton);

    auto *grid = new QGridLayout;
    ALPCountEdit = readOut(page, QStringLiteral("ALPCountEdit"), QStringLiteral("ALP count"));
    ALPLTAEdit = readOut(page, QStringLiteral("ALPLTAEdit"), QStringLiteral("ALP LTA"));
    grid->addWidget(caption(page, QStringLiteral("ALP Count"), ALPCountEdit), 0, 0);
    grid->addWidget(ALPCountEdit, 0, 1);
    grid->addWidget(caption(page, QStringLiteral("LTA"), ALPLTAEdit), 0, 2);
    grid->addWidget(ALPLTAEdit, 0, 3);
    for (int m = 0; m < 10; ++m) {
        ALPCountEdits[m] = readOut(page, QStringLiteral("ALPCount%1Edit").arg(m), QStringLiteral("ALP count %1").arg(m));
        ALPCountLabels[m] = caption(page, QStringLiteral("Count %1").arg(m), ALPCountEdits[m]);
        ALPCountLabels[m]->setObjectName(QStringLiteral("ALPCount%1Label").arg(m));
        const int row = 1 + m / 2, col = (m % 2) * 2;
        grid->addWidget(ALPCountLabels[m], row, col);
        grid->addWidget(ALPCountEdits[m], row, col + 1);
    }
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

QWidget *TSidePanel::makeIndications()
{
    auto *box = new QGroupBox(QStringLiteral("Status"), this);
    box->setObjectName(QStringLiteral("IndicationsGroup"));
    auto *grid = new QGridLayout(box);
    grid->setSpacing(3);
    const QColor event(0xFF, 0xE0, 0x90);
    const QColor error(0xFF, 0xA0, 0xA0);
    const QColor reati(0xA6, 0xCA, 0xF0);
    auto make = [box](TIndicatorLabel *&field, const char *name, const QString &text, const QColor &lit,
                      const QString &accessible = QString()) {
        field = new TIndicatorLabel(text, lit, box);
        field->setObjectName(QString::fromLatin1(name));
        if (!accessible.isEmpty())
            field->setAccessibleName(accessible);
    };
    make(PalmRejectLabel, "PalmRejectLabel", QStringLiteral("Palm Reject"), event);
    make(TooManyFingersLabel, "TooManyFingersLabel", QStringLiteral("Too many fingers"), event);
    make(MovementLabel, "MovementLabel", QStringLiteral("Movement detected"), event);
    make(SwitchInputLabel, "SwitchInputLabel", QStringLiteral("Switch Input"), event);
    // 0xF0FFEC as the status displays give it.
    make(SnapLabel, "SnapLabel", QStringLiteral("Snap (Click)"), ColourFromBgr(0xF0FFEC, face()));
    make(ATIErrorLabel, "ATIErrorLabel", QStringLiteral("ATI Error"), error, QStringLiteral("Trackpad ATI Error"));
    make(ReATILabel, "ReATILabel", QStringLiteral("Re-ATI"), reati, QStringLiteral("Trackpad Re-ATI"));
    make(ALPATIErrorLabel, "ALPATIErrorLabel", QStringLiteral("ATI Error"), error, QStringLiteral("ALP ATI Error"));
    make(ALPReATILabel, "ALPReATILabel", QStringLiteral("Re-ATI"), reati, QStringLiteral("ALP Re-ATI"));

    grid->addWidget(PalmRejectLabel, 0, 0);
    grid->addWidget(TooManyFingersLabel, 0, 1);
    grid->addWidget(MovementLabel, 1, 0);
    grid->addWidget(SwitchInputLabel, 1, 1);
    grid->addWidget(SnapLabel, 2, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Trackpad:"), box), 3, 0, 1, 2);
    grid->addWidget(ATIErrorLabel, 4, 0);
    grid->addWidget(ReATILabel, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral("ALP:"), box), 5, 0, 1, 2);
    grid->addWidget(ALPATIErrorLabel, 6, 0);
    grid->addWidget(ALPReATILabel, 6, 1);

    GestureLabel = new QLabel(QStringLiteral("None"), box);
    GestureLabel->setObjectName(QStringLiteral("GestureLabel"));
    GestureLabel->setFrameShape(QFrame::StyledPanel);
    GestureLabel->setAlignment(Qt::AlignCenter);
    GestureLabel->setMargin(2);
    grid->addWidget(caption(box, QStringLiteral("Gesture:"), GestureLabel), 7, 0);
    grid->addWidget(GestureLabel, 7, 1);

    DataMissedLabel = new QLabel(QStringLiteral("Some Data Missed"), box);
    DataMissedLabel->setObjectName(QStringLiteral("DataMissedLabel"));
    DataMissedLabel->setAlignment(Qt::AlignCenter);
    PaintWidget(DataMissedLabel, face(), Qt::red);
    grid->addWidget(DataMissedLabel, 8, 0, 1, 2);
    m_gestureLit = true;
    TIndications none;
    showIndications(none);
    return box;
}

void TSidePanel::paintTouch(int i, int state)
{
    if (m_touchState[size_t(i)] == state)
        return;
    m_touchState[size_t(i)] = state;
    QFrame *panel = XYPanel[size_t(i)];
    switch (state) {
    case tsPresent:
        PaintWidget(panel, DrawColor[i]);
        panel->setAccessibleDescription(QStringLiteral("touching"));
        break;
    case tsNotStreamed:
        PaintWidget(panel, Silver);
        panel->setAccessibleDescription(QStringLiteral("not streamed"));
        break;
    default:
        PaintWidget(panel, face());
        panel->setAccessibleDescription(QStringLiteral("no touch"));
        break;
    }
}

void TSidePanel::updateXYPanels(int maxMultiTouches)
{
    for (int i = 0; i < MaxTouches; ++i)
        paintTouch(i, i < maxMultiTouches ? tsAbsent : tsNotStreamed);
}

void TSidePanel::showFrame(const TDecodedFrame &f, int maxMultiTouches)
{
    for (int i = 0; i < MaxTouches && i < maxMultiTouches; ++i) {
        paintTouch(i, f.XPos[size_t(i)] != NoTouch ? tsPresent : tsAbsent);
        setTextIfChanged(XEdit[size_t(i)], QString::number(double(f.XPos[size_t(i)])));
        setTextIfChanged(YEdit[size_t(i)], QString::number(double(f.YPos[size_t(i)])));
        setTextIfChanged(TSEdit[size_t(i)], QString::number(f.TouchStrength[size_t(i)]));
        setTextIfChanged(AreaEdit[size_t(i)], QString::number(f.Area[size_t(i)]));
    }
    setTextIfChanged(RelXEdit, QString::number(f.RelXPos));
    setTextIfChanged(RelYEdit, QString::number(f.RelYPos));
    setTextIfChanged(TotalCoordinatesLabel, TotalCoordinatesText(f.NoOfTouches));

    const bool prox = TestBit(f.ALPProxBits, 0);
    if (prox != m_alpProx) {
        m_alpProx = prox;
        // 0xF0CAA6 as the status displays give it.
        QPalette p = ALPCountEdit->palette();
        p.setColor(QPalette::Base, prox ? ColourFromBgr(0xF0CAA6, face()) : QPalette().color(QPalette::Base));
        ALPCountEdit->setPalette(p);
        ALPCountEdit->setAccessibleDescription(prox ? QStringLiteral("proximity") : QStringLiteral("no proximity"));
    }
    setTextIfChanged(ALPCountEdit, QString::number(f.ALPCount));
    setTextIfChanged(ALPLTAEdit, QString::number(f.ALPLTAs[0]));
    for (size_t m = 0; m < f.ALPIndividualCounts.size(); ++m)
        setTextIfChanged(ALPCountEdits[m], QString::number(f.ALPIndividualCounts[m]));
}

void TSidePanel::showIndications(const TIndications &ind)
{
    PalmRejectLabel->setLit(ind.PalmReject);
    TooManyFingersLabel->setLit(ind.TooManyFingers);
    MovementLabel->setLit(ind.Movement);
    SwitchInputLabel->setLit(ind.SwitchInput);
    SnapLabel->setLit(ind.SnapLit);
    ATIErrorLabel->setLit(ind.AtiErrorLit);
    ReATILabel->setLit(ind.ReATILit);
    ALPATIErrorLabel->setLit(ind.AlpAtiErrorLit);
    ALPReATILabel->setLit(ind.AlpReATILit);
    setTextIfChanged(GestureLabel, ind.GestureText);
    if (ind.GestureLit != m_gestureLit) {
        m_gestureLit = ind.GestureLit;
        // 0xD9FFD9 as the status displays give it; white when no gesture is shown.
        PaintWidget(GestureLabel, ind.GestureLit ? ColourFromBgr(0xD9FFD9, face()) : QColor(Qt::white));
        GestureLabel->setAccessibleDescription(ind.GestureLit ? QStringLiteral("recognised") : QString());
    }
}

void TSidePanel::showALPStatus(bool active)
{
    if (active) {
        ALPStatusLabel->setText(QStringLiteral("ALP Channel Active"));
        PaintWidget(ALPStatusLabel, QColor(0xC0, 0xDC, 0xC0), QColor(0, 128, 0)); // green on money green
        EnALPButton->setText(QStringLiteral("&Disable ALP Channel"));
    } else {
        ALPStatusLabel->setText(QStringLiteral("ALP Channel Inactive"));
        PaintWidget(ALPStatusLabel, QColor(0xFF, 0xD0, 0xD0), Qt::red);
        EnALPButton->setText(QStringLiteral("&Enable ALP Channel"));
    }
}

void TSidePanel::showDataMissed(bool missed)
{
    // Kept in the layout so that the panel does not jump when it appears.
    QSizePolicy p = DataMissedLabel->sizePolicy();
    p.setRetainSizeWhenHidden(true);
    DataMissedLabel->setSizePolicy(p);
    DataMissedLabel->setVisible(missed);
}
