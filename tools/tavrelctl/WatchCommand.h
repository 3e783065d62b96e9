#pragma once

#include "LinkSession.h"

#include <QObject>

class UnixSignalWatcher;

// `tavrelctl watch`: one line per link-state notification until a signal.
class WatchCommand : public QObject
{
    Q_OBJECT

public:
    explicit WatchCommand(UnixSignalWatcher& signalWatcher, QObject* parent = nullptr);
    int run();

private:
    LinkSession m_session;
};
