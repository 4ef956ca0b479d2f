/*
 * Builds a panel with three pages chosen by buttons (display control, touch read-outs and ALP
 * read-outs) above a status box that stays visible whichever page is open. The constructor creates
 * the widgets through the make functions; after that the show and update methods change only
 * texts, colours, icons, visibility and focus. Measured values arrive through showFrame and status
 * flags through showIndications, which compare with the text or state already shown so that a
 * stream of similar frames causes little repainting. Only the page choice and the ALP button are
 * connected here, and both are merely passed on. The other command buttons are reached through the
 * member pointers, and many of them start disabled.
 */
#include "SidePanel.h"

#include "FrameEvaluator.h"
#include "IndicatorLabel.h"
#include "SceneModel.h"
#include "SceneViewPictures.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// Finger colours of the XY drawing, one per touch.
const QColor DrawColor[MaxTouches] = {QColor(0, 193, 0), QColor(2, 116, 230), QColor(255, 0, 128),
                                      QColor(192, 192, 192), QColor(128, 0, 255)};
const QColor Silver(192, 192, 192);
// A function rather than a constant because the default palette belongs to the running
// application, which does not exist yet when constants of this file are initialised.
QColor face() { return QPalette().color(QPalette::Window); }

// What a touch row currently shows, kept per row so that paintTouch can skip repeats. No caller
// paints tsUnknown, so a row whose stored state is tsUnknown is repainted by the first real state,
// whichever that is.
enum TouchState { tsUnknown, tsAbsent, tsPresent, tsNotStreamed };

// Creates a number field the user can focus, select and copy from but not edit, which is why it is
// read-only rather than disabled. The object name identifies the widget, while the accessible name
// is what a screen reader announces.
QLineEdit *readOut(QWidget *parent, const QString &name, const QString &accessible, int chars = 6)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setReadOnly(true);
    e->setAccessibleName(accessible);
    e->setAlignment(Qt::AlignRight);
    // The width is fixed so that the layout does not move as numbers grow or shrink. With the
    // default of 6 it is the width of "888888" plus 12 pixels for frame and margins, enough for a
    // five-digit value such as 65535.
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

// QLineEdit::setText drops the selection and moves the cursor even when the text is the same. With
// the comparison, a user can select and copy a value while frames keep arriving, as long as the
// value itself stays put.
void setTextIfChanged(QLineEdit *e, const QString &text)
{
    if (e->text() != text)
        e->setText(text);
}

// Same guard for labels, where a new text can also trigger a layout pass.
void setTextIfChanged(QLabel *l, const QString &text)
{
    if (l->text() != text)
        l->setText(text);
}

} // namespace

// The order of the steps matters: the four make functions fill the member pointers, and the
// initial updates and the tab chain at the end dereference them. Moving either of these up would
// use widgets that do not exist yet.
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
    // The buttons get the ids 0, 1 and 2 in this order. The same numbers serve as index into the
    // page stack and as value of the Page enumeration, so a new page needs the same position in
    // all of them.
    for (QPushButton *b : {ControlButton, XYButton, ALPButton}) {
        b->setCheckable(true);
        choice->addButton(b, id++);
        buttons->addWidget(b);
    }
    ControlButton->setChecked(true);
    // idClicked fires for the user's clicks only, not for setChecked, so pageChosen reports a
    // choice by the user and stays silent when the code switches pages. Pages is created further
    // down, which is fine because the handler reads it only when a click arrives.
    connect(choice, &QButtonGroup::idClicked, this, [this](int page) {
        Pages->setCurrentIndex(page);
        emit pageChosen(Page(page));
    });

    Pages = new QStackedWidget(this);
    Pages->setObjectName(QStringLiteral("SidePages"));
    // The order of insertion gives the stack indices and has to match the button ids above.
    Pages->addWidget(makeControlPage());
    Pages->addWidget(makeXYPage());
    Pages->addWidget(makeALPPage());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addLayout(buttons);
    // The stretch gives spare height to the pages; the status box below keeps the height it asks
    // for.
    layout->addWidget(Pages, 1);
    layout->addWidget(makeIndications());

    // Starting state until real data comes in: touches 1 and 2 count as streamed without a touch,
    // the rows from 3 on as not streamed. The ALP texts are set here too, since the page is built
    // without them.
    updateXYPanels(2);
    showALPStatus(false);
    showDataMissed(false);
    // Page buttons, then the "Control" page in reading order, then the other pages.
    QWidget *chain[] = {ControlButton, XYButton, ALPButton,
                        PresetButtons[0], PresetButtons[1], PresetButtons[2], PresetButtons[3],
                        PresetButtons[4], PresetButtons[5], PresetButtons[6],
                        IndicatorsCheck, TouchStrengthCheck, ResetViewButton, CustomSetupButton,
                        TextDisplayChoice->buttons().first(), DisplayChoice->buttons().first(),
                        DrawingChoice->buttons().first(), DiamondGridCheck, ActiveAreaCheck, HideChannelsCheck,
                        FullCanvasCheck, ResetViewButton2, BackToPresetsButton,
                        RotateLeftButton, RotateRightButton, ClearDrawingButton, EnALPButton,
                        RedoATIButton, ReseedButton, AckResetButton, GestureDemoButton};
    // Each widget is linked to its predecessor, so a new control only needs its place in the
    // array. Every entry must already be created. A radio group takes part with its first button
    // only.
    for (size_t i = 1; i < std::size(chain); ++i)
        setTabOrder(chain[i - 1], chain[i]);
}

