// Shared constants and small helpers of every deliverable.
#pragma once

#include <QObject>
#include <QString>

#include <string>
#include <vector>

// ---- constants ----
// Part of the shared header's published set: many below are read by nothing
// here, or only by the tests that pin their values; keep them.

// Paths of the action service, formats and names. Each translation unit holds
// its own copies, built in this order: later ones are composed from earlier ones.
const QString URL_ROOT = QStringLiteral("/qel");
// Becomes "/qel/action", and the two paths below extend it to "/qel/action/detail" and
// "/qel/action/delete"; a change to the root moves all three.
const QString URL_ACTION = URL_ROOT + QStringLiteral("/action");
const QString URL_ACTION_DETAIL = URL_ACTION + QStringLiteral("/detail");
const QString URL_ACTION_DELETE = URL_ACTION + QStringLiteral("/delete");
const QString CONTENT_TYPE_JSON = QStringLiteral("application/json");
// A Qt format string in which case matters: MM is the month and mm the minutes, and hh runs from
// 00 to 23 because no AM/PM marker is present.
const QString DATE_TIME_FORMAT = QStringLiteral("yyyy-MM-dd hh:mm:ss");

// JSON keys: action
const QString JSON_KEY_COLLECT_RELATION_ID = QStringLiteral("collectRelationId");
const QString JSON_KEY_MODELS = QStringLiteral("models");
// JSON keys are compared with case, and this one starts with a capital, unlike its neighbours.
const QString JSON_KEY_STATUS = QStringLiteral("Status");
const QString JSON_KEY_COUNT = QStringLiteral("count");
const QString JSON_KEY_ACTION_ID = QStringLiteral("actionId");
// The reply keys further down repeat this text and that of "count" under names of their own, so a
// change to one leaves the other as it was.
const QString JSON_KEY_TOTAL_PAGE = QStringLiteral("totalPage");
const QString JSON_KEY_ACTION_SON_TYPE = QStringLiteral("actionSonType");
const QString JSON_KEY_ACTION_NAME = QStringLiteral("actionName");
const QString JSON_KEY_ACTION_DESCIBER = QStringLiteral("actionDesciber");
const QString JSON_KEY_ACTION_HEAD_URL = QStringLiteral("actionHeadUrl");
const QString JSON_KEY_ACTION_IMAGE_PATH = QStringLiteral("actionImagePath");
const QString JSON_KEY_ACTION_VIDEO_PATH = QStringLiteral("actionVideoPath");
const QString JSON_KEY_ACTION_PATH = QStringLiteral("actionPath");
const QString JSON_KEY_ACTION_TIME = QStringLiteral("actionTime");
const QString JSON_KEY_ACTION_DATE = QStringLiteral("actionDate");
const QString JSON_KEY_ACTION_SIZE = QStringLiteral("actionSize");
const QString JSON_KEY_ACTION_DOWNLOAD_TIME = QStringLiteral("actionDownloadTime");
const QString JSON_KEY_ACTION_COMMENT_TIME = QStringLiteral("actionCommentTime");
const QString JSON_KEY_ACTION_PRAISE_TIME = QStringLiteral("actionPraiseTime");
const QString JSON_KEY_ACTION_BROWSE_TIME = QStringLiteral("actionBrowseTime");
const QString JSON_KEY_ACTION_USER = QStringLiteral("actionUser");
const QString JSON_KEY_ACTION_TITLE = QStringLiteral("actionTitle");
const QString JSON_KEY_ACTION_COLLECT_TIME = QStringLiteral("actionCollectTime");
const QString JSON_KEY_ACTION_STATUS = QStringLiteral("actionStatus");
const QString JSON_KEY_HOST_SUM = QStringLiteral("hostSum");
const QString JSON_KEY_ACTION_USER_ID = QStringLiteral("actionUserId");
const QString JSON_KEY_ACTION_ORIGINAL_ID = QStringLiteral("actionOriginalId");

// JSON keys: recommendation
const QString JSON_KEY_RECOMMEND_ID = QStringLiteral("recommendId");
const QString JSON_KEY_RECOMMEND_TYPE = QStringLiteral("recommendType");
const QString JSON_KEY_RECOMMEND_IMAGE = QStringLiteral("recommendImage");
const QString JSON_KEY_CLICK_FORWARD = QStringLiteral("clickForward");

// JSON keys: scheme
const QString JSON_KEY_SCHEME_INFO = QStringLiteral("schemeInfo");
const QString JSON_KEY_SCHEME_ACTION = QStringLiteral("schemeAction");
const QString JSON_KEY_SCHEME_ID = QStringLiteral("schemeId");
const QString JSON_KEY_SCHEME_TYPE = QStringLiteral("schemeType");
const QString JSON_KEY_SCHEME_ICON = QStringLiteral("schemeIcon");
const QString JSON_KEY_SCHEME_IMAGE = QStringLiteral("schemeImage");
const QString JSON_KEY_SCHEME_DATE = QStringLiteral("schemeDate");
const QString JSON_KEY_SCHEME_NAME = QStringLiteral("schemeName");
const QString JSON_KEY_SCHEME_CONTEXT = QStringLiteral("schemeContext");

// JSON keys: user
const QString JSON_KEY_USER_ID = QStringLiteral("userId");
const QString JSON_KEY_USER_NAME = QStringLiteral("userName");
const QString JSON_KEY_USER_IMAGE = QStringLiteral("userImage");

