/*
 * Maps the window layout and the type lists to settings keys and back. Pane shares are stored as
 * per mille text through PerMilleText and read by ReadPerMille; PaneSize turns such a share into a
 * size within limits. The type lists are numbered sections under a count, so reader and writer
 * must agree on both.
 */
#include "editor/EditorState.h"

#include "core/settings/VxUtils.h"

namespace {

const QString MainWindow = QStringLiteral("MainWindow");
const QString Backup = QStringLiteral("Backup");
const QChar PerMilleSign(0x2030);

QString FilterSection(int Index)
{
    return QStringLiteral("Filter") + QString::number(Index);
}

} // namespace

// Blanks before the sign are trimmed and text after it is ignored: "950‰" gives 950, while "95.5‰"
// is no integer and gives 0, which PaneSize takes as no stored share.
int ReadPerMille(const QString &Value)
{
    const qsizetype sign = Value.indexOf(PerMilleSign);
    if (sign < 0)
        return 0;
    bool ok = false;
    const int value = Value.left(sign).trimmed().toInt(&ok);
    return ok ? value : 0;
}

QString PerMilleText(int Value)
{
    return QString::number(Value) + PerMilleSign;
}

// Both limits are inclusive. With Total 800, LowDiv 4, HighNum 3 and HighDiv 4, sizes from 200 to
// 600 are kept: 500 per mille gives 400, while 950 gives 760 and is replaced by the design share,
// which isn't checked itself. Neither divisor may be 0.
int PaneSize(int PerMille, int DesignPerMille, int Total, int LowDiv, int HighNum, int HighDiv)
{
    const int size = int(qint64(PerMille) * Total / 1000);
    if (PerMille <= 0 || size < Total / LowDiv || size > qint64(Total) * HighNum / HighDiv)
        return int(qint64(DesignPerMille) * Total / 1000);
    return size;
}

void ReadFormProps(const TMemIniFile &Ini, int DefWidth, int DefHeight, int CurWidth, int CurHeight, int MonitorDpi,
                   TFormProps &Props)
{
    TFormPos &pos = Props.FormPos;
    Props.ws = Ini.ReadInteger(MainWindow, QStringLiteral("WindowState"), 0);
    pos.dpi = Ini.ReadInteger(MainWindow, QStringLiteral("PixelsPerInch"), MonitorDpi);
    pos.xprim = Ini.ReadInteger(MainWindow, QStringLiteral("Left"), 50);
    // Without MultLeft the value comes from DualMonPos, whose default is 50 and not Left.
    if (Ini.ValueExists(MainWindow, QStringLiteral("MultLeft")))
        pos.xmult = Ini.ReadInteger(MainWindow, QStringLiteral("MultLeft"), pos.xprim);
    else
        pos.xmult = Ini.ReadInteger(MainWindow, QStringLiteral("DualMonPos"), 50);
    pos.yprim = Ini.ReadInteger(MainWindow, QStringLiteral("Top"), 50);
    pos.ymult = Ini.ReadInteger(MainWindow, QStringLiteral("MultTop"), pos.yprim);
    pos.w = Ini.ReadInteger(MainWindow, QStringLiteral("Width"), CurWidth);
    // With DefWidth 1000 a width of 899 becomes 1000 and 900 stays; the height below has no such
    // tolerance.
    if (qint64(pos.w) * 10 < qint64(DefWidth) * 9)
        pos.w = DefWidth;
    pos.h = Ini.ReadInteger(MainWindow, QStringLiteral("Height"), CurHeight);
    if (pos.h < DefHeight)
        pos.h = DefHeight;
    Props.CWidth = ReadPerMille(Ini.ReadString(MainWindow, QStringLiteral("AutoWidth"), QString()));
    Props.SHeight = ReadPerMille(Ini.ReadString(MainWindow, QStringLiteral("SelectionsHeight"), QString()));
}

void WriteFormProps(TMemIniFile &Ini, const TFormProps &Props, int MonitorDpi)
{
    Ini.WriteInteger(MainWindow, QStringLiteral("WindowState"), Props.ws);
    // A copy, so that the dpi can be replaced without touching the caller's Props.
    TFormPos pos = Props.FormPos;
    pos.dpi = MonitorDpi;
    WriteFormPosKeys(Ini, MainWindow, pos);
    Ini.WriteString(MainWindow, QStringLiteral("AutoWidth"), PerMilleText(Props.CWidth));
    Ini.WriteString(MainWindow, QStringLiteral("SelectionsHeight"), PerMilleText(Props.SHeight));
}

TTypeLists ReadTypeLists(const TMemIniFile &Ini, const TTimePeriod &NewPeriod)
{
    TTypeLists result;
    // A negative count becomes 0, and the upper bound keeps a damaged count from making the loop
    // run long.
    const int count = std::clamp(Ini.ReadInteger(Backup, QStringLiteral("FilterCount"), 0), 0, MaxTypeLists);
    for (int i = 0; i < count; ++i) {
        const QString section = FilterSection(i);
        const QString name = Ini.ReadString(section, QStringLiteral("Name"), QString());
        // The gap closes: with Filter1 unnamed, Filter2 becomes entry 1 and is written back as
        // Filter1.
        if (name.isEmpty())
            continue;
        auto list = std::make_unique<TExtensionList>(NewPeriod, sdmNormal);
        list->InclMode = Ini.ReadInteger(section, QStringLiteral("Mode"), buExclude) == buInclude ? buInclude
                                                                                                  : buExclude;
        list->Include.SetCommaText(Ini.ReadString(section, QStringLiteral("Include"), QString()));
        list->Exclude.SetCommaText(Ini.ReadString(section, QStringLiteral("Exclude"), QString()));
        result.push_back({name, std::move(list)});
    }
    return result;
}

void WriteTypeLists(TMemIniFile &Ini, const TTypeLists &Lists)
{
    // Erasing first leaves no sections of a longer earlier list and no key of a mode a list no
    // longer uses.
    for (int i = 0; i < MaxTypeLists; ++i)
        Ini.EraseSection(FilterSection(i));
    const int count = std::min(int(Lists.size()), MaxTypeLists);
    Ini.WriteInteger(Backup, QStringLiteral("FilterCount"), count);
    for (int i = 0; i < count; ++i) {
        const QString section = FilterSection(i);
        const TExtensionList &list = *Lists[i].List;
        Ini.WriteString(section, QStringLiteral("Name"), Lists[i].Name);
        Ini.WriteInteger(section, QStringLiteral("Mode"), list.InclMode);
        if (list.InclMode == buExclude)
            Ini.WriteString(section, QStringLiteral("Exclude"), list.Exclude.CommaText());
        else
            Ini.WriteString(section, QStringLiteral("Include"), list.Include.CommaText());
    }
}
