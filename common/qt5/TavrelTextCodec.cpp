/*
 * Qt 5's converter is looked up by name on each call; an unknown name or a null output pointer
 * gives false before anything is written.
 */
#include "TavrelTextCodec.h"

#include <QTextCodec>

bool TavrelTextCodec::encode(const char* pszCodec, const QString& str, QByteArray* pOut)
{
    QTextCodec* pCodec = QTextCodec::codecForName(pszCodec);
    if (!pCodec || !pOut)
        return false;
    *pOut = pCodec->fromUnicode(str);
    return true;
}

bool TavrelTextCodec::decode(const char* pszCodec, const QByteArray& bytes, QString* pOut)
{
    QTextCodec* pCodec = QTextCodec::codecForName(pszCodec);
    if (!pCodec || !pOut)
        return false;
    *pOut = pCodec->toUnicode(bytes);
    return true;
}
