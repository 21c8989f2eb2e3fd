#pragma once

#include "zel/authentication/RefreshToken.h"

#include <string>

namespace zel::authentication::internals {

// A refresh token in one value of a key under the current user's registry hive. The key is
// opened (made when missing) by every call and closed before it returns.
class WindowsRefreshToken : public RefreshToken {
public:
    // How the value holds the token.
    enum class ValueForm {
        // Sealed by the current user's data protection, as binary data. A text value of an
        // earlier version is still read, and sealed in its place at once.
        Protected,
        // Text, for a key that another program shares and reads as text.
        Text,
    };

    [[nodiscard]] bool hasValue() override;
    [[nodiscard]] fundamentals::Optional<std::string> load() override;
    bool save(const std::string& token) override;
    bool remove() override;

protected:
    // The key path is relative to the current user's hive; the display name only names the
    // token in log lines.
    WindowsRefreshToken(std::wstring keyPath, std::wstring valueName, std::string displayName, ValueForm form);

private:
    std::wstring m_keyPath;
    std::wstring m_valueName;
    std::string m_displayName;
    ValueForm m_form;
};

} // namespace zel::authentication::internals
