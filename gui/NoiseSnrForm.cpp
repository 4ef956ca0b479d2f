/*
 * Builds the measurement window and ties its widgets to a TNoiseSnrRun that it owns. Clicks start
 * or stop a phase, and the run answers with signals: showState() then sets which buttons can be
 * used, while showProgress() rewrites the counts, the summary and the heat map from
 * m_run.Measurement. Progress signals just set m_dirty, and a timer turns a burst of them into one
 * redraw per interval. Both exports ask IDialogs for a file name, report success in the status
 * line and failure in a dialog.
 */
#include "NoiseSnrForm.h"

#include "Dialogs.h"
#include "TuningSession.h"

#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr int RefreshMs = 100; // the window follows the frames at most this often
}

// Qt::Window makes this a top-level window even when a parent is given. The run is built on the
// same session whose state decides whether a phase may start.
TNoiseSnrForm::TNoiseSnrForm(TTuningSession &session, QWidget *parent)
    : QWidget(parent, Qt::Window), m_session(session), m_run(session)
{
    setObjectName(QStringLiteral("NoiseSnrForm"));
    setWindowTitle(QStringLiteral("Noise and SNR"));

    auto *frameCaption = new QLabel(QStringLiteral("&Frames:"));
    FramesSpin = new QSpinBox;
    FramesSpin->setObjectName(QStringLiteral("FramesSpin"));
    FramesSpin->setRange(TNoiseSnr::MinNoiseFrames, 100000);
    FramesSpin->setValue(TNoiseSnr::DefaultNoiseFrames);
    // The mnemonic in a label works through its buddy: Alt+F moves the focus to FramesSpin, Alt+L
    // to LimitSpin below.
    frameCaption->setBuddy(FramesSpin);
    auto *limitCaption = new QLabel(QStringLiteral("&Limit (SNR):"));
    LimitSpin = new QDoubleSpinBox;
    LimitSpin->setObjectName(QStringLiteral("LimitSpin"));
    LimitSpin->setRange(0.5, 1000);
    LimitSpin->setDecimals(1);
    LimitSpin->setSingleStep(0.5);
    LimitSpin->setValue(TNoiseSnr::DefaultLimit);
    limitCaption->setBuddy(LimitSpin);

    auto button = [this](const char *name, const char *text) {
        auto *b = new QPushButton(QString::fromUtf8(text), this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    StartNoiseButton = button("StartNoiseButton", "Start &noise");
    StartSignalButton = button("StartSignalButton", "Start &signal");
    StopButton = button("StopButton", "S&top");
    ExportCsvButton = button("ExportCsvButton", "Export &CSV");
    ExportPngButton = button("ExportPngButton", "Export &PNG");

    Progress = new QProgressBar;
    Progress->setObjectName(QStringLiteral("Progress"));
    Progress->setAccessibleName(QStringLiteral("Noise frames"));
    FramesLabel = new QLabel;
    FramesLabel->setObjectName(QStringLiteral("FramesLabel"));
    StatusLabel = new QLabel;
    StatusLabel->setObjectName(QStringLiteral("StatusLabel"));
    StatusLabel->setWordWrap(true);
    SummaryLabel = new QLabel;
    SummaryLabel->setObjectName(QStringLiteral("SummaryLabel"));
    SummaryLabel->setWordWrap(true);
    SummaryLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);

    FigureTabs = new QTabBar;
    FigureTabs->setObjectName(QStringLiteral("FigureTabs"));
    FigureTabs->setAccessibleDescription(QStringLiteral("Figure shown in the heat map"));
    // The tabs go in by enum order, so a tab's index equals the figure's value: NoisePP 0, NoiseSd
    // 1, Signal 2, Snr 3. The casts in both directions below depend on that.
    for (auto f : {TNoiseHeatMap::TFigure::NoisePP, TNoiseHeatMap::TFigure::NoiseSd, TNoiseHeatMap::TFigure::Signal,
                   TNoiseHeatMap::TFigure::Snr})
        FigureTabs->addTab(TNoiseHeatMap::FigureName(f));
    // currentChanged is not connected yet, so the heat map does not hear of this choice and gets
    // the same figure by hand once it exists.
    FigureTabs->setCurrentIndex(int(TNoiseHeatMap::TFigure::Snr));
    HeatMap = new TNoiseHeatMap(session.ChannelMatrix, m_run.Measurement, this);
    HeatMap->SetFigure(TNoiseHeatMap::TFigure::Snr);

    auto *settings = new QHBoxLayout;
    settings->addWidget(frameCaption);
    settings->addWidget(FramesSpin);
    settings->addSpacing(12);
    settings->addWidget(limitCaption);
    settings->addWidget(LimitSpin);
    settings->addStretch();
    auto *buttons = new QHBoxLayout;
    for (QPushButton *b : {StartNoiseButton, StartSignalButton, StopButton})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(ExportCsvButton);
    buttons->addWidget(ExportPngButton);
    auto *progress = new QHBoxLayout;
    progress->addWidget(Progress, 1);
    progress->addWidget(FramesLabel, 2);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(settings);
    layout->addLayout(buttons);
    layout->addLayout(progress);
    layout->addWidget(StatusLabel);
    layout->addWidget(FigureTabs);
    // The stretch factor gives spare window height to the map instead of the rows of controls.
    layout->addWidget(HeatMap, 1);
    layout->addWidget(SummaryLabel);

    // The order follows the rows on screen. setTabOrder() needs both widgets in the same window,
    // and several were created without a parent, so this comes after the layout has adopted them.
    setTabOrder(FramesSpin, LimitSpin);
    setTabOrder(LimitSpin, StartNoiseButton);
    setTabOrder(StartNoiseButton, StartSignalButton);
    setTabOrder(StartSignalButton, StopButton);
    setTabOrder(StopButton, ExportCsvButton);
    setTabOrder(ExportCsvButton, ExportPngButton);
    setTabOrder(ExportPngButton, FigureTabs);
    setTabOrder(FigureTabs, HeatMap);

    connect(StartNoiseButton, &QPushButton::clicked, this, &TNoiseSnrForm::StartNoiseClick);
    connect(StartSignalButton, &QPushButton::clicked, this, &TNoiseSnrForm::StartSignalClick);
    connect(StopButton, &QPushButton::clicked, this, &TNoiseSnrForm::StopClick);
    connect(ExportCsvButton, &QPushButton::clicked, this, &TNoiseSnrForm::ExportCsvClick);
    connect(ExportPngButton, &QPushButton::clicked, this, &TNoiseSnrForm::ExportPngClick);
    connect(FigureTabs, &QTabBar::currentChanged, this,
            [this](int i) { HeatMap->SetFigure(TNoiseHeatMap::TFigure(i)); });
    // A new limit is applied to the results at hand, also in the middle of a phase, as LimitSpin
    // stays enabled. The redraw is immediate because the timer may be stopped.
    connect(LimitSpin, &QDoubleSpinBox::valueChanged, this, [this](double v) {
        m_run.Measurement.SetLimit(v);
        showProgress();
    });
    connect(&m_session, &TTuningSession::stateChanged, this, &TNoiseSnrForm::showState);
    // When the phase ends, showState() stops the timer, so a tick that was due is lost; the direct
    // showProgress() puts the last frames on screen.
    connect(&m_run, &TNoiseSnrRun::phaseChanged, this, [this] {
        showState();
        showProgress();
    });
    connect(&m_run, &TNoiseSnrRun::status, this, &TNoiseSnrForm::showStatus);
    m_refresh = new QTimer(this);
    m_refresh->setInterval(RefreshMs);
    connect(m_refresh, &QTimer::timeout, this, [this] {
        // The timer repeats while a phase runs; a tick without new frames since the last redraw
        // does nothing.
        if (m_dirty)
            showProgress();
    });
    connect(&m_run, &TNoiseSnrRun::progress, this, [this] {
        m_dirty = true;
        // A running timer is left alone. Restarting it on each signal would push the timeout back
        // again and again while frames arrive faster than the interval. With a frame every 10 ms,
        // about ten signals share one redraw.
        if (!m_refresh->isActive())
            m_refresh->start();
    });
    showState();
    showProgress();
    resize(720, 760);
}

void TNoiseSnrForm::showState()
{
    // A paused stream or a session that is still starting counts as not streaming, which keeps
    // both start buttons off.
    const bool streaming = m_session.Run.FIsStreaming && !m_session.Run.FIsPaused && !m_session.Starting();
    const bool running = m_run.Running();
    StartNoiseButton->setEnabled(streaming && !running);
    StartSignalButton->setEnabled(streaming && !running);
    StopButton->setEnabled(running);
    FramesSpin->setEnabled(!running);
    // Signal frames without any noise result are enough to export.
    const bool results = m_run.Measurement.HaveNoise() || m_run.Measurement.SignalFrames() > 0;
    ExportCsvButton->setEnabled(results && !running);
    ExportPngButton->setEnabled(results && !running);
    if (!running)
        m_refresh->stop();
}

void TNoiseSnrForm::showProgress()
{
    m_dirty = false;
    const TNoiseSnr &m = m_run.Measurement;
    // A progress bar with the range 0 to 0 shows a busy animation, so a target of 0 becomes 1 and
    // the bar stands empty.
    const int target = std::max(1, m.NoiseTarget());
    Progress->setRange(0, target);
    // QProgressBar ignores a value outside its range: without the cap, 205 frames for a target of
    // 200 would leave the bar where it was.
    Progress->setValue(std::min(m.NoiseFramesUsed(), target));
    QString frames;
    // The signal count is shown during the signal phase, or afterwards if there is no noise
    // result. With both results and no signal phase under way, the line goes back to the noise
    // counts.
    if (m.CurrentPhase() == TNoiseSnr::Phase::Signal || (!m.HaveNoise() && m.SignalFrames() > 0))
        frames = QStringLiteral("Signal: %1 frames").arg(m.SignalFrames());
    else if (m.NoiseTarget() > 0)
        frames = QStringLiteral("Noise: %1 of %2 frames, %3 left out")
                     .arg(m.NoiseFramesUsed())
                     .arg(m.NoiseTarget())
                     .arg(m.NoiseFramesExcluded());
    else
        frames = QStringLiteral("No measurement yet");
    if (m.FramesSkipped() > 0)
        frames += QStringLiteral(", %1 unreadable").arg(m.FramesSkipped());
    FramesLabel->setText(frames);

    const TNoiseSnrSummary s = m.Summary();
    QString summary;
    if (s.WithSnr > 0) {
        QStringList worst;
        // Negative entries in Worst stand for no channel and are left out of the list.
        for (int k : s.Worst)
            if (k >= 0)
                worst << QStringLiteral("%1 (%2)").arg(TNoiseSnr::ChannelName(k), TNoiseSnr::SnrText(m.Channel(k).SnrPP));
        summary = QStringLiteral("SNR min %1, median %2; below the limit: %3 of %4 channels; without touch: %5; worst: %6")
                      .arg(TNoiseSnr::SnrText(s.MinSnr), TNoiseSnr::SnrText(s.MedianSnr))
                      .arg(s.BelowLimit)
                      .arg(s.WithSnr)
                      .arg(s.WithoutTouch)
                      .arg(worst.join(QStringLiteral(", ")));
    } else if (m.HaveNoise()) {
        summary = QStringLiteral("No SNR yet: run the signal phase and touch every channel");
    } else {
        summary = QStringLiteral("No SNR yet: run the noise phase without touching the pad");
    }
    SummaryLabel->setText(summary);
    // The map is repainted from the same measurement as the text above, so both change together.
    HeatMap->Refresh();
}

void TNoiseSnrForm::showStatus(const QString &text, bool warning)
{
    // The warning is spelled out in words as well as colour. An empty style sheet takes the red of
    // an earlier warning away again.
    StatusLabel->setText(warning ? QStringLiteral("Warning: ") + text : text);
    StatusLabel->setStyleSheet(warning ? QStringLiteral("color: #b00000;") : QString());
}

void TNoiseSnrForm::StartNoiseClick()
{
    // FramesSpin has no change handler, so its value counts from the next start of the noise
    // phase.
    m_run.NoiseFrames = FramesSpin->value();
    // LimitSpin got its first value before its signal was connected; handing the limit over here
    // covers a limit the user has not touched.
    m_run.Measurement.SetLimit(LimitSpin->value());
    const auto r = m_run.StartNoise(this);
    if (r == TNoiseSnrRun::TStart::Started)
        showStatus(QStringLiteral("Noise: keep the pad untouched"), false);
    else
        showStatus(TNoiseSnrRun::StartText(r), true);
    showState();
}

void TNoiseSnrForm::StartSignalClick()
{
    m_run.Measurement.SetLimit(LimitSpin->value());
    const auto r = m_run.StartSignal(this);
    if (r == TNoiseSnrRun::TStart::Started)
        showStatus(QStringLiteral("Signal: touch every channel, then Stop"), false);
    else
        showStatus(TNoiseSnrRun::StartText(r), true);
    showState();
}

// No widget is updated here; they follow the run's phaseChanged signal.
void TNoiseSnrForm::StopClick() { m_run.Stop(); }

namespace {
// Adds the suffix if the name has none: "result" becomes "result.csv", while "result.txt" and
// "run.1" stay as they are, since any text after the last dot counts as a suffix.
QString withSuffix(QString file, const QString &suffix)
{
    if (QFileInfo(file).suffix().isEmpty())
        file += QLatin1Char('.') + suffix;
    return file;
}
} // namespace

void TNoiseSnrForm::ExportCsvClick()
{
    const QString title = QStringLiteral("Export CSV");
    QString file = IDialogs::current().saveFile(this, title, QStringLiteral("noise-snr.csv"),
                                                QStringLiteral("CSV Files (*.csv)"));
    // An empty name ends the export without a message.
    if (file.isEmpty())
        return;
    file = withSuffix(file, QStringLiteral("csv"));
    QString error;
    if (m_run.ExportCsv(file, &error))
        showStatus(QStringLiteral("Saved ") + QFileInfo(file).fileName(), false);
    else
        IDialogs::current().error(this, title, QStringLiteral("Cannot write %1: %2").arg(file, error));
}

void TNoiseSnrForm::ExportPngClick()
{
    const QString title = QStringLiteral("Export PNG");
    QString file = IDialogs::current().saveFile(this, title, QStringLiteral("noise-snr.png"),
                                                QStringLiteral("PNG Images (*.png)"));
    if (file.isEmpty())
        return;
    file = withSuffix(file, QStringLiteral("png"));
    // grab() renders the map as it stands, so the picture has its present size and the figure of
    // the selected tab. The format is named, so the data is PNG whatever suffix the user typed.
    // save() returns just a bool, hence no reason in the error text.
    if (HeatMap->grab().save(file, "PNG"))
        showStatus(QStringLiteral("Saved ") + QFileInfo(file).fileName(), false);
    else
        IDialogs::current().error(this, title, QStringLiteral("Cannot write %1").arg(file));
}

void TNoiseSnrForm::keyPressEvent(QKeyEvent *e)
{
    // A plain QWidget, unlike QDialog, does not close on Escape by itself. Other keys go on to the
    // base class.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}
