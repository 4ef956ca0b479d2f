#pragma once
// The right-hand side of the main window: the "Control" / "XY" / "ALP CH" buttons and the
// panel each shows (presets, touch read-outs, ALP channel), and below them the event, ATI
// and gesture indications. It only shows values; the window decides when.

#include "FrameDecoder.h"

#include <QWidget>

#include <array>

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QRadioButton;
class QToolButton;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class TIndicatorLabel;
struct TIndications;

class TSidePanel : public QWidget
{
    Q_OBJECT
public:
    enum Page { ControlPage, XYPage, ALPPage };

    explicit TSidePanel(QWidget *parent = nullptr);

    // ---- Panel choice ----
    QPushButton *ControlButton = nullptr;
    QPushButton *XYButton = nullptr;
    QPushButton *ALPButton = nullptr;
    QStackedWidget *Pages = nullptr;
    Page page() const;
    void showPage(Page page);

    // ---- "Control": the presets panel or the custom panel, and the view commands ----
    QWidget *ControlPageWidget = nullptr;
    QGroupBox *PresetsGroup = nullptr;      // the presets panel
    std::array<QToolButton *, 7> PresetButtons{}; // in TScenePreset order
    QCheckBox *IndicatorsCheck = nullptr;
    QCheckBox *TouchStrengthCheck = nullptr;
    QPushButton *ResetViewButton = nullptr;
    QPushButton *CustomSetupButton = nullptr;
    QGroupBox *CustomGroup = nullptr;       // the custom panel
    QButtonGroup *TextDisplayChoice = nullptr; // ids: TTextDisplay
    QButtonGroup *DisplayChoice = nullptr;     // ids: TDisplayMode
    QButtonGroup *DrawingChoice = nullptr;     // ids: TDrawMode
    QCheckBox *DiamondGridCheck = nullptr;
    QCheckBox *ActiveAreaCheck = nullptr;
    QCheckBox *HideChannelsCheck = nullptr;
    QCheckBox *FullCanvasCheck = nullptr;
    QPushButton *ResetViewButton2 = nullptr;
    QPushButton *BackToPresetsButton = nullptr;
    QPushButton *RotateLeftButton = nullptr;
    QPushButton *RotateRightButton = nullptr;
    QPushButton *ClearDrawingButton = nullptr;
    QPushButton *GestureDemoButton = nullptr;
    // Shows the presets panel or the custom panel on the "Control" page.
    void showCustom(bool custom);
    // The 2D presets' pictures with finger markers instead of traces.
    void showIndicatorPictures(bool indicators);

    // ---- "XY": five touches ----
    std::array<QFrame *, MaxTouches> XYPanel{};
    std::array<QLineEdit *, MaxTouches> XEdit{};
    std::array<QLineEdit *, MaxTouches> YEdit{};
    std::array<QLineEdit *, MaxTouches> TSEdit{};
    std::array<QLineEdit *, MaxTouches> AreaEdit{};
    QLineEdit *RelXEdit = nullptr;
    QLineEdit *RelYEdit = nullptr;
    QLabel *TotalCoordinatesLabel = nullptr;

    // ---- "ALP CH" ----
    QLabel *ALPStatusLabel = nullptr;
    QPushButton *EnALPButton = nullptr;
    QLineEdit *ALPCountEdit = nullptr;
    QLineEdit *ALPLTAEdit = nullptr;
    std::array<QLineEdit *, 10> ALPCountEdits{};
    std::array<QLabel *, 10> ALPCountLabels{};

    // ---- Indications ----
    TIndicatorLabel *PalmRejectLabel = nullptr;
    TIndicatorLabel *TooManyFingersLabel = nullptr;
    TIndicatorLabel *MovementLabel = nullptr;
    TIndicatorLabel *SwitchInputLabel = nullptr;
    TIndicatorLabel *SnapLabel = nullptr;
    TIndicatorLabel *ATIErrorLabel = nullptr;
    TIndicatorLabel *ReATILabel = nullptr;
    TIndicatorLabel *ALPATIErrorLabel = nullptr;
    TIndicatorLabel *ALPReATILabel = nullptr;
    QLabel *GestureLabel = nullptr;
    QLabel *DataMissedLabel = nullptr;
    // "Redo ATI", "Reseed", "Ack Reset": the settings window's commands from here.
    QPushButton *RedoATIButton = nullptr;
    QPushButton *ReseedButton = nullptr;
    QPushButton *AckResetButton = nullptr;

    // Touch and ALP read-outs of a decoded frame; touches below maxMultiTouches are shown.
    void showFrame(const TDecodedFrame &f, int maxMultiTouches);
    void showIndications(const TIndications &ind);
    // Panels of touches that are not streamed are silver, the others face.
    void updateXYPanels(int maxMultiTouches);
    // "ALP Channel Active" / "Inactive" and the button caption that goes with it.
    void showALPStatus(bool active);
    void showDataMissed(bool missed);

signals:
    void pageChosen(TSidePanel::Page page);
    void enALPClicked();

private:
    QWidget *makeControlPage();
    QWidget *makeCustomPanel(QWidget *parent);
    QWidget *makeXYPage();
    QWidget *makeALPPage();
    QWidget *makeIndications();
    void paintTouch(int i, int state);

    std::array<int, MaxTouches> m_touchState{}; // 0 unknown, 1 absent, 2 present, 3 not streamed
    bool m_alpProx = true;
    bool m_gestureLit = true;
};
