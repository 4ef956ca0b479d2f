#pragma once
// The "Data Logging" window: which channels and values the data log takes, its mode and
// sample rate, and Start/Stop. A top-level window of its own that stays usable while the main
// window streams; closing it only hides it, an open log goes on. The log itself is the
// session's TDataLogger.

#include "DataLogger.h"

#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QPushButton;
class QSpinBox;
class TTuningSession;

class TDataLogForm : public QWidget
{
    Q_OBJECT
public:
    explicit TDataLogForm(TTuningSession &session, QWidget *parent = nullptr);

    // ---- Controls ----
    std::array<std::array<QCheckBox *, RxCount>, TxCount> ChannelChecks{};
    std::array<QCheckBox *, TxCount> TxChecks{};
    std::array<QCheckBox *, RxCount> RxChecks{};
    QCheckBox *AllCheck = nullptr;
    QPushButton *SelectActiveButton = nullptr;
    QCheckBox *CountsCheck = nullptr;
    QCheckBox *ReferenceCheck = nullptr;
    QCheckBox *DeltasCheck = nullptr;
    QCheckBox *ProxCheck = nullptr;
    QCheckBox *TouchCheck = nullptr;
    QCheckBox *SnapCheck = nullptr;
    QCheckBox *XsCheck = nullptr;
    QCheckBox *YsCheck = nullptr;
    QCheckBox *StrengthCheck = nullptr;
    QCheckBox *AreaCheck = nullptr;
    QCheckBox *GesturesCheck = nullptr;
    QCheckBox *RelXCheck = nullptr;
    QCheckBox *RelYCheck = nullptr;
    QCheckBox *ALPCountsCheck = nullptr;
    QCheckBox *ALPLTACheck = nullptr;
    QCheckBox *ALPProxCheck = nullptr;
    QComboBox *LogModeCombo = nullptr;
    QSpinBox *SampleRateSpin = nullptr;
    QPushButton *StartLogButton = nullptr;

    // The options as the controls say.
    TDataLogOptions Options() const;

    void StartLogButtonClick();
    void SelectActiveChannelsClick();

private:
    void buildChannels(class QGridLayout *grid);
    void rowClicked(int t, bool on);
    void columnClicked(int r, bool on);
    void allClicked(bool on);
    // Asks to stream what the options need and, on Yes, streams it.
    void requestMissingStreams(quint16 missing);
    void logStateChanged(bool logging);

    TTuningSession &m_session;
    QList<QWidget *> m_optionControls; // locked while a log runs
};
