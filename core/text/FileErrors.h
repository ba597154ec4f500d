// The error word of the file operations and its log texts.
//
// Every copy, gzip, gunzip, zip, unzip, encrypt, decrypt and compare ends
// with one error word (0 = success); only its low 16 bits carry meaning:
//   bits 0-7   number (errCreate ... errRename, errUserBreak)
//   bits 8-11  severity (esError, esWarning, esError2; others: none)
//   bits 12-15 operation (eoCopy ... eoUnzip; others: none)
#pragma once

#include <QString>

#include <cstdint>

constexpr int emNumber = 0x00FF;
constexpr int emSeverity = 0x0F00;
constexpr int emOperation = 0xF000;

// Severities.
constexpr int esError = 0x0100;
constexpr int esWarning = 0x0200; // the data was written; only metadata failed
constexpr int esError2 = 0x0300;  // error on the second file of a comparison

// Operations.
constexpr int eoCopy = 0x1000;
constexpr int eoGZip = 0x2000;
constexpr int eoGUnzip = 0x3000;
constexpr int eoZip = 0x4000;
constexpr int eoEncrypt = 0x5000;
constexpr int eoDecrypt = 0x6000;
constexpr int eoUnzip = 0x7000;

// Numbers.
constexpr int errCreate = 1;
constexpr int errOpen = 2;
constexpr int errClose = 3;
constexpr int errRead = 4;
constexpr int errWrite = 5;
constexpr int errAttributes = 6;
constexpr int errDiskFull = 7;
constexpr int errHeader = 8;
constexpr int errCorrupt = 9;
constexpr int errEncrypt = 10;
constexpr int errDecrypt = 11;
constexpr int errVerify = 12;
constexpr int errPathTooLong = 13;
constexpr int errNotFound = 14;
constexpr int errTimeStamp = 15;
constexpr int errDocSummary = 16;
constexpr int errTimeout = 17;
constexpr int errStream = 18;
constexpr int errPermissions = 19;
constexpr int errFileExists = 20;
constexpr int errSize = 21;
constexpr int errVerifyOpen = 22;
constexpr int errCreateDir = 23;
constexpr int errFtpRead = 24;
constexpr int errFtpWrite = 25;
constexpr int errFtpConnect = 26;
constexpr int errFtpClosed = 27;
constexpr int errFtpData = 28;
constexpr int errFtpTimeout = 29;
constexpr int errContent = 30;
constexpr int errNewSegment = 31;
constexpr int errSignature = 32;
constexpr int errExtract = 33;
constexpr int errFormat = 34;
constexpr int errRenameTemp = 35;
constexpr int errNextSegment = 36;
constexpr int errDataStreams = 37;
constexpr int errDelete = 38;
constexpr int errRename = 39;
constexpr int errUserBreak = 128; // cancelled by the user

// Result numbers of the workers: the error word without operation bits.
constexpr int rsCreate = esError | errCreate;
constexpr int rsOpen = esError | errOpen;
constexpr int rsRead = esError | errRead;
constexpr int rsWrite = esError | errWrite;
constexpr int rsAttributes = esError | errAttributes;
constexpr int rsDiskFull = esError | errDiskFull;
constexpr int rsHeader = esError | errHeader;
constexpr int rsTrailer = esError | errCorrupt;
constexpr int rsEncrypt = esError | errEncrypt;
constexpr int rsDecrypt = esError | errDecrypt;
constexpr int rsVerify = esError | errVerify;
constexpr int rsNotFound = esError | errNotFound;
constexpr int rsStream = esError | errStream;
constexpr int rsContent = esError | errContent;
constexpr int rsFormat = esError | errFormat;
constexpr int rsSize = esError | errSize;
constexpr int rsVerifyOpen = esError | errVerifyOpen;

// One log line for a failed file: severity prefix, number text, the file name
// in double quotes, Info (usually the system error text) in parentheses and
// the operation as "(-> name)"; empty parts leave no trace. Without FileName,
// Info is not shown.
QString FormatFileError(int ErrorCode, const QString &FileName, const QString &Info);

// FormatFileError naming DestName for destination-side numbers (create,
// write, attributes, path too long, time stamp, file exists, create folder,
// write to FTP, rename temporary file) and SourceName otherwise; no info.
QString FormatCopyError(const QString &SourceName, const QString &DestName, int ErrorCode);

// FormatFileError naming SourceName for every number; for destination-side
// numbers the upload's name on the server follows as info.
QString FormatUploadError(const QString &SourceName, const QString &UploadName, int ErrorCode);

// "System error: " with the system message text of ErrorCode (a Windows
// error number or HRESULT) and the code as " (0x%.8X)".
QString FormatSystemError(std::uint32_t ErrorCode);

// FormatSystemError of the calling thread's errno, mapped.
QString FormatLastSystemError();
