/*
 * Sorts a bare file name into the kinds of short-lived files by its shape. For an FTP folder one
 * pattern decides, and its groups also give the final name, process and machine. A local name is
 * tried as the old write check, then through StagingFileOwner, then for the aside ending. A name
 * that fits nowhere comes back with the default kind None and owner 0.
 */
#include "core/fs/RunLeftovers.h"

#include "core/fs/StagingFiles.h"
#include "core/text/NameBytes.h"

#include <QRegularExpression>

namespace {

const QRegularExpression &OldWriteCheckPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^test-[0-9]{3}\\.tmp$"));
    return pattern;
}

const QRegularExpression &WriteCheckPattern()
{
    static const QRegularExpression pattern(QStringLiteral("^test-[0-9]{3}\\.vx[1-9][0-9]{0,9}-[0-9a-f]{8}\\.tmp$"));
    return pattern;
}

const QRegularExpression &AsidePattern()
{
    // ".~old", else ".~old2" ... where that name was taken.
    static const QRegularExpression pattern(QStringLiteral("^.+\\.~old(?:[1-9][0-9]*)?$"),
                                            QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

const QRegularExpression &FtpRunNamePattern()
{
    // The first group is greedy, so with two tags in a name the last one counts:
    // "a.vx12-0123abcd.tmp.vx34-89abcdef.tmp" gives process 34 and the final name
    // "a.vx12-0123abcd.tmp".
    static const QRegularExpression pattern(
        QStringLiteral("^(.+)\\.vx([1-9][0-9]{0,9})-([0-9a-f]{8})(?:-([1-9][0-9]{0,2}))?\\.(tmp|~old)$"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return pattern;
}

TRunLeftover RecogniseFtpRunName(const QString &FileName)
{
    TRunLeftover r;
    const QRegularExpressionMatch m = FtpRunNamePattern().match(MatchableName(FileName));
    if (!m.hasMatch())
        return r;
    r.Kind = m.captured(5).compare(QLatin1String("tmp"), Qt::CaseInsensitive) == 0 ? TLeftoverKind::FtpUpload
                                                                                     : TLeftoverKind::FtpAside;
    // Cut from FileName itself by positions found in its matchable form, which holds only while
    // both forms have the same length.
    r.Final = FileName.mid(m.capturedStart(1), m.capturedLength(1));
    r.Owner = m.captured(2).toLongLong();
    r.Machine = m.captured(3).toLower();
    return r;
}

} // namespace

TRunLeftover RecogniseRunLeftover(const QString &FileName, qint64 Size, TLeftoverPlace Place)
{
    if (Place == TLeftoverPlace::Ftp)
        return RecogniseFtpRunName(FileName);
    TRunLeftover r;
    if (FileName.isEmpty())
        return r;
    const QString text = MatchableName(FileName);
    if (Size == 0 && OldWriteCheckPattern().match(text).hasMatch()) {
        r.Kind = TLeftoverKind::WriteCheck;
        return r;
    }
    if (const qint64 owner = StagingFileOwner(FileName); owner != 0) {
        r.Owner = owner;
        // Must come before the other kinds: "test-007.vx12-0123abcd.tmp" has no leading dot and
        // would otherwise count as ArchiveStaging.
        if (WriteCheckPattern().match(text).hasMatch())
            r.Kind = TLeftoverKind::WriteCheck;
        else if (FileName.startsWith(QLatin1Char('.')) && FileName.endsWith(QLatin1String(".tmp")))
            r.Kind = TLeftoverKind::CopyStaging;
        else
            r.Kind = TLeftoverKind::ArchiveStaging;
        return r;
    }
    if (AsidePattern().match(text).hasMatch())
        r.Kind = TLeftoverKind::FtpAside;
    return r;
}

QString WriteCheckName(unsigned Number, const QString &Tag)
{
    // The number wraps to the three digits the patterns expect: 7 gives "test-007", 1234 gives
    // "test-234".
    return QStringLiteral("test-%1.%2.tmp").arg(Number % 1000, 3, 10, QLatin1Char('0')).arg(Tag);
}
