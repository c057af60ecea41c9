// ClientLibrary: the Firebird client library the Qt driver uses, loaded once per process.

#include "database/connection.h"

#include "database/errors.h"
#include "database/firebird_codes.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

namespace ctavrin {

namespace {

// The one client library handle of the process; never closed.
void* g_client = nullptr;

} // namespace

const char* const ClientLibrary::SystemLibrary = "libfbclient.so.2";

// Loads once per process: after one success, later calls return at once, even on an object with
// another vendor path. m_vendorLib is used only when it names an existing regular file; otherwise
// the dynamic loader searches for SystemLibrary. RTLD_GLOBAL exposes its symbols to code loaded
// later.
void ClientLibrary::Load() const {
    if (g_client)
        return;
    const bool own = !m_vendorLib.isEmpty() && QFileInfo(m_vendorLib).isFile();
    const QByteArray file = own ? QFile::encodeName(m_vendorLib) : QByteArray(SystemLibrary);
    void* handle = dlopen(file.constData(), RTLD_NOW | RTLD_GLOBAL);
    if (!handle) {
        const char* reason = dlerror();
        throw Error(
            QStringLiteral("Não foi possível carregar a biblioteca cliente do Firebird %1: %2")
                .arg(QFile::decodeName(file), QString::fromLocal8Bit(reason ? reason : ""))
                .toStdString());
    }
    // Any library can be opened, so the client's attach entry point is looked up to tell a
    // Firebird client apart from another file.
    if (!dlsym(handle, "isc_attach_database")) {
        dlclose(handle);
        throw Error(QStringLiteral("Não foi possível carregar a biblioteca cliente do Firebird %1: "
                                   "o arquivo não é um cliente do Firebird")
                        .arg(QFile::decodeName(file))
                        .toStdString());
    }
    // Set only after both checks pass, so a failed Load leaves g_client null and the next call
    // tries again.
    g_client = handle;
}

void ClientLibrary::Shutdown() {
    if (!g_client)
        return;
    // int fb_shutdown(unsigned int timeout, const int reason)
    using ShutdownFunction = int (*)(unsigned int, int);
    // A timeout of 0 is passed; a client without fb_shutdown is left as it is.
    if (auto shutdown = reinterpret_cast<ShutdownFunction>(dlsym(g_client, "fb_shutdown")))
        shutdown(0, firebird::kShutdownAppStopped);
}

namespace {

// False when no library is loaded, the attachment is 0, or the client lacks fb_cancel_operation;
// true only when the call returns 0.
bool cancelOperation(unsigned int attachment, unsigned short option) {
    if (!g_client || attachment == 0)
        return false;
    // ISC_STATUS fb_cancel_operation(ISC_STATUS* status, isc_db_handle* db, USHORT option)
    using CancelFunction = intptr_t (*)(intptr_t*, unsigned int*, unsigned short);
    auto cancel = reinterpret_cast<CancelFunction>(dlsym(g_client, "fb_cancel_operation"));
    if (!cancel)
        return false;
    intptr_t status[20] = {};
    // The call takes the handle by pointer, so a local copy is passed rather than the caller's
    // value.
    unsigned int handle = attachment;
    return cancel(status, &handle, option) == 0;
}

} // namespace

bool ClientLibrary::CancelOperation(unsigned int attachment) {
    return cancelOperation(attachment, firebird::kCancelRaise);
}

bool ClientLibrary::AbortAttachment(unsigned int attachment) {
    return cancelOperation(attachment, firebird::kCancelAbort);
}

QString ClientLibrary::LoadedPath() {
    if (!g_client)
        return {};
    Dl_info info{};
    // Asking where this symbol lives gives the file actually loaded, whichever of SystemLibrary or
    // m_vendorLib that was; the canonical path is empty if that file no longer exists.
    void* symbol = dlsym(g_client, "isc_attach_database");
    if (!symbol || !dladdr(symbol, &info) || !info.dli_fname)
        return {};
    return QFileInfo(QFile::decodeName(info.dli_fname)).canonicalFilePath();
}

} // namespace ctavrin