// The cast holds because the stack's indices follow the Page values.
TSidePanel::Page TSidePanel::page() const { return Page(Pages->currentIndex()); }

// Switches the page from code. Checking a button does not emit idClicked, so the stack has to be
// switched explicitly as well, and pageChosen is not emitted. The exclusive button group releases
// the previously checked button. The page indexes the array without a check.
void TSidePanel::showPage(Page page)
{
    QPushButton *b[] = {ControlButton, XYButton, ALPButton};
    b[page]->setChecked(true);
    Pages->setCurrentIndex(page);
}

// Puts the presets group and the custom group one above the other in a single layout; showCustom
// keeps one of them visible at a time. The rotate and clear buttons sit outside both groups and so
// remain available with either.
QWidget *TSidePanel::makeControlPage()
{
    ControlPageWidget = new QWidget(Pages);
    ControlPageWidget->setObjectName(QStringLiteral("ControlPage"));
    auto *layout = new QVBoxLayout(ControlPageWidget);
    layout->setContentsMargins(0, 0, 0, 0);

    PresetsGroup = new QGroupBox(QStringLiteral("Presets"), ControlPageWidget);
    PresetsGroup->setObjectName(QStringLiteral("PresetsGroup"));
    PresetsGroup->setAccessibleName(QStringLiteral("Display presets"));
    auto *presets = new QVBoxLayout(PresetsGroup);
    // The position in this table is converted to a TScenePreset further down, and the first four
    // entries are taken as the 2D presets. Reordering or inserting an entry therefore changes
    // icons and grouping, not just the order on screen. An empty hint means no tooltip.
    const struct
    {
        const char *name, *caption, *hint;
    } buttons[] = {
        {"Pre2DDefButton", "Minimum", ""},
        {"Pre2DBasicButton", "Basic", "Counts && Drawing"},
        {"Pre2DAdvButton", "Advanced", "Counts, References, Drawing, Diamonds && Active Area"},
        {"Pre2DXYButton", "XY Drawing", "Drawing, Diamonds && Active Area"},
        {"Pre3DDefButton", "Minimum", ""},
        {"Pre3DBasicButton", "Basic", "Counts Display"},
        {"Pre3DAdvButton", "Advanced", "Counts, Drawing && Active Area"},
    };
    auto *rows = new QHBoxLayout;
    QGroupBox *groups[] = {new QGroupBox(QStringLiteral(" 2D "), PresetsGroup),
                           new QGroupBox(QStringLiteral(" 3D "), PresetsGroup)};
    QGridLayout *grids[] = {new QGridLayout(groups[0]), new QGridLayout(groups[1])};
    for (int i = 0; i < 7; ++i) {
        const bool d2 = i < 4;
        // Position within the button's own group, laid out in two columns. For example, i = 3
        // stays 3 in the 2D group and lands in row 1, column 1; i = 6 becomes 2 in the 3D group
        // and lands in row 1, column 0.
        const int n = d2 ? i : i - 4;
        auto *b = new QToolButton(groups[d2 ? 0 : 1]);
        b->setObjectName(QString::fromLatin1(buttons[i].name));
        b->setText(QString::fromLatin1(buttons[i].caption));
        // "Minimum", "Basic" and "Advanced" occur in both groups, so the spoken name needs the
        // prefix to tell them apart.
        b->setAccessibleName((d2 ? QStringLiteral("2D ") : QStringLiteral("3D ")) + b->text());
        if (*buttons[i].hint) {
            b->setToolTip(QString::fromLatin1(buttons[i].hint));
            b->setToolTipDuration(5000);
        }
        // Starts with the pictures without indicators; showIndicatorPictures exchanges those of
        // the 2D presets later.
        b->setIcon(ScenePictures::PresetIcon(TScenePreset(i), false));
        b->setIconSize(QSize(ScenePictures::PresetSize, ScenePictures::PresetSize));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        // Tool buttons by default take the focus by Tab only; this lets a click focus them too,
        // like the push buttons.
        b->setFocusPolicy(Qt::StrongFocus);
        b->setEnabled(false);
        grids[d2 ? 0 : 1]->addWidget(b, n / 2, n % 2);
        PresetButtons[size_t(i)] = b;
    }
    groups[0]->setObjectName(QStringLiteral("Presets2DGroup"));
    groups[1]->setObjectName(QStringLiteral("Presets3DGroup"));
    rows->addWidget(groups[0]);
    rows->addWidget(groups[1], 0, Qt::AlignTop);
    presets->addLayout(rows);

    IndicatorsCheck = new QCheckBox(QStringLiteral("&Indicators"), PresetsGroup);
    IndicatorsCheck->setObjectName(QStringLiteral("IndicatorsCheck"));
    TouchStrengthCheck = new QCheckBox(QStringLiteral("Use 'Touch Strength' to determine line draw thickness"), PresetsGroup);
    TouchStrengthCheck->setObjectName(QStringLiteral("TouchStrengthCheck"));
    ResetViewButton = new QPushButton(QStringLiteral("Reset Vie&w"), PresetsGroup);
    ResetViewButton->setObjectName(QStringLiteral("ResetViewButton"));
    CustomSetupButton = new QPushButton(QStringLiteral("Custo&m Setup"), PresetsGroup);
    CustomSetupButton->setObjectName(QStringLiteral("CustomSetupButton"));
    // The list type is spelled out because check boxes and push buttons are different pointer
    // types, from which no common element type would be deduced.
    for (QWidget *w : std::initializer_list<QWidget *>{IndicatorsCheck, TouchStrengthCheck, ResetViewButton, CustomSetupButton})
        w->setEnabled(false);
    presets->addWidget(IndicatorsCheck);
    presets->addWidget(TouchStrengthCheck);
    auto *commands = new QHBoxLayout;
    commands->addWidget(ResetViewButton);
    commands->addWidget(CustomSetupButton);
    presets->addLayout(commands);
    layout->addWidget(PresetsGroup);

    // The cast is valid because makeCustomPanel returns the QGroupBox it creates, only typed as
    // QWidget. The group starts hidden, so the page opens with the presets.
    CustomGroup = static_cast<QGroupBox *>(makeCustomPanel(ControlPageWidget));
    CustomGroup->hide();
    layout->addWidget(CustomGroup);

    // The view commands of both panels.
    auto *view = new QHBoxLayout;
    RotateLeftButton = new QPushButton(QStringLiteral("<--"), ControlPageWidget);
    RotateLeftButton->setObjectName(QStringLiteral("RotateLeftButton"));
    // The caption is just an arrow, so the accessible name and the tooltip have to say what the
    // button does.
    RotateLeftButton->setAccessibleName(QStringLiteral("Rotate left"));
    RotateLeftButton->setToolTip(QStringLiteral("Rotate left"));
    RotateRightButton = new QPushButton(QStringLiteral("-->"), ControlPageWidget);
    RotateRightButton->setObjectName(QStringLiteral("RotateRightButton"));
    RotateRightButton->setAccessibleName(QStringLiteral("Rotate right"));
    RotateRightButton->setToolTip(QStringLiteral("Rotate right"));
    ClearDrawingButton = new QPushButton(QStringLiteral("C&lear"), ControlPageWidget);
    ClearDrawingButton->setObjectName(QStringLiteral("ClearDrawingButton"));
    ClearDrawingButton->setAccessibleName(QStringLiteral("Clear Drawing"));
    ClearDrawingButton->setToolTip(QStringLiteral("Clear Drawing Canvas"));
    view->addWidget(RotateLeftButton);
    view->addWidget(RotateRightButton);
    view->addStretch();
    view->addWidget(ClearDrawingButton);
    layout->addLayout(view);
    layout->addStretch();
    return ControlPageWidget;
}

