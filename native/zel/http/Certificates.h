#pragma once

// The CA bundle: the programs trust exactly the certificates of their own PEM file
// ("resources/certificates.pem" beside the executable), installed into Qt's default TLS
// configuration before any HTTPS request.

#include <string>

namespace zel::http {

// Replaces the CA list of the default TLS configuration with the bundle's certificates and
// clears its local certificate chain. Throws NonRecoverableErrorNotification when the file
// cannot be opened and TracedError when it holds a certificate that cannot be read; nothing is
// installed then. A file without any certificate installs an empty list.
void loadCertificates(const std::string& path);

// loadCertificates the first time it succeeds in the process: a failed call throws and lets a
// later call try again; after a success later calls do nothing, whatever path they give. Any
// thread; concurrent callers wait for the one that loads.
void loadCertificatesOnce(const std::string& path);

} // namespace zel::http
