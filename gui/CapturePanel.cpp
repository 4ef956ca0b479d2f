/*
 * Shows the player's capture and turns clicks into player calls, keeping no replay state of its
 * own. Commands go from a widget to the player, whose statusChanged signal brings showStatus to
 * redraw the controls from Status(). showCapture fills in the parts that belong to the file and is
 * meant to run once a new capture is loaded. The connections are chosen so that a redraw does not
 * come back to the player as a new command.
 */
#include "CapturePanel.h"

#include "CaptureFormat.h"
#include "CapturePlayer.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

#include <climits>

namespace {
const double Speeds[] = {0.25, 0.5, 1, 2, 4, 8};
// Both texts put the mnemonic on the same letter, so one Alt key toggles between play and pause
// whichever is shown.
const QString PlayText = QStringLiteral("Pla&y");
const QString PauseText = QStringLiteral("Pause Repla&y");
} // namespace

TCapturePanel::TCapturePanel(TCapturePlayer &player, QWidget *parent)
    : QDockWidget(QStringLiteral("Capture"), parent), m_player(player)
{
    setObjectName(QStringLiteral("CapturePanel"));
    // Closed through "Close Capture", which also ends the replay.
    setFeatures(QDockWidget::DockWidgetMovable);
    auto *body = new QWidget(this);
    body->setObjectName(QStringLiteral("CapturePanelBody"));

    FileLabel = new QLabel(body);
    FileLabel->setObjectName(QStringLiteral("CaptureFileLabel"));
    QFont bold = FileLabel->font();
    bold.setBold(true);
    FileLabel->setFont(bold);
    FileLabel->setWordWrap(true);
    auto *noteCaption = new QLabel(QStringLiteral("Note:"), body);
    NoteView = new QPlainTextEdit(body);
    NoteView->setObjectName(QStringLiteral("CaptureNoteView"));
    NoteView->setReadOnly(true);
    NoteView->setTabChangesFocus(true);
    NoteView->setAccessibleName(QStringLiteral("Capture note"));
    NoteView->setMaximumHeight(NoteView->fontMetrics().lineSpacing() * 5 + 12);
    DetailsLabel = new QLabel(body);
    DetailsLabel->setObjectName(QStringLiteral("CaptureDetailsLabel"));
    DetailsLabel->setWordWrap(true);
    DetailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    DetailsLabel->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    PlayButton = new QPushButton(PauseText, body);
    PlayButton->setObjectName(QStringLiteral("CapturePlayButton"));
    PlayButton->setAutoDefault(true);
    LoopCheck = new QCheckBox(QStringLiteral("Loop"), body);
    LoopCheck->setObjectName(QStringLiteral("CaptureLoopCheck"));
    auto *speedCaption = new QLabel(QStringLiteral("Speed:"), body);
    SpeedCombo = new QComboBox(body);
    SpeedCombo->setObjectName(QStringLiteral("CaptureSpeedCombo"));
    for (double s : Speeds)
        SpeedCombo->addItem(QStringLiteral("%1x").arg(s), s);
    // Entry 2 of Speeds is 1, the normal speed; the index here and in showCapture has to follow
    // any change to that array.
    SpeedCombo->setCurrentIndex(2);
    speedCaption->setBuddy(SpeedCombo);
    SpeedCombo->setAccessibleDescription(QStringLiteral("Speed"));
    PositionSlider = new QSlider(Qt::Horizontal, body);
    PositionSlider->setObjectName(QStringLiteral("CapturePositionSlider"));
    PositionSlider->setAccessibleName(QStringLiteral("Replay position"));
    PositionSlider->setSingleStep(1000);
    PositionSlider->setPageStep(10000);
    TimeLabel = new QLabel(TimeText(0) + QStringLiteral(" / ") + TimeText(0), body);
    TimeLabel->setObjectName(QStringLiteral("CaptureTimeLabel"));
    TimeLabel->setAccessibleDescription(QStringLiteral("Replay position and length"));
    CloseButton = new QPushButton(QStringLiteral("Close Capture"), body);
    CloseButton->setObjectName(QStringLiteral("CaptureCloseButton"));
    CloseButton->setAutoDefault(true);

    auto *transport = new QHBoxLayout;
    transport->addWidget(PlayButton);
    transport->addWidget(LoopCheck);
    transport->addStretch();
    transport->addWidget(speedCaption);
    transport->addWidget(SpeedCombo);
    auto *layout = new QVBoxLayout(body);
    layout->addWidget(FileLabel);
    layout->addWidget(noteCaption);
    layout->addWidget(NoteView);
    layout->addWidget(DetailsLabel, 1);
    layout->addLayout(transport);
    layout->addWidget(PositionSlider);
    layout->addWidget(TimeLabel);
    layout->addWidget(CloseButton, 0, Qt::AlignRight);
    setWidget(body);
    setMinimumWidth(280);

    connect(PlayButton, &QPushButton::clicked, this, [this] {
        if (m_player.Status().Paused)
            m_player.Play();
        else
            m_player.Pause();
    });
    // toggled also fires when showCapture unticks the box in code, so only a state that differs
    // from the player's is passed on.
    connect(LoopCheck, &QCheckBox::toggled, this, [this](bool on) {
        if (on != m_player.Status().Loop)
            m_player.SetLoop(on);
    });
    // activated comes only from a choice by the user, so setCurrentIndex in showStatus does not
    // send the speed back.
    connect(SpeedCombo, &QComboBox::activated, this, [this](int i) { m_player.SetSpeed(SpeedCombo->itemData(i).toDouble()); });
    // A drag seeks once, where it is let go; keys and clicks on the groove seek at once.
    connect(PositionSlider, &QSlider::sliderReleased, this, [this] { m_player.Seek(PositionSlider->value()); });
    // actionTriggered is emitted before the slider takes over its new value, hence
    // sliderPosition() and not value(). A drag arrives as SliderMove and is left to
    // sliderReleased.
    connect(PositionSlider, &QSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderMove)
            m_player.Seek(PositionSlider->sliderPosition());
    });
    connect(CloseButton, &QPushButton::clicked, this, &TCapturePanel::closeClicked);
    connect(&player, &TCapturePlayer::statusChanged, this, &TCapturePanel::showStatus);
}

