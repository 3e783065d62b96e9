#pragma once

#include "TavrelQtCompat.h"
#include "TavrelWin32.h"

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QString>
#include <QVector>

// An application-wide native event filter that records every device-change
// message it sees and, like the main window's, hands it to the controller.
class NativeMessageRecorder : public QAbstractNativeEventFilter
{
public:
    struct Record {
        QByteArray eventType;
        quintptr nWindow;
        unsigned int nEvent;
        GUID classGuid;
        QString strPath;
    };

    bool nativeEventFilter(const QByteArray& eventType, void* message, TavrelQt::NativeEventResult* result) override;

    QVector<Record> recordsFor(quintptr nWindow) const;
    void clear();

private:
    QVector<Record> m_records;
};
