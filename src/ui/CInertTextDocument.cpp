#include "CInertTextDocument.h"

namespace COM_CONTROL {

QVariant CInertTextDocument::loadResource(int, const QUrl&)
{
    return {};
}

} // namespace COM_CONTROL
