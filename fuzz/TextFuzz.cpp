// Readers of numbers, sizes, stored dates and times, paths, masks and item
// lists as they come from settings, task files and the command line.
//
// Input: lines; each is given to every reader, the first two also as a
// pair (mask and name, base folder and path).
#include "fuzz/FuzzSupport.h"

#include "core/fs/PathUtils.h"
#include "core/settings/StoredDates.h"
#include "core/text/NumberUtils.h"
#include "core/text/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *Data, std::size_t Size)
{
    vxfuzz::Prepare();
    const QByteArray input(reinterpret_cast<const char *>(Data), static_cast<qsizetype>(Size));
    // Empty parts are kept, so even an empty input gives one empty line, and "a\n" gives "a" and
    // "". Bytes that are not valid UTF-8 become replacement characters instead of ending the run.
    const QStringList lines = QString::fromUtf8(input).split(QLatin1Char('\n'));
    // One try block spans all lines: an Exception from any reader ends the whole input, so later
    // lines and the pair checks are then skipped.
    try {
        for (const QString &s : lines) {
            // Several readers write to the same outputs. The numbers are not checked, only that
            // the calls come back.
            qint64 n = 0;
            double d = 0;
            std::int64_t i = 0;
            TDateTime t = 0;
            (void)TryHexStrToInt64(s, n);
            (void)TryOctStrToInt64(s, n);
            (void)TryBinStrToInt64(s, n);
            (void)TryStrToPrefixedFloat(s, d);
            (void)TryStrToPrefixedFloat(s, d, QLatin1Char(','));
            (void)TryStrToByteSize(s, n);
            (void)TryParseInt64(s, i);
            (void)TryParseIntInRange(s, -1000, 1000, i);
            // Only a value its reader accepted is formatted. All three pairs share t, so each
            // formatter has to follow its own reader.
            if (TryReadStoredDate(s, t))
                (void)FormatStoredDate(t);
            if (TryReadStoredTime(s, t))
                (void)FormatStoredTime(t);
            if (TryReadStoredDateTime(s, t))
                (void)FormatStoredDateTime(t);
            (void)InsertGroupSeparators(s, 3, QLatin1Char('.'));
            (void)GroupDigits(s, QLatin1Char(','), false);
            (void)UnescapeChars(s);
            (void)ExpandEnvVars(s);
            (void)SplitCommaText(s);
            QString rest = s;
            (void)CutNextQuotedItem(rest, QLatin1Char(','), QLatin1Char('"'));
            // Starts again from the whole line, not from what the previous cut left in rest.
            rest = s;
            (void)CutNextInt(rest, QLatin1Char(','), -1);
            int pos = 0;
            (void)GetNextEnclosed(s, QLatin1Char('%'), pos);
            (void)ShortenPath(s, 20);
            (void)GetParentDir(s);
            (void)ExtractLastDir(s);
            (void)ChangeExtension(s, QStringLiteral(".zip"));
            (void)InsertSuffix(s, QStringLiteral("_1"));
            (void)ReplaceInvalidFileNameChars(s, QLatin1Char('_'));
            (void)IsRealDirName(s);
        }
        // A single line break is enough: "*.txt\na.txt" gives the mask "*.txt" and the name
        // "a.txt". Lines after the second take no part here.
        if (lines.size() >= 2) {
            (void)MatchesFileMask(lines[0], lines[1]);
            (void)MakeRelativePath(lines[0], lines[1]);
            (void)MakeAbsolutePath(lines[0], lines[1]);
            (void)ExpandRelativePath(lines[0], lines[1]);
            (void)ExtractCommonPath(lines[0], lines[1]);
            (void)IsParentPath(lines[0], lines[1]);
        }
    } catch (const Exception &) {
    }
    return 0;
}
