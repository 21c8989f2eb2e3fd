#pragma once

// A Qt process object whose program inherits the standard streams only, and the soft descriptor
// limit this process was started with. Qt's own start hands the child every descriptor of this
// process that is not close-on-exec (the log file, sockets, pipes) and this process's own limit;
// this one does not.

#include <QtCore/QProcess>

namespace zel::process_launching {

// Use in place of QProcess for every start (start(), not the static or member startDetached, which
// never run this child set-up; platform::elevation::startDetached is the detached start).
class StreamsOnlyProcess : public QProcess {
public:
    explicit StreamsOnlyProcess(QObject* parent = nullptr);
    ~StreamsOnlyProcess() override;
    StreamsOnlyProcess(const StreamsOnlyProcess&) = delete;
    StreamsOnlyProcess& operator=(const StreamsOnlyProcess&) = delete;

protected:
    // Runs in the forked child, right before the exec.
    void setupChildProcess() override;
};

} // namespace zel::process_launching
