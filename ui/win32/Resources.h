#pragma once

// Resource numbers shared by quenlo.rc and the window, and the numbers of the window's controls
// and menu entries, by which its tests find them.
#define kIconApplication 1
#define kBitmapOpenFolder 101
#define kBitmapSaveToDiskette 102
#define kBitmapGearWheels 103
#define kBitmapStopSign 104

#ifndef RC_INVOKED
enum : int {
    kIdRUSMARCFileName = 100,
    kIdOpenRUSMARCFile,
    kIdMySQLFileName,
    kIdSaveMySQLFile,
    kIdDatabaseName,
    kIdTableName,
    kIdStart,
    kIdStop,
    kIdFiles,
    kIdData,
    kIdGauge,
    kIdRUSMARCFileLabel,
    kIdMySQLFileLabel,
    kIdDatabaseLabel,
    kIdTableLabel,
    kIdExit = 200,
    kIdHelp,
};
#endif
