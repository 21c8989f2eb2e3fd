/*
 * Looks up folder answers in two separate tables, one keyed by folder number and one by GUID, that
 * a test fills beforehand. There is no locking, so fill them before other threads ask.
 */
#pragma once

#include "platform/known_folders/KnownFolders.h"

#include <map>
#include <utility>
#include <vector>

namespace platform::known_folders {

// Answers what a test sets; everything else is an unknown folder.
class FakeKnownFolders : public KnownFolders {
public:
    void setLegacyFolder(int folder, FolderAnswer answer) { m_legacy[folder] = std::move(answer); }
    // Appends without replacing an earlier entry for the same id, which is why knownFolder
    // searches from the back. It needs only equality of Guid, not an order.
    void setKnownFolder(const Guid& id, FolderAnswer answer) { m_known.emplace_back(id, std::move(answer)); }

    [[nodiscard]] FolderAnswer legacyFolder(int folder) const override
    {
        const auto found = m_legacy.find(folder);
        return found == m_legacy.end() ? FolderAnswer{} : found->second;
    }

    [[nodiscard]] FolderAnswer knownFolder(const Guid& id) const override
    {
        // The latest setting wins.
        for (auto entry = m_known.rbegin(); entry != m_known.rend(); ++entry) {
            if (entry->first == id) {
                return entry->second;
            }
        }
        return {};
    }

private:
    std::map<int, FolderAnswer> m_legacy;
    std::vector<std::pair<Guid, FolderAnswer>> m_known;
};

} // namespace platform::known_folders
