// Loading a full flash image from Intel HEX text, and the two checksums over it.

#include "Checksums.h"
#include "FirmwareImage.h"
#include "HexLoader.h"
#include "IntelHexWriter.h"

#include <QBuffer>
#include <QByteArray>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// Measures three costs over one synthetic flash image: parsing its Intel HEX text, from a file or
// from memory, and computing each of two checksums. A linear congruential generator with a fixed
// seed supplies the bytes, so every benchmark and every run sees the same content. The file case
// goes through FlashFile and LoadForRun and checksums what the loader left in the image, while the
// in-memory case leaves out the disk and calls ParseDevice directly.
QByteArray flashContent()
{
    QByteArray bytes(ProgramLengthTPX, Qt::Uninitialized);
    quint32 x = 12345;
    for (auto &b : bytes) {
        x = x * 1103515245u + 12345u;
        b = char(x >> 16);
    }
    return bytes;
}

// A SWIM image of 0x8000..0xBFFF as a file.
struct FlashFile
{
    // Removes the directory and the file when destroyed, so the FlashFile has to live as long as
    // anything loads from path.
    QTemporaryDir dir;
    QString path;
    FlashFile()
    {
        path = dir.filePath(QStringLiteral("flash.hex"));
        writeIntelHexFile(path, {THexRange{quint16(SwimProgramBase), flashContent()}});
    }
};

void BM_LoadFullImageFromFile(benchmark::State &state)
{
    FlashFile file;
    // The loader fills this object through a reference, so it is declared first and outlives the
    // loader.
    auto image = std::make_unique<TFirmwareImage>();
    THexLoader loader(*image);
    loader.FFileName = file.path;
    for (auto _ : state) {
        if (!loader.LoadForRun(hmSwim, true))
            state.SkipWithError("load failed");
        // Both checksums over the loaded flash, as a run and a file check compute them.
        quint16 crc = 0;
        WordCRC16(image->ProgramImage.data(), qsizetype(image->ProgramImage.size()), image->ProgramLength, crc);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(RotateXorChecksum(image->ProgramImage.data(), image->ProgramLength));
    }
}
BENCHMARK(BM_LoadFullImageFromFile)->Unit(benchmark::kMillisecond);

void BM_ParseFullImageInMemory(benchmark::State &state)
{
    QByteArray text;
    {
        QBuffer out(&text);
        out.open(QIODevice::WriteOnly);
        const QByteArray content = flashContent();
        writeIntelHex(out, quint16(SwimProgramBase), reinterpret_cast<const quint8 *>(content.constData()),
                      int(content.size()));
        // The end record is written separately, after the data records.
        out.write(IntelHexEndRecord() + "\r\n");
    }
    auto image = std::make_unique<TFirmwareImage>();
    THexLoader loader(*image);
    for (auto _ : state) {
        // A fresh buffer per pass starts reading at position 0 again.
        QBuffer in(&text);
        in.open(QIODevice::ReadOnly);
        if (!loader.ParseDevice(in, hmSwim))
            state.SkipWithError("parse failed");
    }
    // Counts characters of HEX text, not the flash bytes they encode.
    state.SetBytesProcessed(state.iterations() * text.size());
}
BENCHMARK(BM_ParseFullImageInMemory)->Unit(benchmark::kMillisecond);

void BM_WordCRC16Flash(benchmark::State &state)
{
    const QByteArray content = flashContent();
    for (auto _ : state) {
        quint16 crc = 0;
        WordCRC16(reinterpret_cast<const quint8 *>(content.constData()), content.size(), ProgramLengthTPX, crc);
        benchmark::DoNotOptimize(crc);
    }
}
BENCHMARK(BM_WordCRC16Flash)->Unit(benchmark::kMicrosecond);

void BM_RotateXorFlash(benchmark::State &state)
{
    const QByteArray content = flashContent();
    for (auto _ : state)
        benchmark::DoNotOptimize(
            RotateXorChecksum(reinterpret_cast<const quint8 *>(content.constData()), ProgramLengthBootloader));
}
BENCHMARK(BM_RotateXorFlash)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
