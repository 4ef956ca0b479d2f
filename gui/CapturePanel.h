#pragma once
// The panel of an open capture: its note and metadata, and the replay's controls (play and
// pause, loop, speed, position with elapsed and total time). It shows what the player says
// and hands the engineer's commands to it.

#include <QDockWidget>

class QCheckBox;
class QComboBox;
class QFormLayout;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class TCapturePlayer;

class TCapturePanel : public QDockWidget
{
    Q_OBJECT
public:
    TCapturePanel(TCapturePlayer &player, QWidget *parent = nullptr);

    QLabel *FileLabel = nullptr;
    QPlainTextEdit *NoteView = nullptr;
    QLabel *DetailsLabel = nullptr;
    QPushButton *PlayButton = nullptr;
    QCheckBox *LoopCheck = nullptr;
    QComboBox *SpeedCombo = nullptr;
    QSlider *PositionSlider = nullptr;
    QLabel *TimeLabel = nullptr;
    QPushButton *CloseButton = nullptr;

    // Fills the panel from the player's capture.
    void showCapture();
    // "1:05.2" for ms.
    static QString TimeText(qint64 ms);

signals:
    void closeClicked();

private:
    void showStatus();

    TCapturePlayer &m_player;
};
