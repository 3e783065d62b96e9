#pragma once

#include "RobotDevice.h"

#include <QList>
#include <QString>
#include <QStringList>

// tavrelctl list's output: one entry per robot present with its state, the
// one a command would use now marked, as text for people or as TSV or JSON
// for scripts. Every text that came from a device is escaped, so that a
// serial number cannot add a line or reach the terminal as a command.
class RobotListing
{
public:
    enum class Format { Text, Tsv, Json };

    // "text", "tsv" or "json"; false with a reason for anything else.
    static bool parseFormat(const QString& strText, Format& format, QString& strError);

    // Probes every device (opening none for longer than a look); strChoice
    // is --device or TAVREL_DEVICE, empty for none.
    RobotListing(const QList<RobotDevice>& devices, const QString& strChoice);

    QStringList lines(Format format) const;

private:
    struct Entry {
        RobotDevice device;
        QString strState;  // "free", "busy", "no-node", "no-permission", "unopenable"
        bool bUsedNow = false;
    };

    QStringList textLines() const;
    QStringList tsvLines() const;
    QStringList jsonLines() const;

    QList<Entry> m_entries;
};
