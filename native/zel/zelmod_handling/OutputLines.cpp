/*
 * Joins arriving chunks and splits them at line feeds, keeping an unfinished end.
 */
#include "zel/zelmod_handling/OutputLines.h"

#include <utility>

namespace zel::zelmod_handling {

QList<QByteArray> OutputLines::add(const QByteArray& chunk)
{
    m_pending += chunk;
    QList<QByteArray> lines;
    int start = 0;
    // "ab\ncd" yields "ab" and keeps "cd"; a following "e\n" then yields "cde".
    for (int end = m_pending.indexOf('\n'); end >= 0; end = m_pending.indexOf('\n', start)) {
        lines.append(m_pending.mid(start, end - start));
        start = end + 1;
    }
    m_pending.remove(0, start);
    return lines;
}

QByteArray OutputLines::takeRest()
{
    return std::exchange(m_pending, QByteArray());
}

} // namespace zel::zelmod_handling
