#pragma once

#include "zel/file_system/Path.h"

#include <QtCore/QString>

#include <map>

namespace zel::configuration {

// An edition of the game: a name and the DLCs that make it up, each by name with its folder
// relative to the game folder. The edition is installed when all its DLC folders exist.
class GameEdition {
public:
    using Dlcs = std::map<QString, file_system::Path>;

    // Throws ConfigurationParsingError when there are no DLCs, or for the first DLC (in map
    // order) whose name is blank or whose folder is empty.
    GameEdition(QString name, Dlcs dlcs);

    [[nodiscard]] const QString& name() const noexcept { return m_name; }
    [[nodiscard]] const Dlcs& dlcs() const noexcept { return m_dlcs; }

    // Fewer DLCs first, then by name. Editions with as many DLCs and the same name are
    // equivalent, whatever their DLCs: a set keeps the first of them.
    [[nodiscard]] friend bool operator<(const GameEdition& left, const GameEdition& right)
    {
        if (left.m_dlcs.size() != right.m_dlcs.size()) {
            return left.m_dlcs.size() < right.m_dlcs.size();
        }
        return QString::compare(left.m_name, right.m_name, Qt::CaseSensitive) < 0;
    }

private:
    QString m_name;
    Dlcs m_dlcs;
};

} // namespace zel::configuration
