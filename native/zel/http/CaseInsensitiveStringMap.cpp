/*
 * Stores header or query items in a multimap whose comparison ignores letter case, and writes them
 * out as URL query text. Lookups, removals and replacements all go through that one comparison, so
 * "Accept" and "accept" are the same key everywhere here. The plain and the masked query text
 * share one writer and differ only in how it treats values.
 */
#include "zel/http/CaseInsensitiveStringMap.h"

#include "zel/fundamentals/text/StringUtilities.h"
#include "zel/http/internals/ValueMasking.h"

#include <QtCore/QByteArray>

namespace zel::http {
namespace internals {

bool LessIgnoreCase::operator()(const std::string& left, const std::string& right) const
{
    return fundamentals::lessIgnoreCase(left, right);
}

} // namespace internals

namespace {

void appendPercentEncoded(std::string& text, const std::string& plain)
{
    // fromRawData wraps the bytes of the string without copying them, so the string has to stay
    // alive and unchanged until the append below is done.
    const QByteArray encoded
        = QByteArray::fromRawData(plain.data(), static_cast<int>(plain.size())).toPercentEncoding();
    text.append(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

std::string writeQuery(const CaseInsensitiveStringMap& query, bool masked)
{
    std::string text;
    for (const auto& [key, value] : query) {
        // The text is empty only before the first item, which therefore gets the "?". The items
        // b=2 and a with an empty value come out as "?a&b=2".
        text += text.empty() ? '?' : '&';
        appendPercentEncoded(text, key);
        if (!value.empty()) {
            text += '=';
            // Masking works on the plain value and comes before the encoding, so a shortened value
            // is still valid query text.
            appendPercentEncoded(text, masked ? internals::maskedValue(key, value) : value);
        }
    }
    return text;
}

} // namespace

CaseInsensitiveStringMap::CaseInsensitiveStringMap(std::initializer_list<std::pair<std::string, std::string>> items)
{
    for (const auto& [key, value] : items) {
        add(key, value);
    }
}

void CaseInsensitiveStringMap::add(std::string key, std::string value)
{
    // A multimap inserts after the items of an equal key.
    m_items.emplace(std::move(key), std::move(value));
}

void CaseInsensitiveStringMap::replace(const std::string& key, std::string value)
{
    m_items.erase(key);
    m_items.emplace(key, std::move(value));
}

std::size_t CaseInsensitiveStringMap::remove(const std::string& key)
{
    return m_items.erase(key);
}

bool CaseInsensitiveStringMap::contains(const std::string& key) const
{
    return m_items.find(key) != m_items.end();
}

fundamentals::Optional<std::string> CaseInsensitiveStringMap::value(const std::string& key) const
{
    // lower_bound, not find: find may answer any item of an equal key.
    const auto found = m_items.lower_bound(key);
    // lower_bound gives the first key that is not less than the one asked for, which may be a
    // greater one: with "Accept" and "Host" stored, "cookie" lands on "Host", and the comparison
    // turns that into no value.
    if (found == m_items.end() || m_items.key_comp()(key, found->first)) {
        return {};
    }
    return found->second;
}

std::vector<std::string> CaseInsensitiveStringMap::values(const std::string& key) const
{
    std::vector<std::string> result;
    const auto [first, last] = m_items.equal_range(key);
    for (auto item = first; item != last; ++item) {
        result.push_back(item->second);
    }
    return result;
}

std::string queryText(const CaseInsensitiveStringMap& query)
{
    return writeQuery(query, false);
}

std::string maskedQueryText(const CaseInsensitiveStringMap& query)
{
    return writeQuery(query, true);
}

} // namespace zel::http
