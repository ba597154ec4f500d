// Which system the program runs on, as one line for the task log header.
#pragma once

#include <QString>

#include <cstdint>

struct TSysVersionInfo
{
    QString SystemName;            // PRETTY_NAME of os-release ("Debian GNU/Linux 12 (bookworm)")
    QString SubVersion;            // VERSION_ID of os-release ("12"); empty for rolling releases
    std::int32_t MajorVersion = 0; // kernel release numbers (6.1.0-18-amd64 gives 6, 1, 0)
    std::int32_t MinorVersion = 0;
    std::int32_t Build = 0;
    std::int32_t ServicePackMajor = 0;
    std::int32_t ServicePackMinor = 0;
    std::uint32_t ProductType = 0; // edition number; none here
    std::uint16_t SuiteMask = 0;
    bool IsX64 = false;            // the machine is a 64-bit one
    QString KernelRelease;         // uname release ("6.1.0-18-amd64")
    QString Machine;               // uname machine ("x86_64")
};

// Fills Info from the os-release file and uname; False when uname fails.
bool GetSysVersionInfo(TSysVersionInfo &Info);

// Reads NAME, PRETTY_NAME and VERSION_ID of an os-release file into Info
// (SystemName: PRETTY_NAME, else NAME, else "Linux"). False when the file
// cannot be read; SystemName is "Linux" then.
bool ReadOsRelease(const QString &FileName, TSysVersionInfo &Info);

// The one-line description of Info:
//   Debian GNU/Linux 12 (bookworm) (Version 12, Kernel 6.1.0-18-amd64, x86_64, 64-bit Edition)
// and without a version: Arch Linux (Kernel 6.7.4-arch1-1, x86_64, 64-bit Edition).
QString FormatSysVersionText(const TSysVersionInfo &Info);

// FormatSysVersionText of this system; "" when GetSysVersionInfo fails.
QString GetWindowsVersionText();

// The edition name of an edition number with a leading blank, or "".
QString GetEditionName(std::uint32_t ProductType);

// A screen reader runs (Orca), or Qt's accessibility is forced on.
bool IsScreenReaderActive();
