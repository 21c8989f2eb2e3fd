#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>

namespace zel::zelmod_handling {

// Cuts a child's output into lines as it arrives. A read may end inside a line: its start waits
// here for the rest instead of being taken for a line of its own.
class OutputLines {
public:
    // The lines that this chunk completes, without their line feeds.
    [[nodiscard]] QList<QByteArray> add(const QByteArray& chunk);
    // What came after the last line feed (a last line the child ended without one); the buffer is
    // empty afterwards.
    [[nodiscard]] QByteArray takeRest();

private:
    QByteArray m_pending;
};

} // namespace zel::zelmod_handling
