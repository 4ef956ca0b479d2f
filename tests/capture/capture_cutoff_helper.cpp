// Writes a capture report by report and prints how many are committed, until it is killed.
// Usage: capture-cutoff-helper FILE

#include "CaptureWriter.h"

#include <QCoreApplication>
#include <QThread>

#include <cstdio>

// Feeds numbered reports to the writer without end and prints the committed count whenever it has
// changed, so that a parent process can kill it knowing how many reports must have survived.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2)
        return 2;
    TCaptureWriter writer(TCaptureWriter::DefaultCapacity, 10);
    TCaptureMetadata meta;
    meta.setText(CaptureFormat::Key::Note, QStringLiteral("cut off"));
    QString error;
    if (!writer.Open(QString::fromLocal8Bit(argv[1]), meta, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    quint8 report[CaptureFormat::ReportSize] = {};
    quint64 lastPrinted = 0;
    for (quint32 i = 0;; ++i) {
        report[0] = 0x0F;
        // The counter is split over bytes 1 and 4: i = 300 gives 44 and 1.
        report[1] = quint8(i);
        report[4] = quint8(i >> 8);
        writer.AddReport(report, sizeof report, qint64(i) * 1000);
        if (writer.ReportsCommitted() != lastPrinted) {
            lastPrinted = writer.ReportsCommitted();
            std::printf("committed %llu\n", static_cast<unsigned long long>(lastPrinted));
            // Output to a pipe is block buffered; unflushed, the count would reach the parent
            // late.
            std::fflush(stdout);
        }
        QThread::usleep(200);
    }
}
