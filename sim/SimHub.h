#pragma once
// The simulator's USB bus: a virtual HID socket server with any number of simulated
// configuration tools on it. Plugs and unplugs them, routes output reports to the right one,
// sends their input reports, and drives their controllers from one clock.
//
// Lives on one thread's event loop; create it there, or move it and call listen() there.

#include "SimCT.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <memory>

class QTimer;
class VhidServer;
class SimControl;

class SimHub : public QObject
{
    Q_OBJECT
public:
    explicit SimHub(const QString &memoryMapPath, QObject *parent = nullptr);
    ~SimHub() override;

    // Starts serving the socket and the clock. Run on the hub's thread.
    Q_INVOKABLE bool listen(const QString &socketPath, QString *error = nullptr);
    QString socketPath() const;
    VhidServer *server() const { return m_server; }
    QString memoryMapPath() const { return m_memoryMapPath; }

    // CTs are numbered from 1 in order of creation; numbers are never reused.
    int plug(const SimCTModel &model, const QString &serial = {}, const QString &product = {});
    bool unplug(int number);
    bool replug(int number);          // back on the bus under a new path
    bool remove(int number);          // unplug and forget
    SimCT *ct(int number) const;
    QList<int> numbers() const;
    bool isPlugged(int number) const;
    bool inFirmwareUpdate(int number) const;
    QString pathOf(int number) const; // empty while unplugged
    int numberOf(const QString &serialOrNumber) const; // 0 when none matches

    void setFast(bool fast);
    bool isFast() const { return m_fast; }
    // Demo motion for every controller, now and for CTs plugged later.
    void setDemo(bool on);
    bool isDemo() const { return m_demo; }

    // Answers one control command ("OK ..." / "ERR <reason>"), as the socket's control role.
    QString control(const QString &command);

    qint64 now() const { return m_clock.elapsed(); }

    // Reads a recording for the control command "replay FILE"; set by a program that reads
    // capture files (the simulator library reads none).
    using RecordingLoader = std::function<SimRecordingPtr(const QString &path, QString *error)>;
    void setRecordingLoader(RecordingLoader loader) { m_recordingLoader = std::move(loader); }
    const RecordingLoader &recordingLoader() const { return m_recordingLoader; }

signals:
    void plugged(int number);
    void unplugged(int number);

private:
    struct Entry
    {
        std::unique_ptr<SimCT> ct;
        QString path;
        bool inDfu = false;
    };

    void onOutputReport(const QString &path, const QByteArray &report);
    void tickAll();
    void attach(int number);
    void detach(int number);
    void onUnplugRequested(int number, bool comeBack);

    QString m_memoryMapPath;
    VhidServer *m_server = nullptr;
    QTimer *m_ticker = nullptr;
    QElapsedTimer m_clock;
    std::map<int, Entry> m_entries;
    int m_nextNumber = 1;
    bool m_fast = false;
    bool m_demo = false;
    std::unique_ptr<SimControl> m_control;
    RecordingLoader m_recordingLoader;
};
