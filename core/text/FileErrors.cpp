// Log texts of the file operations' error word.

#include "core/text/FileErrors.h"

#include "core/text/ExtSysUtils.h"
#include "core/text/Translate.h"

#include <iterator>

namespace {

// The severity is a number in its four bits, not a set of flags: esError2 (0x0300) equals esError
// and esWarning combined, so the field must be compared whole.
QString SeverityPrefix(int ErrorCode)
{
    switch (ErrorCode & emSeverity) {
    case esError: return Tr("Error - ");
    case esWarning: return Tr("Warning - ");
    case esError2: return Tr("Error(2) - ");
    default: return QString();
    }
}

// Name for the "(-> name)" tail; an empty result makes FormatFileError leave the tail out.
QString OperationName(int ErrorCode)
{
    switch (ErrorCode & emOperation) {
    case eoCopy: return Tr("Copy");
    case eoGZip: return Tr("gzip");
    case eoGUnzip: return Tr("gunzip");
    case eoZip: return Tr("Zip");
    case eoEncrypt: return Tr("Encrypt");
    case eoDecrypt: return Tr("Decrypt");
    case eoUnzip: return Tr("Unzip");
    default: return QString();
    }
}

// Texts of the numbers 1 to 39, by number.
constexpr const char *NumberTexts[] = {
    nullptr,
    N_("Could not create file"),
    N_("Could not open file"),
    N_("Could not close file"),
    N_("Could not read from file"),
    N_("Could not write to file"),
    N_("Attributes could not be set"),
    N_("Low disk space"),
    N_("Illegal file header"),
    N_("Corrupt file"),
    N_("Encryption failed"),
    N_("Decryption failed"),
    N_("Verification failed"),
    N_("Path too long"),
    N_("File not found"),
    N_("Timestamp could not be set"),
    N_("Error copying document summary"),
    N_("Timeout error on copying file"),
    N_("Undefined stream"),
    N_("Permissions could not be copied"),
    N_("File already exists"),
    N_("Size mismatch"),
    N_("Could not open destination file for verification"),
    N_("Could not create directory"),
    N_("Could not read from FTP"),
    N_("Could not write to FTP"),
    N_("Could not connect to FTP server"),
    N_("FTP connection was closed by server"),
    N_("Could not open FTP data connection"),
    N_("Timeout error on copying file via FTP"),
    N_("Different content"),
    N_("Error creating new zip segment"),
    N_("Illegal zip signature"),
    N_("Could not extract file"),
    N_("Unsupported file format"),
    N_("Could not rename temporary file"),
    N_("Error reading next zip segment"),
    N_("Error copying alternate data streams"),
    N_("Error deleting file"),
    N_("Error renaming file"),
};
// A text's position is its error number, so a new number needs its text at the matching index. The
// assertion below catches a wrong count, but not two texts in the wrong order.
constexpr int LastNumber = static_cast<int>(std::size(NumberTexts)) - 1;
static_assert(LastNumber == errRename);

// Severity prefix and number text; for number 0 the success text alone.
QString ErrorMessage(int ErrorCode)
{
    // Number 0 means success whatever the other bits hold, so 0x0200 gives no "Warning - " prefix.
    const int number = ErrorCode & emNumber;
    if (number == 0)
        return SystemMessageText(ERROR_SUCCESS);
    // errUserBreak (128) lies beyond the table and must be tested before the range check. An
    // unknown number shows the whole word: 0x1128 has number 40, past the last entry 39, and gives
    // "$00001128".
    QString text;
    if (number == errUserBreak)
        text = Tr("Terminated by user");
    else if (number <= LastNumber)
        text = Tr(NumberTexts[number]);
    else
        text = SafeFormat(Tr("Unknown error code ($%.8x)"), {ErrorCode});
    return SeverityPrefix(ErrorCode) + text;
}

// Looks at the number alone, so severity and operation do not affect which side is blamed.
bool IsDestinationError(int ErrorCode)
{
    switch (ErrorCode & emNumber) {
    case errCreate:
    case errWrite:
    case errAttributes:
    case errPathTooLong:
    case errTimeStamp:
    case errFileExists:
    case errCreateDir:
    case errFtpWrite:
    case errRenameTemp:
        return true;
    default:
        return false;
    }
}

} // namespace

// Puts the parts together: 0x1105 with file a.txt and info "Access denied" gives: Error - Could
// not write to file: "a.txt" (Access denied) (-> Copy).
QString FormatFileError(int ErrorCode, const QString &FileName, const QString &Info)
{
    const QString message = ErrorMessage(ErrorCode);
    const QString op = OperationName(ErrorCode);
    // The tail is formatted apart from the message, so a '%' in a translated
    // number text cannot spoil the pattern.
    if (FileName.isEmpty())
        return op.isEmpty() ? message : message + SafeFormat(Tr(" (-> %s)"), {op});
    // FileName is known to be filled from here on. Once the case with both parts empty is gone,
    // each later test needs to look at just one part.
    if (Info.isEmpty() && op.isEmpty())
        return message + SafeFormat(Tr(": \"%s\""), {FileName});
    if (op.isEmpty())
        return message + SafeFormat(Tr(": \"%s\" (%s)"), {FileName, Info});
    if (Info.isEmpty())
        return message + SafeFormat(Tr(": \"%s\" (-> %s)"), {FileName, op});
    return message + SafeFormat(Tr(": \"%s\" (%s) (-> %s)"), {FileName, Info, op});
}

// errCreate names DestName, errOpen names SourceName. An empty name on the chosen side drops the
// name from the line; the other one is not used instead.
QString FormatCopyError(const QString &SourceName, const QString &DestName, int ErrorCode)
{
    return FormatFileError(ErrorCode, IsDestinationError(ErrorCode) ? DestName : SourceName, QString());
}

// 0x1119 (errFtpWrite with eoCopy) for a.txt uploaded as x1 gives: Error - Could not write to FTP:
// "a.txt" (uploaded as "x1") (-> Copy). With an empty UploadName the parentheses disappear.
QString FormatUploadError(const QString &SourceName, const QString &UploadName, int ErrorCode)
{
    // An upload's name may be a hash of the copy's: only the source tells
    // the user which file failed.
    return FormatFileError(ErrorCode, SourceName,
                           IsDestinationError(ErrorCode) && !UploadName.isEmpty()
                               ? SafeFormat(Tr("uploaded as \"%s\""), {UploadName})
                               : QString());
}

// The system text goes in as an argument, so a '%' in it is harmless to the pattern. A code
// without a text still shows its number.
QString FormatSystemError(std::uint32_t ErrorCode)
{
    return SafeFormat(Tr("System error: %s"),
                      {SystemMessageText(ErrorCode) + SafeFormat(QStringLiteral(" (0x%.8X)"), {ErrorCode})});
}

// Call it straight after the failed operation: other library calls in between can change errno.
QString FormatLastSystemError()
{
    return FormatSystemError(GetLastSystemError());
}