// JSON keys: reply
const QString JSON_KEY_REPLY_COUNT = QStringLiteral("count");
const QString JSON_KEY_REPLY_TOTAL_PAGE = QStringLiteral("totalPage");
const QString JSON_KEY_REPLY_ID = QStringLiteral("replyId");
const QString JSON_KEY_HOST_NAME = QStringLiteral("hostName");
const QString JSON_KEY_REPLY_TIME = QStringLiteral("replyTime");
const QString JSON_KEY_REPLY_DETAIL = QStringLiteral("replyDetail");
const QString JSON_KEY_HOST_ICON = QStringLiteral("hostIcon");
const QString JSON_KEY_REPLY_TO = QStringLiteral("replyTo");
const QString JSON_KEY_UP_REPLY_ID = QStringLiteral("upReplyId");
const QString JSON_KEY_REPLY_LIST = QStringLiteral("replyList");

const QString LANGUAGE_SETTING_WIDGET = QStringLiteral("LanguageSettingWidget");
const QString LANGUAGE_KEY = QStringLiteral("language");
// The ":/" prefix makes Qt look in the resources built into the binary, not on disk, so each path
// must match a resource entry.
const QString ICON_TYPE_DANCE = QStringLiteral(":/res/images/icon_type_dance.png");
const QString ICON_TYPE_MUSIC = QStringLiteral(":/res/images/icon_type_music.png");
const QString ICON_TYPE_SPORTS = QStringLiteral(":/res/images/icon_type_sports.png");
const QString ICON_TYPE_STORY = QStringLiteral(":/res/images/icon_type_story.png");
const QString ICON_TYPE_EDUCATE = QStringLiteral(":/res/images/icon_type_educate.png");
// Takes the value of the dance icon when it is built, so it has to stay below that constant.
const QString ICON_TYPE_DEFAULT = ICON_TYPE_DANCE;
// The colours are kept as "#rrggbb" text, a form both QColor and Qt style sheets accept.
const QString COLOR_LIGHT_GRAY = QStringLiteral("#d3d3d3");
const QString COLOR_WHITE = QStringLiteral("#ffffff");
const QString COLOR_RED = QStringLiteral("#ca0813");
const QString COLOR_GRAY = QStringLiteral("#858585");
const QString LANG_ZH_CN = QStringLiteral("zh_CN");
const QString LANG_EN = QStringLiteral("en");

// ---- helpers (carried by the program and the link library) ----

int AppendBytes(std::vector<char>* pVec, const char* pSrc, int nCount);
// Overwrites bytes already in the vector and reports nothing; a caller that must know whether the
// write took place has to compare nPos + nCount with the size itself.
void WriteBytesAt(std::vector<char>* pVec, int nPos, const char* pSrc, int nCount);
// Copies the whole vector and returns its size. No capacity is passed, so pDst must have room for
// all of it.
int CopyBytesOut(std::vector<char>* pVec, char* pDst);
// Returns the size of the widened text in bytes, twice nCount, and pDst needs that much room. A
// count of zero or less writes nothing and returns 0.
int WidenBytes(const char* pSrc, int nCount, void* pDst);
// Undoes WidenBytes, but nBytes is the size of the wide side: 3 chars widen to 6 bytes, and those
// 6 narrow back to 3 chars.
int NarrowBytes(const void* pSrc, unsigned int nBytes, char* pDst);

// The functions with a char** store a new[] array in *ppOut, which the caller frees with delete[].
// A pointer already held there is overwritten, not freed, and the return value is the length
// without the terminator.
int QStringToGB2312(const QString& str, char** ppOut);
int QStringToUtf8(const QString& str, char** ppOut);
QString GB2312ToQString(const char* psz);
QString Utf8ToQString(const char* psz);
int GB2312ToUtf8(const char* psz, char** ppOut);
int Utf8ToGB2312(const char* psz, char** ppOut);
// Does the same conversion as Utf8ToGB2312 but returns the bytes by value, leaving the caller
// nothing to free.
std::string Utf8ToGB2312String(const char* psz);
// Writes 2 bytes for each QChar and returns that total; "A" becomes 41 00 and gives 2. No
// terminator follows, so pDst needs str.size() * 2 bytes and a reader needs the returned length.
int QStringToUtf16LE(void* pDst, const QString& str);
// nBytes is an upper limit in bytes: reading also stops at a zero unit, so the source needs no
// terminator when the size is exact.
QString Utf16LEToQString(const void* pSrc, unsigned int nBytes);
// Counts 16-bit units up to the terminator, which must be there as nothing else stops the scan; a
// surrogate pair counts as 2.
int Utf16Length(const unsigned short* psz);

bool IsFileExist(const QString& strPath);
// Steps are of 1024 with one decimal: 1023 gives "1023B" and 1536 gives "1.5KB".
QString FormatByteSize(qint64 nBytes);
// Takes values from 0 up and 0 to 9 digits. A return of -1 means refused, which no valid result
// can be mistaken for, since those are never negative.
float RoundToDigits(float fValue, int nDigits);
// Gives "03:07:12" for 3, 7 and 12. The parts are not range-checked or carried over: 75 seconds
// stay 75.
QString FormatHms(int nHour, int nMinute, int nSecond);
// Keeps the calling thread busy for the whole wait, so a long one on the GUI thread holds up its
// events. Returns at once when the performance counter cannot be read.
void DelayMicroseconds(int nMicroseconds);

// Posts a ktEvent of type nMsgId to pReceiver; safe from any thread, Qt owns
// the event once posted.
void PostMsgEvent(QObject* pReceiver, int nMsgId, unsigned long nContext, unsigned int wParam, long lParam);