// Cuts to whole tenths instead of rounding: 65290 ms gives s = 65, thus 1 and 05, and 290 / 100 =
// 2, so 1:05.2. Negative times count as 0, and minutes run past 59, an hour being 60:00.0.
QString TCapturePanel::TimeText(qint64 ms)
{
    ms = std::max<qint64>(0, ms);
    const qint64 s = ms / 1000;
    return QStringLiteral("%1:%2.%3").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0')).arg(ms % 1000 / 100);
}

void TCapturePanel::showCapture()
{
    namespace K = CaptureFormat::Key;
    const TCaptureMetadata &m = m_player.Metadata();
    FileLabel->setText(QFileInfo(m_player.FileName()).fileName());
    FileLabel->setToolTip(m_player.FileName());
    NoteView->setPlainText(m.text(K::Note));
    QStringList lines;
    // Keys that are absent or empty get no line, and a long text is cut to 200 characters so that
    // one value cannot fill the panel.
    auto add = [&lines, &m](const char *caption, const char *key) {
        if (m.has(key) && !m.text(key).isEmpty())
            lines << QStringLiteral("%1: %2").arg(QString::fromLatin1(caption), m.text(key).left(200));
    };
    add("Recorded (UTC)", K::Created);
    add("CT", K::CtModel);
    add("CT serial", K::CtSerial);
    add("CT firmware", K::CtFirmware);
    add("Controller", K::Controller);
    add("I2C address", K::I2cAddress);
    add("Stream selection", K::StreamSelection);
    lines << QStringLiteral("Reports: %1").arg(m_player.ReportCount());
    if (m.has(K::Program))
        lines << QStringLiteral("Recorded with: %1 %2").arg(m.text(K::Program).left(100), m.text(K::ProgramVersion).left(40));
    DetailsLabel->setText(lines.join(QLatin1Char('\n')));
    // Resets what the previous capture left, because showStatus returns early while the status is
    // not valid and would keep the old settings on screen.
    PositionSlider->setRange(0, 0);
    LoopCheck->setChecked(false);
    SpeedCombo->setCurrentIndex(2);
    showStatus();
}

void TCapturePanel::showStatus()
{
    const TReplayStatus &s = m_player.Status();
    PlayButton->setText(s.Paused ? PlayText : PauseText);
    PlayButton->setEnabled(s.Valid);
    LoopCheck->setEnabled(s.Valid);
    SpeedCombo->setEnabled(s.Valid);
    PositionSlider->setEnabled(s.Valid && s.DurationMs > 0);
    if (!s.Valid)
        return;
    {
        const QSignalBlocker block(LoopCheck);
        LoopCheck->setChecked(s.Loop);
    }
    // An open drop-down list is left alone so that a status update does not move the selection
    // while the user is choosing. A speed that matches no entry leaves the current one.
    for (int i = 0; i < SpeedCombo->count(); ++i)
        if (qFuzzyCompare(SpeedCombo->itemData(i).toDouble(), s.Speed) && !SpeedCombo->view()->isVisible())
            SpeedCombo->setCurrentIndex(i);
    // The maximum goes first because setValue clamps to the range. The slider counts milliseconds
    // in an int, so times beyond INT_MAX, almost 25 days, stay at the end.
    PositionSlider->setMaximum(int(std::min<qint64>(s.DurationMs, INT_MAX)));
    // While the handle is held, replay progress must not pull it away; the time label below still
    // follows the player.
    if (!PositionSlider->isSliderDown())
        PositionSlider->setValue(int(std::min<qint64>(s.PositionMs, INT_MAX)));
    TimeLabel->setText(TimeText(s.PositionMs) + QStringLiteral(" / ") + TimeText(s.DurationMs));
}
