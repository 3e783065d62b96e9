/*
 * Records the text of Qt log messages while an object lives, by installing its own message
 * handler. The list is file-wide, so each new object empties it, and a mutex guards it because
 * other threads may log meanwhile.
 */
#include "CapturedMessages.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>

namespace {
QMutex s_mutex;
QStringList s_messages;
}

CapturedMessages::CapturedMessages()
{
    clear();
    QLoggingCategory::setFilterRules(QStringLiteral("tavrel.robotlog.debug=true"));
    m_previous = qInstallMessageHandler(&CapturedMessages::handler);
}

CapturedMessages::~CapturedMessages()
{
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
}

QStringList CapturedMessages::all() const
{
    QMutexLocker lock(&s_mutex);
    return s_messages;
}

QStringList CapturedMessages::startingWith(const QString& strPrefix) const
{
    QStringList result;
    // Walks a copy that all() took under the lock, so messages may keep arriving.
    for (const QString& strMessage : all()) {
        if (strMessage.startsWith(strPrefix))
            result << strMessage;
    }
    return result;
}

void CapturedMessages::clear()
{
    QMutexLocker lock(&s_mutex);
    s_messages.clear();
}

void CapturedMessages::handler(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
    QMutexLocker lock(&s_mutex);
    s_messages << strMessage;
}
