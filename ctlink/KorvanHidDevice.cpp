/*
 * Keeps one lazily opened handle per device: a failed open stores nothing, so the next call tries
 * again, and without a backend the call returns null and leaves *error untouched.
 */
#include "KorvanHidDevice.h"

TKorvanHidDevice::TKorvanHidDevice(const HidDeviceInfo &info, IHidBackend *backend, QObject *parent)
    : QObject(parent), m_info(info), m_backend(backend)
{
}

TKorvanHidDevice::~TKorvanHidDevice() = default;

IHidHandle *TKorvanHidDevice::commandHandle(QString *error)
{
    if (!m_commandHandle && m_backend) {
        QString message;
        m_commandHandle = m_backend->open(m_info.path, &message);
        if (!m_commandHandle && error)
            *error = message;
    }
    return m_commandHandle.get();
}

void TKorvanHidDevice::dropCommandHandle()
{
    m_commandHandle.reset();
}
