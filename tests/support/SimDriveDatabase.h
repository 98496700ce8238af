#pragma once

#include "devicelib/database/S_DatabaseEntry.h"
#include "tests/support/SimDrive.h"

#include <QString>

// Fills a simulated drive's register memory from a drive database entry, so the drive
// answers exactly the registers the register model defines.
class SimDriveDatabase
{
public:
    // Defines every register of the entry (each array element as its own register) with its
    // default on every axis, its width, read-only flag and limits. Registers the drive
    // already has (identity registers) are kept.
    static void define(SimDrive &drive, const S_DatabaseEntry &entry);

    // The sample database's folder: ZK_SAMPLE_DATABASE (CTest sets it for every test), else the
    // copy the build staged beside the application, for a program in the build's tests-bin run
    // by hand (the screenshot programs); that copy is then named in ZK_SAMPLE_DATABASE for the
    // rest of the process.
    static QString sampleFolder();
    // Copies into `folder` the sample's series file of the family TW (the launcher's drives)
    // alone, as a database folder: an application started on it per row loads half the JSON.
    static bool stageTwSeries(const QString &folder);
    // The sample database of sampleFolder(), loaded once per process.
    static const QMap<S_DatabaseKey, S_DatabaseEntry> &sampleDatabase();
    // The sample entry of a drive family (0 P4, 1 TW), bus variant and model id; an invalid
    // entry when there is none.
    static S_DatabaseEntry sampleEntry(int family, int busType, quint32 modelId);
};
