#pragma once

#include "QelRobotControllerGlobal.h"
#include "RobotModelTable.h"

#include <QString>

// One known robot device: its transport kind and USB identity.
struct DEVIDTYPE {
    int nPortType;  // 0 serial port, 1 HID
    int nVID;
    int nPID;
};

// One robot model as robot-models.tsv lists it; the build writes the table
// (g_robotModels, and g_devidarr beside it, in the same order).
struct RobotModel {
    int nKind;  // as DEVIDTYPE::nPortType: 0 serial port, 1 HID
    unsigned nVid;
    unsigned nPid;
    int nBaud;  // the line speed of a serial model; 0 for HID
    const char* pszLabel;  // "USB-serial robot (FT232R adapter)"
};

// The robot devices the link looks for, in the order automatic opening
// tries them (HID first); the models' USB identities.
extern QELROBOTCONTROLLER_EXPORT DEVIDTYPE g_devidarr[kRobotModelCount];
extern QELROBOTCONTROLLER_EXPORT const RobotModel g_robotModels[kRobotModelCount];

// The model of that kind and ids; null when the table has none.
QELROBOTCONTROLLER_EXPORT const RobotModel* findRobotModel(int nKind, unsigned nVid, unsigned nPid);
// The line speed to open a serial device-table entry at: its model's, or
// 9600 for an entry a client put into g_devidarr that no model lists.
QELROBOTCONTROLLER_EXPORT int robotLineSpeed(const DEVIDTYPE& dev);
// The ids of the entries, for people: "HID 0483:5750 and USB-serial 0403:6001".
QELROBOTCONTROLLER_EXPORT QString robotIdsText(const DEVIDTYPE* pDevs, int nCount);
