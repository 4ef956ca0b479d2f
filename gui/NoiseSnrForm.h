#pragma once
// "Noise and SNR": runs the noise and signal phases over the session's stream and shows the
// results as a heat map laid out like the channel grid, with a summary and the exports.

#include "NoiseHeatMap.h"
#include "NoiseSnrRun.h"

#include <QWidget>

class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTabBar;
class QTimer;
class TTuningSession;

class TNoiseSnrForm : public QWidget
{
    Q_OBJECT
public:
    explicit TNoiseSnrForm(TTuningSession &session, QWidget *parent = nullptr);

    TNoiseSnrRun &Run() { return m_run; }

    QSpinBox *FramesSpin = nullptr;
    QDoubleSpinBox *LimitSpin = nullptr;
    QPushButton *StartNoiseButton = nullptr;
    QPushButton *StartSignalButton = nullptr;
    QPushButton *StopButton = nullptr;
    QPushButton *ExportCsvButton = nullptr;
    QPushButton *ExportPngButton = nullptr;
    QProgressBar *Progress = nullptr;
    QLabel *FramesLabel = nullptr;  // frame counts of the phase
    QLabel *StatusLabel = nullptr;  // how the last phase ended, or why it did not start
    QLabel *SummaryLabel = nullptr;
    QTabBar *FigureTabs = nullptr;
    TNoiseHeatMap *HeatMap = nullptr;

    void StartNoiseClick();
    void StartSignalClick();
    void StopClick();
    void ExportCsvClick();
    void ExportPngClick();

protected:
    void keyPressEvent(QKeyEvent *e) override;

private:
    void showState();
    void showProgress();
    void showStatus(const QString &text, bool warning);

    TTuningSession &m_session;
    TNoiseSnrRun m_run;
    QTimer *m_refresh = nullptr;
    bool m_dirty = false;
};
