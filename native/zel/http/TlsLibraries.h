#pragma once

// Qt loads its TLS libraries (OpenSSL) with the process's first secure connection. Where that is a
// crash report's post, the load comes while the crash is handled, and waits for the dynamic
// linker: a stack trace's first read of the debug information holds it for a good part of a second,
// far longer on a slow machine, while the handling runs against its deadline. The launcher loads
// them while it sets itself up instead; the updater's own TLS set-up loads them early.

namespace zel::http {

// Loads Qt's TLS libraries and sets them up. False where there are none; a secure request then
// fails at once. Main thread, before the crash handling's set-up ends; later calls cost nothing.
bool loadTlsLibraries();

} // namespace zel::http
