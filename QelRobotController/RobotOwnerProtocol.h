#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotDevice.h"
#include "RobotLink.h"
#include "RobotLinkStatus.h"
#include "RobotSystemError.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The messages between the process that holds the robots (the owner: the
// window, or tavrelctl serve) and its clients: one JSON object per line,
// UTF-8, ended by '\n'. The owner greets first; every request names itself
// in "request", every answer in "reply" or "event". The README documents
// each message; an owner or client that meets a major version other than
// its own refuses to go on, and one that meets a request or field it does
// not know refuses that request. Shared by RobotOwnerServer and
// RobotOwnerClient: nothing else writes these messages.
class QELROBOTCONTROLLER_EXPORT RobotOwnerProtocol
{
public:
    static const char* const kName;  // "tavrel-owner"
    static const int kMajor = 1;
    static const int kMinor = 0;
    // The longest line either side takes: a file of the largest size the
    // link carries, in base64, with room for the rest of its request.
    static const int kMaxLineBytes = 8 * 1024 * 1024;

    // The owner's first line: {"protocol":"tavrel-owner","major":1,"minor":0,
    // "program":"TavrelControl","pid":4133}.
    static QJsonObject greeting(const QString& strProgram, qint64 nPid);
    // Whether a greeting is one this side speaks; the reason when not.
    static bool acceptGreeting(const QJsonObject& greeting, QString* pWhy);

    // One line on the wire.
    static QByteArray encode(const QJsonObject& message);
    // One line (without its '\n') back into its object; false with the
    // reason for anything but one JSON object.
    static bool decode(const QByteArray& line, QJsonObject& message, QString* pWhy);

    static QString bytesToText(const QByteArray& bytes);  // base64
    // False for anything but base64 text.
    static bool bytesFromText(const QJsonValue& value, QByteArray& bytes);

    static QJsonObject toJson(const RobotDevice& device);
    static RobotDevice deviceFromJson(const QJsonObject& object);
    static QJsonObject toJson(const RobotSystemError& error);
    static RobotSystemError errorFromJson(const QJsonObject& object);
    static QJsonObject toJson(const RobotLinkStatus& status);
    static RobotLinkStatus statusFromJson(const QJsonObject& object);

    // "done", "stopped", "link-lost".
    static QString outcomeName(RobotLink::Outcome outcome);
    static bool outcomeFromName(const QString& strName, RobotLink::Outcome& outcome);
    // The status a command-line client ends with for a job's end or refusal,
    // as tavrelctl's: 0 done; 1 stopped or link lost; 3 not connected; 2
    // any other refusal.
    static int exitStatus(RobotLink::Outcome outcome);
    static int exitStatus(RobotLink::Refusal refusal);
    // "busy", "not-connected", "empty", "too-large", "name-too-long", "bad-command".
    static QString refusalName(RobotLink::Refusal refusal);
    static bool refusalFromName(const QString& strName, RobotLink::Refusal& refusal);
};
