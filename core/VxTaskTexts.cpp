// Texts of log modes, run results and copy actions.

#include "core/VxUtils.h"

#include "core/StringUtils.h"
#include "core/Translate.h"

QString GetLogModeText(int LogMode)
{
    // N_ only marks the texts for the catalogue. The table is built once, so the translation is
    // left to the Tr call below, which follows the current language.
    static const char *const levels[] = {N_("Off"), N_("Short"), N_("Long"), N_("Verbose")};
    // The low two bits are the level, which keeps the index within 0 to 3 for every input.
    const int level = LogMode & 3;
    QString result = Tr(levels[level]);
    if (level == 0)
        return result;
    QString letters;
    // Bit 0x04 shows as a different letter by level and not at all at level 3. Example: 0xC6 is
    // level 2 with 0x04, 0x80 and 0x40 set and gives "Long (SEP)" when untranslated.
    if (LogMode & 0x04) {
        if (level == 2)
            letters += QLatin1Char('S');
        else if (level == 1)
            letters += QLatin1Char('W');
    }
    if (LogMode & 0x80)
        letters += QLatin1Char('E');
    if (LogMode & 0x40)
        letters += QLatin1Char('P');
    if (!letters.isEmpty())
        result += QStringLiteral(" (") + letters + QLatin1Char(')');
    return result;
}

QString GetLogIndent(int LogLevel)
{
    return LogLevel == 3 ? QStringLiteral("     -> ") : MakeBlanks(6);
}

QString GetTaskResultText(int ErrorStatus)
{
    static const char *const texts[] = {
        N_("Task not found"),
        N_("Destination path not found"),
        N_("Source directory not found"),
        N_("Errors during backup"),
        N_("The backup was aborted by the user or due to an error"),
        N_("Invalid task configuration"),
    };
    // Status 1 is the first text, hence the - 1; 0, negative values and 7 upwards get the general
    // text. The bound 6 must change together with the table.
    const QString text = ErrorStatus >= 1 && ErrorStatus <= 6 ? Tr(texts[ErrorStatus - 1]) : Tr("Unexpected error");
    return text + QLatin1Char('!');
}

QString GetDirErrorText(int Code)
{
    // 2 and 3 are ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND. The "%s" stays in the result for
    // the caller to fill in.
    if (Code == 2 || Code == 3)
        return Tr("Directory \"%s\" not found!");
    return Tr("Error accessing directory: \"%s\"");
}

QString GetCopyActionText(bool Restore, bool Compressed, bool Encrypted)
{
    const QString pack = Restore ? Tr("uncompressing") : Tr("compressing");
    const QString crypt = Restore ? Tr("decrypting") : Tr("encrypting");
    QString action;
    if (Compressed && Encrypted)
        action = pack + QLatin1Char(' ') + Tr("and") + QLatin1Char(' ') + crypt;
    else if (Compressed)
        action = pack;
    else if (Encrypted)
        action = crypt;
    else
        action = Tr("copying");
    // Capitalised only after joining, so the same lower-case words serve in first and second
    // place. The test keeps an empty translation from being indexed.
    if (!action.isEmpty())
        action[0] = action[0].toUpper();
    // The three "%s" are left for the caller, in this order. Compressed and encrypted without
    // Restore gives "Compressing and encrypting of ..." when untranslated.
    return action + QLatin1Char(' ') + Tr("of \"%s\" (%s) to \"%s\"");
}