// Builds the detailed display choices. Each radio button's id is the number of its enumeration
// value, so a group's checkedId can be cast straight back to TTextDisplay, TDisplayMode or
// TDrawMode. No button is checked here; until one is, checkedId gives -1.
QWidget *TSidePanel::makeCustomPanel(QWidget *parent)
{
    auto *panel = new QGroupBox(QStringLiteral("Custom"), parent);
    panel->setObjectName(QStringLiteral("CustomGroup"));
    panel->setAccessibleName(QStringLiteral("Custom display"));
    auto *grid = new QGridLayout(panel);

    // Fills one box with radio buttons and sets the member passed by reference to their new button
    // group, which the box owns. The layout is returned so that further widgets can be added below
    // the buttons, as the "Drawing" box does.
    auto radios = [](QGroupBox *box, QButtonGroup *&choice, const char *name,
                     std::initializer_list<std::pair<const char *, int>> items) {
        box->setObjectName(QString::fromLatin1(name));
        choice = new QButtonGroup(box);
        auto *l = new QVBoxLayout(box);
        l->setSpacing(1);
        for (const auto &[caption, id] : items) {
            auto *r = new QRadioButton(QString::fromLatin1(caption), box);
            choice->addButton(r, id);
            l->addWidget(r);
        }
        return l;
    };
    using T = TTextDisplay;
    auto *text = new QGroupBox(QStringLiteral("Text Display"), panel);
    radios(text, TextDisplayChoice, "TextDisplayGroup",
           {{"None", int(T::None)},
            {"Counts", int(T::Counts)},
            {"References", int(T::References)},
            {"Counts && References", int(T::CountsAndReferences)},
            {"(Col, Row)", int(T::ColRow)},
            {"Deltas", int(T::Deltas)}});
    auto *display = new QGroupBox(QStringLiteral("Display"), panel);
    radios(display, DisplayChoice, "DisplayGroup",
           {{"3D", int(TDisplayMode::Display3D)}, {"2D", int(TDisplayMode::Display2D)}});
    using M = TDrawMode;
    auto *drawing = new QGroupBox(QStringLiteral("Drawing"), panel);
    QVBoxLayout *dl = radios(drawing, DrawingChoice, "DrawingGroup",
                             {{"Drawing Disabled", int(M::Disabled)},
                              {"Line Draw", int(M::LineDraw)},
                              {"Indicators", int(M::Indicators)},
                              {"Relative", int(M::Relative)}});
    // These boxes share the layout of the drawing modes but not their button group, so they can be
    // ticked in any combination beside the one selected mode.
    auto check = [drawing, dl](QCheckBox *&c, const char *name, const char *caption) {
        c = new QCheckBox(QString::fromLatin1(caption), drawing);
        c->setObjectName(QString::fromLatin1(name));
        dl->addWidget(c);
    };
    check(DiamondGridCheck, "DiamondGridCheck", "Show Diamond Grid");
    check(ActiveAreaCheck, "ActiveAreaCheck", "Show Active Drawing Area");
    check(HideChannelsCheck, "HideChannelsCheck", "Hide Channels");
    check(FullCanvasCheck, "FullCanvasCheck", "Use Full Canvas");

    // Counterpart of ResetViewButton for this panel, needed because the presets group with the
    // other button is hidden while this one shows. They are separate widgets, so enabling has to
    // be done for both.
    ResetViewButton2 = new QPushButton(QStringLiteral("Reset Vie&w"), panel);
    ResetViewButton2->setObjectName(QStringLiteral("ResetViewButton2"));
    ResetViewButton2->setEnabled(false);
    BackToPresetsButton = new QPushButton(QStringLiteral("<-- &Back to Presets"), panel);
    BackToPresetsButton->setObjectName(QStringLiteral("BackToPresetsButton"));
    grid->addWidget(text, 0, 0);
    grid->addWidget(display, 1, 0);
    // Spans two rows, so the longest box stands beside "Text Display" and "Display" together.
    grid->addWidget(drawing, 0, 1, 2, 1);
    grid->addWidget(ResetViewButton2, 2, 0);
    grid->addWidget(BackToPresetsButton, 2, 1);
    return panel;
}

