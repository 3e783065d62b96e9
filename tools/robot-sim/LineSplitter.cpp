#include "LineSplitter.h"

QList<QByteArray> LineSplitter::feed(const char* pBytes, int nLen)
{
    // The bytes kept from earlier pieces hold no newline: only the new ones
    // are searched, and the lines are cut out of the buffer at once.
    const int nSearchFrom = m_buffer.size();
    m_buffer.append(pBytes, nLen);
    QList<QByteArray> lines;
    int nStart = 0;
    for (int nEnd = findNewline(nSearchFrom); nEnd >= 0; nEnd = findNewline(nStart)) {
        lines << m_buffer.mid(nStart, nEnd - nStart);
        nStart = nEnd + 1;
    }
    m_buffer.remove(0, nStart);
    return lines;
}

int LineSplitter::findNewline(int nFrom)
{
    const int nEnd = m_buffer.indexOf('\n', nFrom);
    m_nSearched += (nEnd >= 0 ? nEnd + 1 : m_buffer.size()) - nFrom;
    return nEnd;
}
