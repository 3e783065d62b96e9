#include "ktEvent.h"

namespace ktLib {

ktEvent::ktEvent(QEvent::Type type)
    : QEvent(type)
{
}

ktEvent::~ktEvent() = default;

} // namespace ktLib
