#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// Makes the robot's terminal forget its exclusive mode on the last close, as
// a real adapter's does. A client that ends normally leaves exclusive mode
// itself; one killed mid-send cannot, and since robot-sim keeps the slave
// open, the kernel would keep the port exclusive (and every later open busy)
// until the robot is unplugged.
class LastCloseWatch : public QObject
{
    Q_OBJECT

public:
    explicit LastCloseWatch(QObject* parent = nullptr);
    ~LastCloseWatch() override;

    // Watches the closes of the terminal at strSlavePath, whose slave this
    // process holds as nSlaveFd (it must stay open while watched).
    bool start(int nSlaveFd, const QString& strSlavePath, QString& strError);
    void stop();

signals:
    // Exclusive mode was ended because nobody had the port open any more.
    void exclusiveModeEnded();

private:
    void onCloseEvents();
    bool drainEvents();
    bool openedByAnotherProcess() const;

    int m_nInotifyFd = -1;
    int m_nSlaveFd = -1;
    QString m_strSlavePath;
    QSocketNotifier* m_pNotifier = nullptr;
};
