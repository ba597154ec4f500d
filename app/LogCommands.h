// Decisions of the log commands of the control panel: which log files are
// old enough to be deleted, and the texts of the result.
#pragma once

#include "core/settings/BuConsts.h"

#include <QDateTime>
#include <QString>

inline const QString FtpProtocolLog = QStringLiteral("VxFtp.log");
inline const QString SmtpProtocolLog = QStringLiteral("VxSmtp.log");
// The code page the viewer reads the FTP protocol log in: its writer writes
// UTF-8 whatever the server's encoding.
constexpr int FtpLogCodePage = 65001;

// The date before which logs are deleted: Mode 1 Count days of 24 hours, 2
// Count weeks, 3 Count calendar months, 4 Count years back from Now; any
// other Mode the selection's own date.
QDateTime LogDeleteLimit(const TDateSelection &Sel, const QDateTime &Now);
// The date the selection dialog starts with: Mode 1 a week back, 2 four
// weeks, 4 a year, any other six months.
QDateTime LogDeletePreset(int Mode, const QDateTime &Now);
// Deletes every "*.log" directly in Dir (hidden and read-only ones too, no
// links) last modified before the limit of Sel; the number deleted. Files
// that cannot be deleted are skipped and not counted.
int DeleteOldLogs(const QString &Dir, const TDateSelection &Sel, const QDateTime &Now);
// "No files deleted", "1 file deleted", "%u files deleted".
QString DeletedFilesText(int Count);
