// Reading and checking a settings file of about 1 MB: a complete file padded with comments and
// with unknown keys inside its memory map, as files grow when they are edited by hand or by
// other tools. The load does this on the GUI thread before anything else.

#include "IniFile.h"
#include "SettingsFile.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr qsizetype TargetBytes = 1024 * 1024;

QString paddedText()
{
    TSettingsFile::TContents c;
    c.StreamSetup = 31;
    c.Gui = {0, 0, 0, 1300, 10, 1};
    c.MemoryMap = QByteArray(TSettingsFile::MemoryMapBytes, '\0');
    for (int i = 0; i < c.MemoryMap.size(); ++i)
        c.MemoryMap[i] = char((i * 13) & 0xFF);
    const QString text = TSettingsFile::Text(c);

    // A little before the memory map, the rest inside it ahead of its keys: short unknown
    // keys with a comment now and then, which every lookup of a key in the section passes.
    const qsizetype padBytes = TargetBytes - text.size();
    QString before = QStringLiteral("[Notes]\r\n");
    for (int i = 0; before.size() < padBytes / 20; ++i)
        before += QStringLiteral("; note %1: tuned on the bench, second prototype, rev B\r\n").arg(i);
    before += QStringLiteral("\r\n");
    QString inside;
    for (int i = 0; before.size() + inside.size() < padBytes; ++i) {
        if (i % 16 == 0)
            inside += QStringLiteral("; block %1\r\n").arg(i / 16);
        inside += QStringLiteral("Old%1=%2\r\n").arg(i).arg(i & 0xFF);
    }

    const QString section = QStringLiteral("[Memory Map]\r\n");
    QString out = text;
    const qsizetype mm = out.indexOf(section);
    out.insert(mm + section.size(), inside);
    out.insert(mm, before);
    return out;
}

struct PaddedFile
{
    QTemporaryDir dir;
    QString path;
    qsizetype bytes = 0;
    PaddedFile()
    {
        path = dir.filePath(QStringLiteral("padded.ini"));
        const QByteArray data = paddedText().toUtf8();
        bytes = data.size();
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(data);
    }
};

// What a load does with the file before it touches anything: read, parse, look up every key
// and check every value.
void BM_ReadPaddedSettingsFile(benchmark::State &state)
{
    PaddedFile file;
    for (auto _ : state) {
        TSettingsFile::TContents c;
        if (TSettingsFile::Read(file.path, &c) != TSettingsFile::fcOk)
            state.SkipWithError("file refused");
        benchmark::DoNotOptimize(c.MemoryMap.data());
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
    state.counters["file_bytes"] = double(file.bytes);
}
BENCHMARK(BM_ReadPaddedSettingsFile)->Unit(benchmark::kMillisecond);

// The same file through the INI reader alone: parse, then the 671 memory-map values.
void BM_IniLookupsPaddedFile(benchmark::State &state)
{
    PaddedFile file;
    const QString section = QStringLiteral("Memory Map");
    QStringList keys;
    for (int i = 0; i < TSettingsFile::MemoryMapBytes; ++i)
        keys << IniFile::numberedKey(QStringLiteral("MM"), i);
    for (auto _ : state) {
        IniFile ini(file.path);
        int sum = 0;
        for (const QString &k : keys)
            sum += ini.readInteger(section, k, 0);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_IniLookupsPaddedFile)->Unit(benchmark::kMillisecond);

// The INI reader's part alone: reading and parsing the file, without a lookup.
void BM_IniParsePaddedFile(benchmark::State &state)
{
    PaddedFile file;
    for (auto _ : state) {
        IniFile ini(file.path);
        benchmark::DoNotOptimize(ini.hasReadError());
    }
    state.SetBytesProcessed(state.iterations() * file.bytes);
}
BENCHMARK(BM_IniParsePaddedFile)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
