#pragma once

#include <QObject>

class CtlSession;

// `tavrelctl watch`: one line per link-state notification until a signal.
class WatchCommand : public QObject
{
    Q_OBJECT

public:
    explicit WatchCommand(CtlSession& session, QObject* parent = nullptr);
    int run();

private:
    CtlSession& m_session;
};
