/*
 * Diverts Qt's log messages into a list while a capture object exists, and puts the earlier
 * message handler back when it goes. Qt calls a plain function, so the handler works on file-level
 * data that the constructor fills in, guarded by a mutex. Messages outside the chosen categories
 * are passed on, and readers get copies of the list.
 */
#include "CapturedMessages.h"

#include <QLoggingCategory>

#include <cstdio>
#include <mutex>

namespace {
// A standard mutex: the sanitizer sees it, unlike QMutex from an
// uninstrumented Qt, and transports log from their own threads.
std::mutex s_mutex;
QStringList s_messages;
// Empty: every category.
QStringList s_categories;
QtMessageHandler s_previous = nullptr;

// Call with s_mutex held. A message without a category counts as "default".
bool selected(const QMessageLogContext& context)
{
    if (s_categories.isEmpty())
        return true;
    const char* pszCategory = context.category ? context.category : "default";
    for (const QString& strCategory : s_categories) {
        if (strCategory == QLatin1String(pszCategory))
            return true;
    }
    return false;
}
}

CapturedMessages::CapturedMessages()
    : CapturedMessages(QStringList())
{
}

CapturedMessages::CapturedMessages(const QStringList& categories)
    : m_bCapturesAll(categories.isEmpty())
{
    {
        // Set before the handler is installed, so that the first message already meets the new
        // filter.
        std::lock_guard<std::mutex> lock(s_mutex);
        s_messages.clear();
        s_categories = categories;
    }
    // Our debug lines are off by default; what is captured is turned on.
    QStringList rules;
    if (m_bCapturesAll)
        rules << QStringLiteral("tavrel.*.debug=true");
    for (const QString& strCategory : categories) {
        // Qt's default category has its debug output on without a rule.
        if (strCategory != QLatin1String("default"))
            rules << strCategory + QStringLiteral(".debug=true");
    }
    QLoggingCategory::setFilterRules(rules.join(QLatin1Char('\n')));
    m_previous = qInstallMessageHandler(&CapturedMessages::handler);
    std::lock_guard<std::mutex> lock(s_mutex);
    s_previous = m_previous;
}

CapturedMessages::~CapturedMessages()
{
    // Uninstalled before the categories are cleared: an empty list means every category, so the
    // handler would start keeping messages it should pass on.
    qInstallMessageHandler(m_previous);
    QLoggingCategory::setFilterRules(QString());
    std::lock_guard<std::mutex> lock(s_mutex);
    s_categories.clear();
    s_previous = nullptr;
}

QStringList CapturedMessages::all() const
{
    std::lock_guard<std::mutex> lock(s_mutex);
    return s_messages;
}

QStringList CapturedMessages::startingWith(const QString& strPrefix) const
{
    QStringList result;
    // all() locks and returns a copy, so the mutex, which isn't recursive, must not be held here.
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

void CapturedMessages::handler(QtMsgType type, const QMessageLogContext& context, const QString& strMessage)
{
    QtMessageHandler pPassOn = nullptr;
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (selected(context)) {
            s_messages << strMessage;
            return;
        }
        pPassOn = s_previous;
    }
    // Outside the lock: the handler before may log in turn.
    if (pPassOn)
        pPassOn(type, context, strMessage);
    else
        std::fprintf(stderr, "%s\n", qUtf8Printable(strMessage));
}
