#pragma once

#include <QByteArray>
#include <QList>

// Cuts a byte stream that arrives in pieces into lines. Each byte is
// searched for the newline once, however many pieces its line took: a line
// of n bytes costs n, not n times the reads it came in.
class LineSplitter
{
public:
    // The lines the new bytes complete, without their newline.
    QList<QByteArray> feed(const char* pBytes, int nLen);
    // Bytes looked at so far in the search for newlines.
    qint64 bytesSearched() const { return m_nSearched; }

private:
    int findNewline(int nFrom);

    QByteArray m_buffer;
    qint64 m_nSearched = 0;
};
