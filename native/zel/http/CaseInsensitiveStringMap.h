#pragma once

#include "zel/fundamentals/optional/Optional.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace zel::http {

namespace internals {

// Keys lower-cased with the default locale, then compared as UTF-8 bytes.
struct LessIgnoreCase {
    [[nodiscard]] bool operator()(const std::string& left, const std::string& right) const;
};

} // namespace internals

// Header names and values, or query keys and values: a multimap ordered by keys compared
// ignoring case. Items whose keys are equal ignoring case keep the order they were added in.
// Query values are held as plain (decoded) text; they are percent-encoded once, when the
// query text is written.
class CaseInsensitiveStringMap {
public:
    using Items = std::multimap<std::string, std::string, internals::LessIgnoreCase>;
    using const_iterator = Items::const_iterator;

    CaseInsensitiveStringMap() = default;
    // Added one by one, in the order given.
    CaseInsensitiveStringMap(std::initializer_list<std::pair<std::string, std::string>> items);

    // Adds an item after any items of an equal key; removes nothing.
    void add(std::string key, std::string value);
    // Removes every item of the key, in any letter case, then adds this one.
    void replace(const std::string& key, std::string value);
    // Removes every item of the key, in any letter case; returns how many went.
    std::size_t remove(const std::string& key);
    void clear() noexcept { m_items.clear(); }

    [[nodiscard]] bool contains(const std::string& key) const;
    // The value of the first item of the key, or nothing.
    [[nodiscard]] fundamentals::Optional<std::string> value(const std::string& key) const;
    // The values of every item of the key, in the order they were added.
    [[nodiscard]] std::vector<std::string> values(const std::string& key) const;

    [[nodiscard]] const_iterator begin() const noexcept { return m_items.begin(); }
    [[nodiscard]] const_iterator end() const noexcept { return m_items.end(); }
    [[nodiscard]] std::size_t size() const noexcept { return m_items.size(); }
    [[nodiscard]] bool empty() const noexcept { return m_items.empty(); }

    // Same items in the same order; keys compared exactly.
    friend bool operator==(const CaseInsensitiveStringMap& left, const CaseInsensitiveStringMap& right)
    {
        return left.m_items.size() == right.m_items.size()
            && std::equal(left.m_items.begin(), left.m_items.end(), right.m_items.begin());
    }

private:
    Items m_items;
};

// The map as a URL query: empty for an empty map, else "?" and the items in map order joined
// by "&", each "key=value", or the key alone for an empty value. Keys and values are
// percent-encoded (everything but letters, digits and "-._~"), so no value can add, cut or end
// parameters.
[[nodiscard]] std::string queryText(const CaseInsensitiveStringMap& query);
// The same with the values of sensitive keys shortened, for logs.
[[nodiscard]] std::string maskedQueryText(const CaseInsensitiveStringMap& query);

} // namespace zel::http

// "{}" the query text, "{:o}" the masked query text.
template <>
struct fmt::formatter<zel::http::CaseInsensitiveStringMap> {
    bool masked = false;

    constexpr auto parse(fmt::format_parse_context& context) -> decltype(context.begin())
    {
        auto position = context.begin();
        if (position != context.end() && *position == 'o') {
            masked = true;
            ++position;
        }
        if (position != context.end() && *position != '}') {
            throw fmt::format_error("invalid format specifier");
        }
        return position;
    }

    template <typename FormatContext>
    auto format(const zel::http::CaseInsensitiveStringMap& query, FormatContext& context) const
        -> decltype(context.out())
    {
        const std::string text = masked ? zel::http::maskedQueryText(query) : zel::http::queryText(query);
        return std::copy(text.begin(), text.end(), context.out());
    }
};
