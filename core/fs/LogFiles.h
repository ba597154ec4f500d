// How every log of the programs is opened: logs name hosts, users and
// files, so none is written through whatever else stands at its name.
#pragma once

#include <QString>

#include <cstdint>

// Opens the log FileName for appending (Create: made if missing, private in
// the settings folder as NewFileModeIn gives): never through a link planted
// at its name and never blocked by a FIFO there, as only a regular file is a
// log. The blocking descriptor, or -1 with Error the system error code.
int OpenLogNoLink(const QString &FileName, bool Create, std::uint32_t &Error);
