/*
 * Picks the HID backend for the process: the override when one is set, otherwise a default created
 * on first use. One mutex guards both pointers, so simultaneous first calls create a single
 * default.
 */
#include "HidLayer.h"
#include "UsbHidBackend.h"
#include "VirtualHidBackend.h"

#include <QtGlobal>

#include <unistd.h>

#include <mutex>

namespace {
std::mutex g_instanceMutex;
IHidBackend *g_override = nullptr;
IHidBackend *g_default = nullptr; // lives as long as the process
} // namespace

IHidBackend &IHidBackend::instance()
{
    std::lock_guard lock(g_instanceMutex);
    if (g_override)
        return *g_override;
    if (!g_default) {
        // Read only when the default is created; a later change of the variable has no effect.
        const QString socket = qEnvironmentVariable("TPX_CT_SIM");
        if (!socket.isEmpty())
            g_default = new VirtualHidBackend(socket);
        else
            g_default = new UsbHidBackend;
    }
    return *g_default;
}

// References handed out earlier still point to the previous backend. Clear the override before
// destroying its object.
void IHidBackend::setInstance(IHidBackend *backend)
{
    std::lock_guard lock(g_instanceMutex);
    g_override = backend;
}

QString IHidBackend::processTag() { return QString::number(getpid()); }
