#pragma once

#include <QByteArray>
#include <QObject>
#include <QTimer>

class QSocketNotifier;

// stdout for the commands whose output is their product (list, watch,
// monitor): written without ever blocking the event loop, so that signals
// keep working with a stopped reader, and watched for the reader going away.
// What the reader has not taken yet is held here; pendingBytes() lets a
// producer hold back when that grows. The first failure ends the output:
// sigFailed comes once, and later writes are dropped.
class CtlOutput : public QObject
{
    Q_OBJECT

public:
    explicit CtlOutput(QObject* parent = nullptr);
    ~CtlOutput() override;

    void writeLine(const QString& strLine);
    qint64 pendingBytes() const { return m_pending.size(); }
    bool hasFailed() const { return m_nError != 0; }
    // errno of the failure; EPIPE when the reader went away.
    int error() const { return m_nError; }
    // "write error: ..." for a failure the user should hear of; empty when
    // the reader went away, which ends a pipeline quietly.
    QString failureText() const;

signals:
    void sigDrained();
    void sigFailed();

private:
    void writePending();
    void checkReader();
    void fail(int nError);
    qint64 writeSome(const char* pData, qint64 nSize);

    int m_nFd = -1;
    bool m_bOwnFd = false;
    bool m_bSocket = false;
    int m_nError = 0;
    QByteArray m_pending;
    QSocketNotifier* m_pWritable = nullptr;
    QTimer m_readerCheck;
};
