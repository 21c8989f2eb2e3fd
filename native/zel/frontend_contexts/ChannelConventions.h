#pragma once

// What every context does the same way towards the page:
// - A property that changes at run time changes only through its setter, which compares the new
//   value with the stored one, stores it when it differs and only then emits the notify signal
//   with the stored value (storeIfChanged). A missing value is stored and sent as a null
//   QVariant, never as an empty text (toPageValue).
// - Enumerations reach the page as their text names (toPageText), identifiers as text.
// - Page input that cannot be turned into a request is logged with the error's text and dropped,
//   or answered with the context's failure signal where the page waits; no exception leaves a
//   slot or an accessor towards the channel (handlePageInput).
// - Bridge log lines mark their direction: "F->N:" starts a line about a request from the page,
//   written when its slot is entered, "N->F:" a line about a value sent to the page.

#include "zel/fundamentals/StrongEnumeration.h"
#include "zel/fundamentals/optional/Optional.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

#include <exception>
#include <string>
#include <utility>

namespace zel::frontend_contexts {

// The same value as far as the page can tell. Two variants are the same only when both are
// null, or both hold equal values of one type, so that a null value and an empty text differ.
[[nodiscard]] bool isSamePageValue(const QVariant& left, const QVariant& right);

template <typename T>
[[nodiscard]] bool isSamePageValue(const T& left, const T& right)
{
    return left == right;
}

// The compare and store steps of a setter: stores the value when it differs from the stored one
// and says whether it did, so that the setter emits its notify signal exactly then.
template <typename T>
[[nodiscard]] bool storeIfChanged(T& stored, T value)
{
    if (isSamePageValue(stored, value)) {
        return false;
    }
    stored = std::move(value);
    return true;
}

// A null variant for an empty value, otherwise the value converted for the page.
template <typename T, typename Convert>
[[nodiscard]] QVariant toPageValue(const fundamentals::Optional<T>& value, Convert&& convert)
{
    if (!value.hasValue()) {
        return QVariant();
    }
    return QVariant::fromValue(std::forward<Convert>(convert)(value.value()));
}

// UTF-8 text, or null.
[[nodiscard]] QVariant toPageValue(const fundamentals::Optional<std::string>& value);
[[nodiscard]] QVariant toPageValue(const fundamentals::Optional<QString>& value);

// The value's name. Throws std::logic_error for a number outside the enumeration.
template <typename Enumeration>
requires fundamentals::StrongEnumeration<Enumeration> && fundamentals::hasValueNames<Enumeration>
[[nodiscard]] QString toPageText(Enumeration value)
{
    return QString::fromStdString(fundamentals::toValueName(value));
}

// The text that a log line gives for an error: a TracedError's own message (without the
// decoration and stack trace of what()), otherwise what().
[[nodiscard]] std::string errorText(const std::exception& error);

// Runs a slot's handling of page input so that nothing is thrown towards the channel: a failure
// goes to onFailure with its text ("Unknown error" for an exception of no known type), which
// logs it and, where the page waits, answers with the failure signal. onFailure must not throw.
template <typename Action, typename OnFailure>
void handlePageInput(Action&& action, OnFailure&& onFailure) noexcept
{
    try {
        std::forward<Action>(action)();
    } catch (const std::exception& error) {
        onFailure(errorText(error));
    } catch (...) {
        onFailure(std::string("Unknown error"));
    }
}

} // namespace zel::frontend_contexts
