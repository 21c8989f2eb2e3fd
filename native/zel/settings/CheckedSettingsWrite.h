#pragma once

// A settings object's write that counts only once its file is known to hold it. QSettings does not
// see every failed write: when a full disk refuses the last bytes of its new copy, Qt 5.15 still
// renames the short (often empty) copy over the file and its status stays NoError.

class QSettings;

namespace zel::settings {

// Writes the object's changes to its file and answers true only once the file, read back afresh,
// holds exactly the object's values and has been flushed to the disk. Otherwise the file is put
// back as it was before the write, byte for byte (removed where there was none), and the answer is
// false; the object then reads that file again at its next sync. Logs nothing; never throws. The
// object's groups may be open: the whole file is compared.
[[nodiscard]] bool writeSettingsFile(QSettings& settings) noexcept;

} // namespace zel::settings
