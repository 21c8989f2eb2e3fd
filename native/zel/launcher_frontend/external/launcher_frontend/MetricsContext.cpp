/*
 * Re-emits each metrics call of the page as one signal with the same three values, neither storing
 * nor inspecting them.
 */
#include "zel/launcher_frontend/external/launcher_frontend/MetricsContext.h"

namespace zel::launcher_frontend {

MetricsContext::MetricsContext(QObject* parent)
    : FrontendContext(parent)
{
}

frontend_contexts::ContextRegistration MetricsContext::registration()
{
    return {QStringLiteral("metrics"), this, {}};
}

void MetricsContext::send(const QString& type, const QString& date, const QVariant& data)
{
    emit frontendMetricsDataReceived(type, date, data);
}

} // namespace zel::launcher_frontend
