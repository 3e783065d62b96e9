#pragma once

#include <QObject>

class CtlOutput;
class CtlSession;

// `tavrelctl watch`: one line per link-state notification until a signal,
// or until stdout fails (the reader went away).
class WatchCommand : public QObject
{
    Q_OBJECT

public:
    WatchCommand(CtlSession& session, CtlOutput& output, QObject* parent = nullptr);
    int run();

private:
    void onLinkState(bool bConnected);

    CtlSession& m_session;
    CtlOutput& m_output;
};
