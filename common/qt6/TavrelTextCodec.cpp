#include "TavrelTextCodec.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace {
// Qt 5 answers "GB2312" with its GBK codec, which also writes the characters
// GBK adds (the euro sign as 0x80, say); ICU's GB2312 is the strict set and
// would put other bytes on the wire. ICU's GBK gives Qt 5's bytes.
const char* IcuName(const char* pszCodec)
{
    return pszCodec && qstricmp(pszCodec, "GB2312") == 0 ? "GBK" : pszCodec;
}
}

// Qt 6 reaches encodings beyond the Unicode ones through ICU.
bool TavrelTextCodec::encode(const char* pszCodec, const QString& str, QByteArray* pOut)
{
    QStringEncoder encoder(IcuName(pszCodec));
    if (!encoder.isValid() || !pOut)
        return false;
    *pOut = encoder.encode(str);
    return true;
}

bool TavrelTextCodec::decode(const char* pszCodec, const QByteArray& bytes, QString* pOut)
{
    QStringDecoder decoder(IcuName(pszCodec));
    if (!decoder.isValid() || !pOut)
        return false;
    *pOut = decoder.decode(bytes);
    return true;
}
