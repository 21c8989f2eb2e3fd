#pragma once

#include "zel/frontend_contexts/FrontendContext.h"

#include <QtCore/QString>
#include <QtCore/QVariant>

namespace zel::launcher_frontend {

// The "metrics" context: the page's usage events, passed on unchanged to the launcher metrics,
// which own their checks. Main thread.
class MetricsContext : public frontend_contexts::FrontendContext {
    Q_OBJECT

public:
    explicit MetricsContext(QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

signals:
    void frontendMetricsDataReceived(const QString& type, const QString& date, const QVariant& data);

public slots:
    void send(const QString& type, const QString& date, const QVariant& data);
};

} // namespace zel::launcher_frontend
