#pragma once

// The fields that the sign-in code reads from token answers, id-token payloads, user information,
// device-login data and error answers, each with its name and the type it is read as.

#include "zel/json/FieldReaders.h"

#include <QtCore/QString>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zel::json {

// A field of an object, looked up in the context "Object".
template <typename T>
struct Field {
    std::string_view name;

    [[nodiscard]] T read(const Poco::JSON::Object& object) const
    {
        if constexpr (std::is_same_v<T, Poco::JSON::Object>) {
            requireField(object, name, objectContext);
            return getObject(object.get(std::string(name)), name, objectContext);
        } else {
            return getField<T>(object, name, objectContext);
        }
    }
};

namespace sign_in_fields {

// Token answers of both account services.
inline constexpr Field<std::string> accessToken{"access_token"};
inline constexpr Field<std::string> refreshToken{"refresh_token"};
inline constexpr Field<std::uint64_t> expiresIn{"expires_in"};
// Token answer of the legacy account service.
inline constexpr Field<std::uint64_t> userId{"user_id"};
inline constexpr Field<std::string> sessionId{"session_id"};
// Token answer of the maker's account service.
inline constexpr Field<std::string> idToken{"id_token"};
// Payload of the id token.
inline constexpr Field<std::string> email{"email"};
inline constexpr Field<std::string> preferredUsername{"preferred_username"};
inline constexpr Field<std::uint64_t> subject{"sub"};
// Legacy user information and its avatar.
inline constexpr Field<std::string> username{"username"};
inline constexpr Field<Poco::JSON::Object> avatar{"avatar"};
inline constexpr Field<std::string> avatarMedium{"medium"};
inline constexpr Field<std::string> avatarMedium2x{"medium_2x"};
// Device-login data.
inline constexpr Field<QString> deviceCode{"device_code"};
inline constexpr Field<QString> verificationUriComplete{"verification_uri_complete"};
inline constexpr Field<QString> userCode{"user_code"};
inline constexpr Field<QString> verificationUri{"verification_uri"};
inline constexpr Field<std::uint32_t> deviceCodeExpiresIn{"expires_in"};
// Signed, so that a negative interval reads as one (the device login replaces it).
inline constexpr Field<std::int32_t> pollInterval{"interval"};
// Error answers of the maker's account service.
inline constexpr Field<std::string> error{"error"};

// The "tags" of the legacy user information: none when the field is absent or null. Throws
// JsonError when it is no array or an element is no text.
[[nodiscard]] std::vector<std::string> readTags(const Poco::JSON::Object& userInformation);

} // namespace sign_in_fields
} // namespace zel::json
