/*
 * Produces random UUID text through Qt, which adds braces unless told otherwise.
 */
#include "zel/fundamentals/Uuid.h"

#include <QtCore/QString>
#include <QtCore/QUuid>

namespace zel::fundamentals {

QString generateUuid()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

} // namespace zel::fundamentals
