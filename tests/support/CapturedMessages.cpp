#include "CapturedMessages.h"

#include <QLoggingCategory>

#include <mutex>

namespace {
// A standard mutex: the sanitizer sees it, unlike QMutex from an
// uninstrumented Qt, and transports log from their own threads.
std::mutex s_mutex;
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
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_messages;
}

QStringList CapturedMessages::startingWith(const QString& strPrefix) const
{
    QStringList result;
    for (const QString& strMessage : all()) {
        if (strMessage.startsWith(strPrefix))
            result << strMessage;
    }
    return result;
}

void CapturedMessages::clear()
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_messages.clear();
}

void CapturedMessages::handler(QtMsgType, const QMessageLogContext&, const QString& strMessage)
{
    std::lock_guard<std::mutex> lock(s_mutex);
    s_messages << strMessage;
}
