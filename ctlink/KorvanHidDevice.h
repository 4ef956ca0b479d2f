#pragma once
// One HID device as the device list knows it: its identifiers and the handle that command
// transactions use (opened on first use, kept until the device goes). Stream reception
// reads through a handle of its own.

#include <QObject>

#include <memory>

#include "HidLayer.h"

class TKorvanHidDevice : public QObject
{
    Q_OBJECT
public:
    TKorvanHidDevice(const HidDeviceInfo &info, IHidBackend *backend, QObject *parent = nullptr);
    ~TKorvanHidDevice() override;

    const HidDeviceInfo &info() const { return m_info; }
    quint16 vendorId() const { return m_info.vendorId; }
    quint16 productId() const { return m_info.productId; }
    QString serialNumber() const { return m_info.serialNumber; }
    IHidBackend *backend() const { return m_backend; }

    // The command handle, opened on demand; nullptr (and *error) when it cannot be opened.
    IHidHandle *commandHandle(QString *error = nullptr);
    // Forgets the command handle (after the device failed); the next use reopens it.
    void dropCommandHandle();

    // 255 marks a device that was removed while streaming.
    int Tag = 0;

private:
    HidDeviceInfo m_info;
    IHidBackend *m_backend;
    std::unique_ptr<IHidHandle> m_commandHandle;
};
