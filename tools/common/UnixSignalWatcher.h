#pragma once

#include <QObject>

#include <initializer_list>

class QSocketNotifier;

// Turns SIGINT/SIGTERM/... into a Qt signal on the thread that created the
// watcher, so that the event loop can stop things in order instead of the
// process dying mid-operation. A second SIGINT or SIGTERM ends the process
// at once: by that signal, or as setSecondSignalEnd() says. One per process;
// create it before any thread.
class UnixSignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent = nullptr);
    ~UnixSignalWatcher() override;

    // False when the watch could not be set up; the signals then keep their
    // default action.
    bool isActive() const { return m_nSignalFd >= 0; }

    // A second INT or TERM then ends the process with this status after
    // writing this line to stderr (never waiting for a stderr nobody reads),
    // instead of by the signal.
    void setSecondSignalEnd(int nStatus, const QByteArray& line);

signals:
    void sigUnixSignal(int nSignal);

private:
    void onReadable();
    [[noreturn]] void endNow(int nSignal) const;
    [[noreturn]] static void endBySignal(int nSignal);

    int m_nSignalFd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    bool m_bStopAsked = false;
    int m_nSecondSignalStatus = -1;
    QByteArray m_secondSignalLine;
};