void TSidePanel::showCustom(bool custom)
{
    // One of the two panels at a time, the focus going along to the other.
    QWidget *from = custom ? static_cast<QWidget *>(PresetsGroup) : CustomGroup;
    // Has to be read before the visibility changes, because hiding a widget that has the focus
    // moves the focus elsewhere. focusWidget may return null, for which isAncestorOf gives false
    // and the focus is left alone.
    const bool hadFocus = from->isAncestorOf(focusWidget());
    PresetsGroup->setVisible(!custom);
    CustomGroup->setVisible(custom);
    // The focus goes to the button that leads back, so a keyboard user can undo the switch with
    // one key press. This comes after the target panel is made visible, since a hidden widget
    // cannot take the focus at once.
    if (hadFocus)
        (custom ? static_cast<QWidget *>(BackToPresetsButton) : CustomSetupButton)->setFocus();
}

// Redraws only the presets 0 to 3, the 2D ones; the 3D buttons keep the pictures they were built
// with.
void TSidePanel::showIndicatorPictures(bool indicators)
{
    for (int i = 0; i < 4; ++i)
        PresetButtons[size_t(i)]->setIcon(ScenePictures::PresetIcon(TScenePreset(i), indicators));
}

// Builds one framed row per touch under a common header. All rows up to MaxTouches are created at
// once and are never hidden; how many are in use is shown by their colour through paintTouch.
QWidget *TSidePanel::makeXYPage()
{
    auto *page = new QGroupBox(QStringLiteral("Touches"), Pages);
    page->setObjectName(QStringLiteral("XYPage"));
    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(2);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(4, 0, 4, 0);
    auto *lead = new QLabel(QStringLiteral("Touch"), page);
    // Sized for a full row name plus 6 pixels. The rows below copy this width, so it must be set
    // before the loop for the header and the columns to line up.
    lead->setFixedWidth(lead->fontMetrics().horizontalAdvance(QStringLiteral("Touch 8")) + 6);
    header->addWidget(lead);
    for (const char *t : {"X", "Y", "Strength", "Area"}) {
        auto *l = new QLabel(QString::fromLatin1(t), page);
        l->setAlignment(Qt::AlignCenter);
        header->addWidget(l, 1);
    }
    layout->addLayout(header);

    for (int i = 0; i < MaxTouches; ++i) {
        // Names and captions count from 1, the arrays from 0: index 0 holds "XY1Panel", "x1Edit"
        // and "Touch 1".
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
    // Uses the same formatting function as showFrame, so the label reads alike before and after
    // the first frame.
    TotalCoordinatesLabel = new QLabel(TotalCoordinatesText(0), page);
    TotalCoordinatesLabel->setObjectName(QStringLiteral("TotalCoordinatesLabel"));
    layout->addWidget(TotalCoordinatesLabel);
    auto *legend = new QLabel(QStringLiteral("X and Y read 65535 while there is no touch."), page);
    legend->setWordWrap(true);
    // Disabled only to give the explanation a greyed look.
    legend->setEnabled(false);
    layout->addWidget(legend);
    layout->addStretch();
    return page;
}

// The status label and the enable button are created without text. showALPStatus supplies both,
// which is why the constructor calls it once the page exists.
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
    // The click is only passed on. Status and caption stay as they are until showALPStatus is
    // called, so they follow the reported state and not the request.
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
        // Two counts per row, each taking a caption column and a value column, below row 0 with
        // the total and the LTA. For example, m = 7 gives row 4 and column 2, so its value stands
        // in column 3.
        const int row = 1 + m / 2, col = (m % 2) * 2;
        grid->addWidget(ALPCountLabels[m], row, col);
        grid->addWidget(ALPCountEdits[m], row, col + 1);
    }
    layout->addLayout(grid);
    layout->addStretch();
    return page;
}

