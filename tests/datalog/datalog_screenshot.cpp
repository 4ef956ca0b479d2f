// Takes the documentation's picture of the "Data Logging" window while it logs a stream from
// an in-process simulator, and prints the first lines of that log (run by hand under Xvfb).
//   datalog-screenshot OUT.png [LOG.txt]

#include "DataLogForm.h"
#include "Dialogs.h"
#include "MainUnit.h"
#include "SimFixture.h"
#include "TuningSession.h"
#include "VirtualHidBackend.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <cstdio>

// Sets up the simulator, the environment variables and the dialog answers first, and only then
// builds the main window. From there control runs straight down: wait for the start button, start
// the stream, send a finger, tick the options, start the log, grab the picture. The exit code is 2
// for a missing argument, 1 when a step or the saving fails, and 0 otherwise; a log that cannot be
// read back only leaves the printout empty.
int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUT.png [LOG.txt]\n", argv[0]);
        return 2;
    }
    // A directory given by the caller wins over the built-in default.
    if (qEnvironmentVariableIsEmpty("TPX_BIN_DIR"))
        qputenv("TPX_BIN_DIR", TPX_BIN_DIR_DEFAULT);
    SimFixture sim;
    if (!sim.ok() || !sim.reset(QStringLiteral("LK250"), QString(), QStringLiteral("CT0001"))
        || !sim.writeRegistryWithoutUplift())
        return 1;
    qputenv("TPX_REGISTRY", sim.registryPath().toLocal8Bit());
    qputenv("XDG_DATA_HOME", sim.tempPath(QStringLiteral("data")).toLocal8Bit());
    const QString logFile = argc > 2 ? QString::fromLocal8Bit(argv[2]) : sim.tempPath(QStringLiteral("TPX7XX.txt"));
    ScriptedDialogs dialogs;
    // Queued ahead, as nobody is there to answer: one Yes for a question and one name for the file
    // dialog.
    dialogs.answers << IDialogs::Yes;
    dialogs.fileAnswers << logFile;
    ScopedDialogs scoped(&dialogs);

    // Locals go in reverse order on return: the window first, then the backend it was given, and
    // the simulator last.
    VirtualHidBackend backend(sim.socketPath());
    TMainForm w(&backend, qEnvironmentVariable("TPX_BIN_DIR"));
    w.show();
    if (!QTest::qWaitFor([&] { return w.StartButton->isEnabled(); }, 10000)) {
        std::fprintf(stderr, "no CT\n");
        return 1;
    }
    w.StartButtonClick();
    if (!QTest::qWaitFor([&] { return w.session().Run.FIsStreaming && !w.session().Starting(); }, 15000)) {
        std::fprintf(stderr, "no stream\n");
        for (const auto &c : dialogs.calls)
            std::fprintf(stderr, "%s: %s\n", qPrintable(c.kind), qPrintable(c.text));
        return 1;
    }
    sim.control(QStringLiteral("finger 0 412 655 1180"));

    auto *form = w.findChild<TDataLogForm *>(QStringLiteral("DataLogForm"));
    form->move(40, 40);
    form->show();
    if (!QTest::qWaitForWindowExposed(form))
        return 1;
    // The Tx0 and Tx1 row checks tick 2 x 10 = 20 cells.
    for (int t = 0; t < 2; ++t)
        form->TxChecks[size_t(t)]->click();
    form->CountsCheck->click();
    form->StrengthCheck->click();
    form->GesturesCheck->click();
    form->StartLogButton->click();
    if (!QTest::qWaitFor([&] { return w.session().DataLog.LinesLogged() >= 6; }, 15000)) {
        std::fprintf(stderr, "no log: %s\n", qPrintable(dialogs.violations().join(QLatin1Char(' '))));
        return 1;
    }
    QTest::qWait(300);
    const bool saved = form->grab().save(QString::fromLocal8Bit(argv[1]));
    // Stopped after the grab, so the picture shows a running log, and before the file is read
    // back.
    form->StartLogButton->click();

    QFile f(logFile);
    if (f.open(QIODevice::ReadOnly)) {
        for (int i = 0; i < 5 && !f.atEnd(); ++i)
            std::fputs(f.readLine().replace("\r\n", "\n").constData(), stdout);
    }
    return saved ? 0 : 1;
}
