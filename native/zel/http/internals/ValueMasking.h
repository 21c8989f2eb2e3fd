#pragma once

// Which keys carry secrets, and the log forms of values, form bodies and JSON bodies with those
// secrets shortened (fundamentals::abbreviateMiddle), so that tokens, passwords, client
// credentials, e-mail addresses, codes and cookies never reach the logs whole. Any thread.

#include <string>
#include <string_view>

namespace zel::http::internals {

// True for a header name, query key, form field or JSON member name that is one of the
// sensitive keys, compared whole and ignoring case ("Authorization", "TOKEN"; not "x-token"
// nor "tokens").
[[nodiscard]] bool isSensitiveKey(const std::string& key);

// The value shortened when the key is sensitive, else unchanged.
[[nodiscard]] std::string maskedValue(const std::string& key, const std::string& value);

// A body of "name=value" fields separated by "&" with the value of every sensitive field
// shortened; the rest is unchanged. Field names are matched after percent-decoding.
[[nodiscard]] std::string maskedFormFields(std::string_view body);

// A free text, such as a network error message, with the sensitive values shortened in every URL
// query it quotes (from a "?" to the next white space or quote); the rest is unchanged.
[[nodiscard]] std::string maskedQueriesInText(std::string_view text);

// A JSON text, compact, with the value of every member whose name is sensitive shortened, at
// any depth (a value that is not a string is shortened as its JSON text). A text that is not
// JSON is shortened whole, since where its secrets are cannot be told.
[[nodiscard]] std::string maskedJsonText(std::string_view body);

// Whether a "Content-Type" value names JSON ("application/json", any parameters after it).
[[nodiscard]] bool isJsonContentType(std::string_view contentType);

} // namespace zel::http::internals
