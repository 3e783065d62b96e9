#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects every message of Qt's logging while it exists (from any thread),
// with the robot log's lines turned on, so tests can read what was logged.
class CapturedMessages
{
public:
    CapturedMessages();
    ~CapturedMessages();
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    QStringList all() const;
    // Messages that start with strPrefix, in order.
    QStringList startingWith(const QString& strPrefix) const;
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext& context, const QString& strMessage);

    QtMessageHandler m_previous;
};
