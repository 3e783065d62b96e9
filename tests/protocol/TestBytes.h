// Byte buffers for the protocol tests.
#pragma once

#include <QByteArray>

// Bytes that differ from their neighbours and repeat only every 256, so a
// shifted, dropped or repeated slice shows.
inline QByteArray Pattern(int nLen)
{
    QByteArray data(nLen, Qt::Uninitialized);
    for (int i = 0; i < nLen; ++i)
        data[i] = char((i * 7 + 3) & 0xFF);
    return data;
}

inline unsigned char* Raw(QByteArray& data)
{
    return reinterpret_cast<unsigned char*>(data.data());
}

inline QByteArray Bytes(const unsigned char* p, int n)
{
    return QByteArray(reinterpret_cast<const char*>(p), n);
}
