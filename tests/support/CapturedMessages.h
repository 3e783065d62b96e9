#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Collects messages of Qt's logging while it exists (from any thread), so
// tests can read what was logged; what it keeps is not printed. One capture
// at a time.
class CapturedMessages
{
public:
    // Every message, with our debug lines (the tavrel.* categories) turned on.
    CapturedMessages();
    // Only the messages of these categories ("default" is plain qDebug()'s),
    // with their debug lines turned on and no other category: a test that
    // compares lines exactly sees what it asked for and nothing more. Other messages go on to the
    // handler installed before.
    explicit CapturedMessages(const QStringList& categories);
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
    bool m_bCapturesAll;
};
