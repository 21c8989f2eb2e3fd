#pragma once

#include "zel/frontend_contexts/FrontendContext.h"

#include <QtCore/QString>

namespace zel::launcher_frontend {

// The "log" context: the page's own log lines, written to the launcher's default logger as
// "[JS] <message>" at the level of the slot. Main thread.
class LogContext : public frontend_contexts::FrontendContext {
    Q_OBJECT

public:
    explicit LogContext(QObject* parent);

    [[nodiscard]] frontend_contexts::ContextRegistration registration() override;

public slots:
    void trace(const QString& message);
    void debug(const QString& message);
    void info(const QString& message);
    void notice(const QString& message);
    void warning(const QString& message);
    void error(const QString& message);
    void critical(const QString& message);
    void fatal(const QString& message);
};

} // namespace zel::launcher_frontend