// Builds the indicator lamps, the controller commands, the gesture line and the missed-data
// notice, then shows a default-constructed set of indications. That last call touches every lamp
// and the gesture label, so it has to follow their creation.
QWidget *TSidePanel::makeIndications()
{
    auto *box = new QGroupBox(QStringLiteral("Status"), this);
    box->setObjectName(QStringLiteral("IndicationsGroup"));
    auto *grid = new QGridLayout(box);
    grid->setSpacing(3);
    const QColor event(0xFF, 0xE0, 0x90);
    const QColor error(0xFF, 0xA0, 0xA0);
    const QColor reati(0xA6, 0xCA, 0xF0);
    // Creates a lamp with the colour it takes when lit and stores it in the given member. "ATI
    // Error" and "Re-ATI" each exist for the trackpad and for the ALP channel, so these pass a
    // separate accessible name; on screen the headings above them make the difference.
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

    // Running grid row: the last widget of a row increments it. The snap lamp thus gets row 2, the
    // trackpad heading row 3 and the gesture line row 8, and inserting a line moves everything
    // below it without renumbering.
    int row = 0;
    grid->addWidget(PalmRejectLabel, row, 0);
    grid->addWidget(TooManyFingersLabel, row++, 1);
    grid->addWidget(MovementLabel, row, 0);
    grid->addWidget(SwitchInputLabel, row++, 1);
    const int snapRow = row++; // shared with "Ack Reset", so that the panel keeps its height
    grid->addWidget(SnapLabel, snapRow, 0);
    grid->addWidget(new QLabel(QStringLiteral("Trackpad:"), box), row++, 0, 1, 2);
    grid->addWidget(ATIErrorLabel, row, 0);
    grid->addWidget(ReATILabel, row++, 1);
    // The controller commands that go with the ATI and reset indications; enabled while
    // streaming ("Ack Reset" only while the controller shows a reset).
    auto command = [box](const QString &text, const char *name) {
        auto *b = new QPushButton(text, box);
        b->setObjectName(QString::fromLatin1(name));
        b->setEnabled(false);
        return b;
    };
    RedoATIButton = command(QStringLiteral("Re&do ATI"), "RedoATIButton");
    ReseedButton = command(QStringLiteral("R&eseed"), "ReseedButton");
    grid->addWidget(RedoATIButton, row, 0);
    grid->addWidget(ReseedButton, row++, 1);
    grid->addWidget(new QLabel(QStringLiteral("ALP:"), box), row++, 0, 1, 2);
    grid->addWidget(ALPATIErrorLabel, row, 0);
    grid->addWidget(ALPReATILabel, row++, 1);
    AckResetButton = command(QStringLiteral("Ac&k Reset"), "AckResetButton");
    AckResetButton->setToolTip(QStringLiteral("Acknowledge the controller's reset"));
    // Goes back to the row kept in snapRow, since the running row has long moved on by now.
    grid->addWidget(AckResetButton, snapRow, 1);

    GestureLabel = new QLabel(QStringLiteral("None"), box);
    GestureLabel->setObjectName(QStringLiteral("GestureLabel"));
    GestureLabel->setFrameShape(QFrame::StyledPanel);
    GestureLabel->setAlignment(Qt::AlignCenter);
    GestureLabel->setMargin(2);
    grid->addWidget(caption(box, QStringLiteral("Gesture:"), GestureLabel), row, 0);
    grid->addWidget(GestureLabel, row++, 1);

    DataMissedLabel = new QLabel(QStringLiteral("Some Data Missed"), box);
    DataMissedLabel->setObjectName(QStringLiteral("DataMissedLabel"));
    DataMissedLabel->setAlignment(Qt::AlignCenter);
    PaintWidget(DataMissedLabel, face(), Qt::red);
    grid->addWidget(DataMissedLabel, row++, 0, 1, 2);

    GestureDemoButton = new QPushButton(QStringLiteral("Launch &Gesture Demo"), box);
    GestureDemoButton->setObjectName(QStringLiteral("GestureDemoButton"));
    GestureDemoButton->setEnabled(false);
    grid->addWidget(GestureDemoButton, row++, 0, 1, 2);
    // showIndications repaints the gesture label only when the flag differs from this member.
    // Starting with true makes an unlit first state count as a change, so the label gets its white
    // background right away.
    m_gestureLit = true;
    TIndications none;
    showIndications(none);
    return box;
}

