#pragma once

namespace zel::updater_components {

// What a component updater's download, prefetch or trampoline ended with.
enum class [[nodiscard]] ComponentUpdateResult : int{
    Succeeded = 0,
    // Prefetch: every file came from the installed copy.
    NothingUpdated = 1,
    PreparationFailed = 3,
    DownloadFailed = 4,
    VerificationFailed = 5,
    CopyFailed = 6,
    PrefetchFolderFailed = 8,
};

} // namespace zel::updater_components
