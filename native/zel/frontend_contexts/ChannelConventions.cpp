/*
 * Compares and converts values for the page; both toPageValue overloads pass their text conversion
 * to the template, which handles the missing value.
 */
#include "zel/frontend_contexts/ChannelConventions.h"

#include "zel/error_handling/TracedError.h"

namespace zel::frontend_contexts {

bool isSamePageValue(const QVariant& left, const QVariant& right)
{
    if (!left.isValid() || !right.isValid()) {
        return left.isValid() == right.isValid();
    }
    // The types are compared too, because QVariant's own comparison finds an int 1 and a double
    // 1.0 equal.
    return left.userType() == right.userType() && left == right;
}

QVariant toPageValue(const fundamentals::Optional<std::string>& value)
{
    return toPageValue(value, [](const std::string& text) { return QString::fromStdString(text); });
}

QVariant toPageValue(const fundamentals::Optional<QString>& value)
{
    return toPageValue(value, [](const QString& text) { return text; });
}

std::string errorText(const std::exception& error)
{
    // Needs the dynamic type, so callers must catch by reference.
    if (const auto* traced = dynamic_cast<const error_handling::TracedError*>(&error)) {
        return traced->message();
    }
    return error.what();
}

} // namespace zel::frontend_contexts