// Colours one touch row and describes the state in words for those who cannot see the colour. The
// state is remembered and a repeat returns at once, as this runs for every streamed touch of every
// frame and restyling a widget is costly. Anything that recolours a row elsewhere would leave the
// stored state wrong.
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

// Resets the rows for a given number of streamed touches: with 3, the rows 1 to 3 show no touch
// and the rest not streamed. To be called when that number changes, because showFrame leaves the
// rows beyond it alone. The numbers in the fields are not cleared.
void TSidePanel::updateXYPanels(int maxMultiTouches)
{
    for (int i = 0; i < MaxTouches; ++i)
        paintTouch(i, i < maxMultiTouches ? tsAbsent : tsNotStreamed);
}

void TSidePanel::showFrame(const TDecodedFrame &f, int maxMultiTouches)
{
    // Both limits are needed: the arrays end at MaxTouches, whatever maximum the caller passes.
    for (int i = 0; i < MaxTouches && i < maxMultiTouches; ++i) {
        // The X position alone decides whether a touch is present; Y, strength and area are
        // displayed but not consulted.
        paintTouch(i, f.XPos[size_t(i)] != NoTouch ? tsPresent : tsAbsent);
        // Formatted as double with up to six significant digits and no trailing zeros: 65535 reads
        // "65535", and 1234.5678 would read "1234.57".
        setTextIfChanged(XEdit[size_t(i)], QString::number(double(f.XPos[size_t(i)])));
        setTextIfChanged(YEdit[size_t(i)], QString::number(double(f.YPos[size_t(i)])));
        setTextIfChanged(TSEdit[size_t(i)], QString::number(f.TouchStrength[size_t(i)]));
        setTextIfChanged(AreaEdit[size_t(i)], QString::number(f.Area[size_t(i)]));
    }
    setTextIfChanged(RelXEdit, QString::number(f.RelXPos));
    setTextIfChanged(RelYEdit, QString::number(f.RelYPos));
    setTextIfChanged(TotalCoordinatesLabel, TotalCoordinatesText(f.NoOfTouches));

    // Bit 0 of the proximity bits colours the count field. The palette is touched only when the
    // bit flips, and without proximity the field returns to the application's normal base colour.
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
    // Only the first LTA value of the frame has a field on the page.
    setTextIfChanged(ALPLTAEdit, QString::number(f.ALPLTAs[0]));
    // The loop follows the size of the frame's array, while makeALPPage creates ten fields; a
    // larger array would need more fields there first.
    for (size_t m = 0; m < f.ALPIndividualCounts.size(); ++m)
        setTextIfChanged(ALPCountEdits[m], QString::number(f.ALPIndividualCounts[m]));
}

