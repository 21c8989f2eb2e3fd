/*
 * Serves the page's view of the application and turns its calls into signals for the native side.
 * Most slots only log and emit; the language is the one piece of state that changes after
 * construction. Conversions of language codes run through handlePageInput, which hands errors to a
 * logging callback instead of letting them reach the channel.
 */
#include "zel/launcher_frontend/external/launcher_frontend/ApplicationContext.h"

#include "zel/frontend_contexts/ChannelConventions.h"
#include "zel/fundamentals/Version.h"
#include "zel/fundamentals/language/UnknownLanguageError.h"
#include "zel/fundamentals/text/TextFormatters.h"
#include "zel/logging/Logging.h"
#include "zel/service_library/BuildInformation.h"

#include <fmt/format.h>

namespace zel::launcher_frontend {
namespace {

using fundamentals::language::NivLanguage;

// Finds the language's row through toTableIndex and returns a reference into the table, not a
// copy.
const std::string& localeCode(NivLanguage language)
{
    return fundamentals::language::languageTable()[fundamentals::language::toTableIndex(language)].code();
}

} // namespace

ApplicationContext::ApplicationContext(NivLanguage language, const std::string& clientId, int variant, QObject* parent)
    : FrontendContext(parent)
    , m_language(language)
    , m_clientId(QString::fromStdString(clientId))
    , m_variant(variant)
{
}

ApplicationContext::~ApplicationContext()
{
    logging::logTrace("Destroying the application context.");
}

// The last text names the init method and must match the finalizeSetup slot, since the compiler
// does not check the string.
frontend_contexts::ContextRegistration ApplicationContext::registration()
{
    return {QStringLiteral("application"), this, QStringLiteral("finalizeSetup")};
}

QString ApplicationContext::language() const
{
    // A language without a table row (Unknown) must not throw into the channel.
    QString code;
    // If the lookup fails, the error is logged and the page receives an empty string.
    frontend_contexts::handlePageInput([&] { code = QString::fromStdString(localeCode(m_language)); },
        [](const std::string& error) { logging::logError("{}", error); });
    return code;
}

QString ApplicationContext::version() const
{
    return QString::fromStdString(fmt::format("{}", service_library::applicationVersion()));
}

void ApplicationContext::finalizeSetup()
{
    logging::logDebug("F->N: finalizeSetup received.");
    emit setUpFinished();
}

void ApplicationContext::frontendLoadFinished()
{
    logging::logDebug("F->N: frontendLoadFinished received.");
    emit frontendLoadSignaled();
}

void ApplicationContext::setLanguage(const QString& newValue)
{
    // Stays empty when the conversion throws, which is how the code after the callback tells a
    // rejected code from an accepted one.
    fundamentals::Optional<NivLanguage> requested;
    frontend_contexts::handlePageInput(
        [&] { requested = fundamentals::language::fromLanguageCode(newValue.toStdString()); },
        [](const std::string& error) { logging::logError("Failed to set language by frontend: {}", error); });
    if (!requested.hasValue()) {
        return;
    }
    const NivLanguage chosen = requested.value();
    // Compares languages, not texts, so another spelling of the current language's code emits no
    // signals.
    if (chosen == m_language) {
        logging::logDebug(
            "Frontend requested to change the language to '{}' but it's already selected.", localeCode(chosen));
        return;
    }
    // Logged before the assignment, while language() still gives the old code.
    logging::logInformation("F->N: Changing language from '{}' to '{}'.", language(), localeCode(chosen));
    // Set before the signals, so a slot that reads the language property already gets the new
    // value.
    m_language = chosen;
    emit languageChanged(newValue);
    // Tells the native side the parsed language, while the signal before it notifies the page's
    // property with the text it sent.
    emit languageChangeRequested(chosen);
}

// Only passes the request on; this context does not end the program itself.
void ApplicationContext::quit()
{
    logging::logDebug("F->N: quit received.");
    emit quitApplicationRequested();
}

} // namespace zel::launcher_frontend
