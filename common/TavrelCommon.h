// Shared constants and small helpers of every deliverable.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

// ---- constants (filled in by the constants work) ----

// ---- helpers (carried by the program and the link library) ----

int AppendBytes(std::vector<char>* pVec, const char* pSrc, int nCount);
void WriteBytesAt(std::vector<char>* pVec, int nPos, const char* pSrc, int nCount);
int CopyBytesOut(std::vector<char>* pVec, char* pDst);
int WidenBytes(const char* pSrc, int nCount, void* pDst);
int NarrowBytes(const void* pSrc, unsigned int nBytes, char* pDst);

int QStringToGB2312(const QString& str, char** ppOut);
int QStringToUtf8(const QString& str, char** ppOut);
QString GB2312ToQString(const char* psz);
QString Utf8ToQString(const char* psz);
int GB2312ToUtf8(const char* psz, char** ppOut);
int Utf8ToGB2312(const char* psz, char** ppOut);
std::string Utf8ToGB2312String(const char* psz);
int QStringToUtf16LE(void* pDst, const QString& str);
QString Utf16LEToQString(const void* pSrc, unsigned int nBytes);
int Utf16Length(const unsigned short* psz);

bool IsFileExist(const QString& strPath);
QString FormatByteSize(qint64 nBytes);
float RoundToDigits(float fValue, int nDigits);
QString FormatHms(int nHour, int nMinute, int nSecond);
void DelayMicroseconds(int nMicroseconds);

// Posts a ktEvent of type nMsgId to pReceiver; safe from any thread, Qt owns
// the event once posted.
void PostMsgEvent(QObject* pReceiver, int nMsgId, unsigned long nContext, unsigned int wParam, long lParam);
