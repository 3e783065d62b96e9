#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

class QSocketNotifier;

// The robot's end of a gadget function, opened by the test: /dev/ttyGSn
// (raw, no echo) or /dev/hidgN. Everything the host sends is collected by
// the event loop, one entry per read(): on hidg each read is one output
// report, on a tty it is whatever had arrived.
class GadgetEnd : public QObject
{
    Q_OBJECT
public:
    explicit GadgetEnd(QObject* parent = nullptr);
    ~GadgetEnd() override;

    bool open(const QString& strNode, QString& strError);
    void close();
    bool write(const QByteArray& bytes, QString& strError);

    const QList<QByteArray>& reads() const { return m_reads; }
    QByteArray bytes() const;
    void clear() { m_reads.clear(); }

private:
    void onReadable();

    int m_fd = -1;
    QSocketNotifier* m_pNotifier = nullptr;
    QList<QByteArray> m_reads;
};