// Takes the complete set of flags each time, so a lamp goes out simply because its flag is no
// longer set. Only the gesture label's colour is guarded here, by m_gestureLit; its text is
// compared separately and can change while the colour stays.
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

// Changes status text, colours and button caption together, so that they cannot contradict each
// other. The caption names the opposite action: while the channel is active, the button offers to
// disable it. Both captions keep the same shortcut letter.
void TSidePanel::showALPStatus(bool active)
{
    if (active) {
        ALPStatusLabel->setText(QStringLiteral("ALP Channel Active"));
        PaintWidget(ALPStatusLabel, QColor(0xC0, 0xDC, 0xC0), QColor(0, 128, 0)); // green on money green
        EnALPButton->setText(QStringLiteral("Disable ALP Cha&nnel"));
    } else {
        ALPStatusLabel->setText(QStringLiteral("ALP Channel Inactive"));
        PaintWidget(ALPStatusLabel, QColor(0xFF, 0xD0, 0xD0), Qt::red);
        EnALPButton->setText(QStringLiteral("Enable ALP Cha&nnel"));
    }
}

void TSidePanel::showDataMissed(bool missed)
{
    // Kept in the layout so that the panel does not jump when it appears.
    QSizePolicy p = DataMissedLabel->sizePolicy();
    // Without this the layout would give the hidden label's row away, and the demo button below
    // would shift each time the notice comes or goes.
    p.setRetainSizeWhenHidden(true);
    DataMissedLabel->setSizePolicy(p);
    DataMissedLabel->setVisible(missed);
}
