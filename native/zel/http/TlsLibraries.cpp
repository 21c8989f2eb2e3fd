/*
 * Asking Qt whether it supports TLS makes it load the libraries.
 */
#include "zel/http/TlsLibraries.h"

#include <QtNetwork/QSslSocket>

namespace zel::http {

bool loadTlsLibraries()
{
    return QSslSocket::supportsSsl();
}

} // namespace zel::http
