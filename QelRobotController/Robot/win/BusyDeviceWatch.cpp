#include "private/BusyDeviceWatch.h"

// Windows names no holder of a COM port, and tells nobody when one closes
// it: there is nothing to wait on, and the user connects again by hand.
struct BusyDeviceWatch::Waits {
};

BusyDeviceWatch::BusyDeviceWatch(QObject* parent)
    : QObject(parent)
    , m_pWaits(new Waits)
{
}

BusyDeviceWatch::~BusyDeviceWatch() = default;

bool BusyDeviceWatch::isWatching() const
{
    return false;
}

void BusyDeviceWatch::clear()
{
    ++m_nGeneration;
}

bool BusyDeviceWatch::waitFor(const QString&, const QList<qint64>&)
{
    return false;
}
