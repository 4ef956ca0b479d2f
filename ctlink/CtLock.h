#pragma once
// A per-CT advisory lock, so that a second program (another tpxctl, the debug tool, Imprinter)
// that wants the same CT is told it is in use instead of mixing its transactions with the
// first one's. flock() on a file named after the CT under $XDG_RUNTIME_DIR (else /tmp): the
// kernel drops the lock with the process, so a crashed holder never blocks anybody. Within
// one process the lock is shared (counted): the debug tool and its programming thread hold
// the same CT.

#include "HidLayer.h"

#include <QString>

class TCtLock
{
public:
    TCtLock() = default;
    ~TCtLock() { release(); }
    TCtLock(const TCtLock &) = delete;
    TCtLock &operator=(const TCtLock &) = delete;

    // The key of a CT: the backend's lock scope (IHidBackend::lockScope: USB, or which
    // simulator), vendor, product and serial (the path when it has none).
    static QString keyFor(const HidDeviceInfo &info, const QString &scope);
    // Where the lock files lie: $TPX_CT_LOCK_DIR, $XDG_RUNTIME_DIR/tpx7xx-ct-locks, or
    // /tmp/tpx7xx-ct-locks-<uid>.
    static QString lockFolder();
    static QString lockFile(const QString &key);

    // Takes the lock of the CT; false when another process holds it, with error naming the
    // holder (program and process ID) and what to do. Taking it again is a no-op.
    bool acquire(const QString &key, QString *error = nullptr);
    void release();
    bool held() const { return !m_key.isEmpty(); }
    QString key() const { return m_key; }

    // The holder's "program (pid N)" while another process holds the key; empty when free.
    static QString holder(const QString &key);

private:
    QString m_key;
};
