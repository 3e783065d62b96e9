#include "WatchCommand.h"

#include "CtlExit.h"
#include "CtlText.h"
#include "UnixSignalWatcher.h"

#include <QCoreApplication>
#include <QDateTime>

WatchCommand::WatchCommand(UnixSignalWatcher& signalWatcher, QObject* parent)
    : QObject(parent)
{
    connect(&m_session, &LinkSession::sigLinkState, this, [](bool bConnected) {
        const QDateTime now = QDateTime::currentDateTime();
        const QString strTime = now.toOffsetFromUtc(now.offsetFromUtc()).toString(Qt::ISODateWithMs);
        CtlText::printLine(strTime + (bConnected ? QStringLiteral(" connected") : QStringLiteral(" disconnected")));
    });
    connect(&signalWatcher, &UnixSignalWatcher::sigUnixSignal, this, [] { QCoreApplication::exit(kExitSuccess); });
}

int WatchCommand::run()
{
    return QCoreApplication::exec();
}
