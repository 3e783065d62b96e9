#pragma once

#include <QByteArray>
#include <QString>

// Text in a named legacy encoding (GB2312 and the like) and back. Qt 5 and
// Qt 6 reach the same converters by different classes: the build compiles
// qt5/ or qt6/TavrelTextCodec.cpp.
class TavrelTextCodec
{
public:
    // False when the encoding is not available; *pOut is then left alone.
    static bool encode(const char* pszCodec, const QString& str, QByteArray* pOut);
    static bool decode(const char* pszCodec, const QByteArray& bytes, QString* pOut);
};
