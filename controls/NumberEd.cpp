/*
 * Turns integers and floating-point values into text and back, and offers this as line edits with
 * a pair of step buttons. IsValidChar filters typed keys before the line edit sees them; a key
 * release reads the text into FValue, and leaving the edit reads it again and normally writes it
 * back in the set format. TNumberEdit does so through ParseNumberText and FormatNumberText, and
 * its virtual SetValue is where TRangeEdit clamps, so steps and format changes stay in range too.
 * TNumUpDown follows its edit through an event filter and steps it by IncrementValue.
 */
#include "controls/NumberEd.h"

#include "controls/VxForm.h"
#include "controls/WinUtils.h"
#include "core/seams/MsgDialogs.h"
#include "core/text/ExtSysUtils.h"
#include "core/text/MathUtils.h"
#include "core/text/StringUtils.h"
#include "core/text/Translate.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QTimer>

#include <cmath>

namespace {

// What a base needs for reading and writing. DigitsPerByte is the width of the largest byte: 255
// is FF, 377, 11111111 or 255.
struct TModeInfo
{
    int Base;
    QChar Prefix; // null: none
    int DigitsPerByte;
};

TModeInfo ModeInfo(TNumMode Mode)
{
    switch (Mode) {
    case nmHex:
        return {16, QLatin1Char('$'), 2};
    case nmOctal:
        return {8, QLatin1Char('%'), 3};
    case nmBin:
        return {2, QLatin1Char('!'), 8};
    case nmDecimal:
    case nmZeroDec:
        break;
    }
    return {10, QChar(), 3};
}

// A character that is no prefix, such as a digit or a sign, means decimal; nmZeroDec never comes
// from here.
TNumMode ModeOfPrefix(QChar C)
{
    if (C == QLatin1Char('$'))
        return nmHex;
    if (C == QLatin1Char('%'))
        return nmOctal;
    if (C == QLatin1Char('!'))
        return nmBin;
    return nmDecimal;
}

bool IsDecimal(TNumMode Mode)
{
    return Mode == nmDecimal || Mode == nmZeroDec;
}

// Digits that hold 2^Bits in Base, rounded half to even; 2^Bits must fit
// 64 bits signed, so larger widths count as 62 bits.
int DigitsForBits(int Bits, int Base)
{
    // 32 bits in octal give 10.67 + 0.5 = 11.17, so 11 digits. In hex they give exactly 8.5, which
    // goes to the even 8, while 12 bits give 3.5 and go to 4.
    const double Exact = std::min(Bits, 62) * std::log(2.0) / std::log(double(Base)) + 0.5;
    const double Floor = std::floor(Exact);
    // The quotient of two logarithms may miss an exact half by a tiny error, hence the tolerance;
    // lround alone would round halves away from zero.
    if (std::fabs(Exact - Floor - 0.5) < 1e-9)
        return int(std::fmod(Floor, 2.0) == 0 ? Floor : Floor + 1);
    return int(std::lround(Exact));
}

// One number (a whole value or a byte) in Mode.
QString FormatPart(qint64 Value, TNumMode Mode, int Digits, int Group, bool Prefix)
{
    if (IsDecimal(Mode))
        return IntToDecGrouped(Digits, Group, Mode == nmZeroDec, Value);
    // The other bases write the low 32 bits as an unsigned number, so -1 in hex shows as FFFFFFFF.
    // Decimal above keeps the sign and all 64 bits.
    const quint32 Low = quint32(quint64(Value) & 0xFFFFFFFFu);
    QString Text = Mode == nmHex     ? IntToHexGrouped(Low, Digits, Group)
                   : Mode == nmOctal ? IntToOctGrouped(Low, Digits, Group)
                                     : IntToBinGrouped(Low, Digits, Group);
    return Prefix ? ModeInfo(Mode).Prefix + Text : Text;
}

bool ConvertPart(const QString &Part, TNumMode Mode, qint64 &Value)
{
    switch (Mode) {
    case nmHex:
        return TryHexStrToInt64(Part, Value);
    case nmOctal:
        return TryOctStrToInt64(Part, Value);
    case nmBin:
        return TryBinStrToInt64(Part, Value);
    case nmDecimal:
    case nmZeroDec:
        break;
    }
    // Decimal parts are 32-bit numbers.
    bool Ok = false;
    // Blanks may separate digit groups, so they go before the conversion.
    Value = RemoveBlanks(Part).toInt(&Ok);
    return Ok;
}

// Unlike FormatPart this pads and groups nothing: 65535 in hex becomes "$FFFF".
QString RangeLimit(qint64 Value, TNumMode Mode)
{
    const TModeInfo Info = ModeInfo(Mode);
    if (IsDecimal(Mode))
        return QString::number(Value);
    return Info.Prefix + QString::number(Value, Info.Base).toUpper();
}

} // namespace

QString FormatNumberText(qint64 Value, const TNumberFormat &Format)
{
    const TModeInfo Info = ModeInfo(Format.NumMode);
    const int Bits = Format.Bits == 0 ? 32 : Format.Bits;
    int Digits = Format.Digits;
    // Plain decimal keeps 0, which means no minimum width; the other modes, nmZeroDec included,
    // are padded to the width of Bits.
    if (Format.NumMode != nmDecimal && Digits == 0)
        Digits = DigitsForBits(Bits, Info.Base);
    if (!Format.Bytes)
        return FormatPart(Value, Format.NumMode, Digits, Format.GroupDigits, Format.Prefix);
    QStringList Parts;
    // Rounds up to whole bytes: 12 bits still need two parts.
    const int Count = (Bits + 7) / 8;
    for (int i = 0; i < Count; ++i) {
        // The lowest byte comes off first and is put in front, so the highest ends up leftmost.
        // 258 with 16 bits in hex yields "$02", then 258 / 256 = 1 yields "$01", joined as
        // "$01_$02". The digits per byte replace Format.Digits here.
        Parts.prepend(FormatPart(Value & 0xFF, Format.NumMode, Info.DigitsPerByte, Format.GroupDigits, Format.Prefix));
        Value /= 256;
    }
    return Parts.join(QLatin1Char('_'));
}

qint64 ParseNumberText(const QString &Text, bool Prefix, TNumMode InputMode, bool &ConvertError)
{
    QString Rest = Text.trimmed();
    // Nothing typed yet but a sign or the prefix of a base.
    if (Rest.isEmpty() || (Rest.size() == 1 && QStringLiteral("+-$%!").contains(Rest.at(0))))
        return 0;
    // The base is chosen once, from the first character of the whole text, and holds for all parts
    // that follow.
    const TNumMode Mode = Prefix ? ModeOfPrefix(Rest.at(0)) : InputMode;
    ConvertError = false;
    // Bytes shift out of the top as in unsigned arithmetic.
    quint64 Result = 0;
    do {
        const QString Part = CutNextItem(Rest, QLatin1Char('_'));
        qint64 Value = 0;
        if (!ConvertPart(Part, Mode, Value)) {
            // A bad part counts as 0 but still takes its place, so the parts before it keep their
            // weight. The error stays set even when later parts convert.
            ConvertError = true;
            Value = 0;
        }
        // "1_2" gives 1, then 1 * 256 + 2 = 258.
        Result = Result * 256 + quint64(Value);
    } while (!Rest.isEmpty());
    return qint64(Result);
}

bool IsValidNumberChar(QChar Key, const QString &Text, bool WhollySelected, bool Prefix, TNumMode &InputMode)
{
    const QString Trimmed = Text.trimmed();
    // The first character of the number decides the base. If the text is empty or about to be
    // replaced, that character is the key itself: in "$1" an "F" is accepted as hex, but typed
    // over a full selection it is tested as decimal and refused.
    const QChar Ref = !Trimmed.isEmpty() && !WhollySelected ? Trimmed.at(0) : Key;
    if (Prefix)
        InputMode = ModeOfPrefix(Ref);
    const ushort Code = Key.unicode();
    // Control characters such as Backspace, and the blank, pass in any base.
    if (Code < 33)
        return true;
    // Must come before the cast to char, which keeps only the low byte: U+0130 would otherwise
    // pass as the digit "0" (0x30).
    if (Code > 255)
        return false;
    const char C = char(Code);
    const bool Digit = C >= '0' && C <= '9';
    switch (InputMode) {
    case nmHex:
        return C == '$' || Digit || (C >= 'A' && C <= 'F') || (C >= 'a' && C <= 'f');
    case nmOctal:
        return C == '%' || (C >= '0' && C <= '7');
    case nmBin:
        return C == '!' || C == '0' || C == '1';
    case nmDecimal:
    case nmZeroDec:
        break;
    }
    return C == '+' || C == '-' || Digit;
}

bool IsValidFloatChar(QChar Key)
{
    const ushort Code = Key.unicode();
    return Code < 33 || Key == QLatin1Char('+') || Key == QLatin1Char('-') || (Code >= '0' && Code <= '9')
           || Key == QLatin1Char('E') || Key == QLatin1Char('e') || Key == GetFormatSettings().DecimalSeparator;
}

QString FloatToStrFmt(TNumFloatFormat Format, int Precision, int Digits, double Value)
{
    const TFormatSettings Settings = GetFormatSettings();
    switch (Format) {
    case nfNormalized:
        return FloatToStrEng(Precision, Settings.DecimalSeparator, Value);
    case nfPrefix:
        return FloatToStrPrefix(Precision, QStringLiteral(" "), Settings.DecimalSeparator, Value);
    default:
        // The cast relies on the first five styles standing in the same order as in TFloatFormat;
        // a style added among them would shift the rest.
        return FloatToStrF(Value, TFloatFormat(Format), Precision, Digits, Settings);
    }
}

EUserRangeError::EUserRangeError(qint64 Min, qint64 Max, TNumMode NumMode)
    : Exception(TrDlg("Range check error") + QStringLiteral(" (") + RangeLimit(Min, NumMode) + QStringLiteral(" .. ")
                + RangeLimit(Max, NumMode) + QLatin1Char(')'))
{
}

// ---- TCustomNumEdit ---------------------------------------------------------

TCustomNumEdit::TCustomNumEdit(QWidget *Parent) : QLineEdit(Parent) {}

bool TCustomNumEdit::IsValidChar(QChar)
{
    return true;
}

void TCustomNumEdit::keyPressEvent(QKeyEvent *Event)
{
    const QString Typed = Event->text();
    // Shortcuts (copy, paste, select all) and keys without a character pass.
    if (Typed.size() == 1 && !(Event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))
        && !IsValidChar(Typed.at(0))) {
        MessageBeep();
        // An accepted event ends here, so the refused key does not travel on to the parent widget.
        Event->accept();
        return;
    }
    QLineEdit::keyPressEvent(Event);
}

// The selection waits for a zero timer, so it runs from the event loop once the focus change has
// been handled.
void TCustomNumEdit::focusInEvent(QFocusEvent *Event)
{
    QLineEdit::focusInEvent(Event);
    // A click places the caret where it lands; only a keyboard entry selects.
    if (FAutoSelect && Event->reason() != Qt::MouseFocusReason)
        QTimer::singleShot(0, this, &QLineEdit::selectAll);
}

// ---- TNumberEdit --------------------------------------------------------------

TNumberEdit::TNumberEdit(QWidget *Parent) : TCustomNumEdit(Parent)
{
    setText(QStringLiteral("0"));
}

qint64 TNumberEdit::Value()
{
    // Reading has a side effect: it updates FConvertError, which CheckError, keyReleaseEvent and
    // focusOutEvent rely on. FInpNumMd counts only while Prefix is off.
    return ParseNumberText(text(), FFormat.Prefix, FInpNumMd, FConvertError);
}

void TNumberEdit::SetValue(qint64 Value)
{
    if (Value != FValue)
        setModified(true);
    FValue = Value;
    // Written even when the value is unchanged, because the format may be new or the typed text
    // may differ from the formatted one.
    setText(FormatNumberText(Value, FFormat));
    setCursorPosition(int(text().size()));
}

void TNumberEdit::IncrementValue(int Delta)
{
    // Steps from FValue, which keyReleaseEvent keeps up with typing. The call is virtual, so a
    // TRangeEdit with limit 100 goes from 99 by 5 to 100.
    SetValue(FValue + Delta);
}

void TNumberEdit::SetFormat(const TNumberFormat &Format)
{
    FFormat = Format;
    // Rewrites the stored value, not the text, so the text is never parsed under a format it was
    // not written in.
    SetValue(FValue);
}

void TNumberEdit::SetBits(int Value)
{
    Change(&TNumberFormat::Bits, Value == 0 ? 32 : Value);
}

void TNumberEdit::SetDigits(int Value)
{
    Change(&TNumberFormat::Digits, Value);
}

void TNumberEdit::SetGroupDigits(int Value)
{
    Change(&TNumberFormat::GroupDigits, Value);
}

void TNumberEdit::SetPrefix(bool Value)
{
    Change(&TNumberFormat::Prefix, Value);
}

void TNumberEdit::SetBytes(bool Value)
{
    Change(&TNumberFormat::Bytes, Value);
}

void TNumberEdit::SetNumMode(TNumMode Value)
{
    // Change touches only the format, so the base for typing and parsing without a prefix has to
    // be set here as well.
    FInpNumMd = Value;
    Change(&TNumberFormat::NumMode, Value);
}

bool TNumberEdit::IsValidChar(QChar Key)
{
    // Typing over a full selection starts a new number, which may bring another prefix and so
    // another base.
    const bool WhollySelected = hasSelectedText() && selectedText().size() == text().size();
    return IsValidNumberChar(Key, text(), WhollySelected, FFormat.Prefix, FInpNumMd);
}

void TNumberEdit::keyReleaseEvent(QKeyEvent *Event)
{
    TCustomNumEdit::keyReleaseEvent(Event);
    // Remembers the state before this reading, so the beep comes once when the text turns invalid
    // and not again at the following keys.
    const bool WasError = FConvertError;
    FValue = Value();
    if (FConvertError && !WasError)
        MessageBeep();
}

void TNumberEdit::focusOutEvent(QFocusEvent *Event)
{
    const qint64 Typed = Value();
    if (FConvertError)
        MessageBeep();
    // Parts that did not convert count as 0, so an unreadable single number is replaced by 0, or
    // by the nearest limit in a TRangeEdit. SetValue does not read the text, so CheckError still
    // tells of the failure.
    SetValue(Typed);
    TCustomNumEdit::focusOutEvent(Event);
}

// ---- TRangeEdit ---------------------------------------------------------------

TRangeEdit::TRangeEdit(QWidget *Parent) : TNumberEdit(Parent) {}

void TRangeEdit::SetValue(qint64 Value)
{
    // std::clamp needs its lower bound first. Sorting the limits keeps that true while they are
    // set one after the other and the new minimum is briefly above the old maximum. Equal limits
    // switch the range off.
    if (FMinValue != FMaxValue)
        Value = std::clamp(Value, std::min(FMinValue, FMaxValue), std::max(FMinValue, FMaxValue));
    TNumberEdit::SetValue(Value);
}

void TRangeEdit::SetMinValue(qint64 Value)
{
    FMinValue = Value;
    // Setting a limit clamps the current value at once: with 0 .. 100 and the value 5, a minimum
    // of 10 makes it 10.
    SetValue(FValue);
}

void TRangeEdit::SetMaxValue(qint64 Value)
{
    FMaxValue = Value;
    SetValue(FValue);
}

void TRangeEdit::focusOutEvent(QFocusEvent *Event)
{
    // Reads the text directly and does not go through SetValue, which would clamp the value before
    // the check could see it.
    FValue = Value();
    if (FRangeCheck)
        FRangeError = FMinValue != FMaxValue && (FValue < FMinValue || FValue > FMaxValue);
    if (FRangeCheck && FRangeError) {
        MessageBeep();
        // Skips TNumberEdit's handler on purpose, since that one would clamp the value and rewrite
        // the text. The timer has this edit as its context, so nothing runs if the edit is gone by
        // then.
        QLineEdit::focusOutEvent(Event);
        // The value stays as typed and the edit keeps the focus until it
        // is mended; the message comes after the focus change has ended.
        QTimer::singleShot(0, this, [this] {
            setFocus(Qt::OtherFocusReason);
            // The exception is built for its text only and is not thrown.
            ShowErrorMessage(EUserRangeError(FMinValue, FMaxValue, Format().NumMode).Message());
        });
        return;
    }
    TNumberEdit::SetValue(FValue);
    // The base handler calls the virtual SetValue, so with RangeCheck off a value outside is
    // clamped here without a message: 150 in 0 .. 100 becomes 100.
    TNumberEdit::focusOutEvent(Event);
}

// ---- TFloatEdit ---------------------------------------------------------------

TFloatEdit::TFloatEdit(QWidget *Parent) : TCustomNumEdit(Parent)
{
    ShowValue();
}

double TFloatEdit::Value()
{
    QString Text = text();
    if (Text.isEmpty() || Text == QLatin1String(" ") || Text == QLatin1String("+") || Text == QLatin1String("-"))
        return FValue;
    double Result = 0;
    if (FFloatFormat == nfPrefix) {
        if (!TryStrToPrefixedFloat(Text, Result, GetFormatSettings().DecimalSeparator))
            throw EConvertError(SafeFormat(TrDlg("'%s' is not a valid floating point value"), {Text}));
        return Result;
    }
    const QChar DecSep = GetFormatSettings().DecimalSeparator;
    Text = RemoveBlanks(Text);
    // The edit writes its own thousands separator: it must read it back.
    if (!FThSep.isNull() && FThSep != DecSep)
        Text.remove(FThSep);
    Text.replace(DecSep, QLatin1Char('.'));
    bool Ok = false;
    Result = Text.toDouble(&Ok);
    // Text has been altered by now, so the message quotes the edit's own text.
    if (!Ok)
        throw EConvertError(SafeFormat(TrDlg("'%s' is not a valid floating point value"), {this->text()}));
    return Result;
}

void TFloatEdit::SetValue(double Value)
{
    if (Value != FValue) {
        FValue = Value;
        setModified(true);
    }
    ShowValue();
}

void TFloatEdit::ShowValue()
{
    QString Text;
    if (FFloatFormat == nfNormalized || FFloatFormat == nfPrefix)
        Text = FloatToStrFmt(FFloatFormat, FDigits, FDecimal, FValue);
    else
        // Separators are added below, as ThSeparator says.
        Text = FloatToStrFmt(FFloatFormat == nfNumber ? nfFixed : FFloatFormat, FDigits, FDecimal, FValue);
    setText(GroupDigits(Text, FThSep, false));
}

void TFloatEdit::IncrementValue(int Delta)
{
    // Takes up what was typed before stepping; if it does not convert, the message appears and the
    // step starts from the stored value. The step is Delta times the multiplier: 2 with 0.5 adds
    // 1.
    ReadValue();
    SetValue(Delta * FMult + FValue);
}

void TFloatEdit::SetDigits(int Value)
{
    FDigits = Value;
    ShowValue();
}

void TFloatEdit::SetDecimal(int Value)
{
    FDecimal = Value;
    ShowValue();
}

void TFloatEdit::SetFloatFormat(TNumFloatFormat Value)
{
    FFloatFormat = Value;
    ShowValue();
}

void TFloatEdit::SetThSeparator(QChar Value)
{
    FThSep = Value;
    ShowValue();
}

bool TFloatEdit::IsValidChar(QChar Key)
{
    return IsValidFloatChar(Key);
}

void TFloatEdit::ReadValue()
{
    try {
        // When Value throws, the assignment does not happen and FValue keeps the last good number.
        FValue = Value();
    } catch (const Exception &E) {
        MessageBeep();
        ShowErrorMessage(E.Message());
    }
}

void TFloatEdit::keyReleaseEvent(QKeyEvent *Event)
{
    TCustomNumEdit::keyReleaseEvent(Event);
    // Half-typed numbers ("1e") are no error yet: they are read on leaving.
    try {
        FValue = Value();
    } catch (const Exception &) {
    }
}

void TFloatEdit::focusOutEvent(QFocusEvent *Event)
{
    ReadValue();
    // Follows ReadValue so that the text shows what is stored, also after an error. Typing "1" and
    // then "e" stores 1 at the first key release; leaving reports "1e" and shows 1 again in the
    // set format.
    ShowValue();
    TCustomNumEdit::focusOutEvent(Event);
}

// ---- TNumUpDown ---------------------------------------------------------------

TNumUpDown::TNumUpDown(QWidget *Parent) : QAbstractButton(Parent)
{
    resize(16, 21);
    setFocusPolicy(Qt::TabFocus);
}

void TNumUpDown::SetAssociate(QWidget *Value)
{
    // Checked before anything changes, so the exception leaves the present associate in place.
    // Only pairs directly under the same parent are compared.
    if (Value && parentWidget()) {
        for (TNumUpDown *Other : parentWidget()->findChildren<TNumUpDown *>(Qt::FindDirectChildrenOnly))
            if (Other != this && Other->Associate() == Value)
                throw Exception(SafeFormat(TrDlg("%s is already associated with %s"),
                                           {Value->objectName(), Other->objectName()}));
    }
    if (FAssociate)
        FAssociate->removeEventFilter(this);
    FAssociate = nullptr;
    // The cast gives null for a null Value and for other kinds of widget, so these calls simply
    // detach the pair.
    auto *Edit = qobject_cast<TCustomNumEdit *>(Value);
    if (Edit && Edit->parentWidget() == parentWidget()) {
        FAssociate = Edit;
        // Lets eventFilter see the edit move or resize, so the buttons stay beside it.
        Edit->installEventFilter(this);
        Align();
    }
    update();
}

void TNumUpDown::SetAlignButton(TUDAlignButton Value)
{
    FAlignButton = Value;
    Align();
}

void TNumUpDown::Align()
{
    if (!FAssociate)
        return;
    const QRect A = FAssociate->geometry();
    // QRect::right() is the last column inside the edit: with left 10 and width 50 it is 59, so
    // the buttons start at 60.
    const int Left = FAlignButton == udRight ? A.right() + 1 : A.left() - width();
    setGeometry(Left, A.top(), 16, A.height());
}

bool TNumUpDown::eventFilter(QObject *Watched, QEvent *Event)
{
    if (Watched == FAssociate && (Event->type() == QEvent::Move || Event->type() == QEvent::Resize))
        Align();
    return QAbstractButton::eventFilter(Watched, Event);
}

QRect TNumUpDown::UpRect() const
{
    return QRect(0, 0, width(), height() / 2);
}

QRect TNumUpDown::DownRect() const
{
    // Takes the remainder, so an odd height leaves no gap: 21 splits into 10 above and 11 below.
    return QRect(0, height() / 2, width(), height() - height() / 2);
}

void TNumUpDown::UpClick()
{
    if (TCustomNumEdit *Edit = Associate())
        Edit->IncrementValue(FIncrement);
    // Emitted with or without an associate, so the pair also works alone through its signals; with
    // one, the edit has already been stepped.
    emit upClicked();
}

void TNumUpDown::DownClick()
{
    if (TCustomNumEdit *Edit = Associate())
        Edit->IncrementValue(-FIncrement);
    emit downClicked();
}

void TNumUpDown::mousePressEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton || !isEnabled())
        return;
    const bool Up = UpRect().contains(Event->position().toPoint());
    FUpPressed = Up;
    FDownPressed = !Up;
    update();
}

void TNumUpDown::mouseReleaseEvent(QMouseEvent *Event)
{
    if (Event->button() != Qt::LeftButton)
        return;
    // One step per press; holding does not repeat.
    if (UpRect().contains(Event->position().toPoint())) {
        // The flag is cleared before the step, because stepping a float edit may open an error
        // message and the button should not stay pressed meanwhile. The step needs press and
        // release in the same half.
        const bool Click = FUpPressed;
        FUpPressed = false;
        update();
        if (Click)
            UpClick();
    } else {
        const bool Click = FDownPressed;
        FDownPressed = false;
        update();
        if (Click)
            DownClick();
    }
}

void TNumUpDown::keyPressEvent(QKeyEvent *Event)
{
    if (Event->key() == Qt::Key_Plus)
        UpClick();
    else if (Event->key() == Qt::Key_Minus)
        DownClick();
    QAbstractButton::keyPressEvent(Event);
}

void TNumUpDown::paintEvent(QPaintEvent *)
{
    QPainter P(this);
    const auto DrawHalf = [&](const QRect &R, bool Pressed, QStyle::PrimitiveElement Arrow) {
        QStyleOptionButton Button;
        Button.initFrom(this);
        // initFrom sets the rectangle of the whole widget; without this both halves would be drawn
        // over the full area.
        Button.rect = R;
        Button.state |= Pressed ? QStyle::State_Sunken : QStyle::State_Raised;
        style()->drawPrimitive(QStyle::PE_PanelButtonBevel, &Button, &P, this);
        QStyleOption ArrowOption;
        ArrowOption.initFrom(this);
        ArrowOption.rect = R.adjusted(3, 2, -3, -2);
        style()->drawPrimitive(Arrow, &ArrowOption, &P, this);
    };
    DrawHalf(UpRect(), FUpPressed, QStyle::PE_IndicatorArrowUp);
    DrawHalf(DownRect(), FDownPressed, QStyle::PE_IndicatorArrowDown);
    if (hasFocus()) {
        QStyleOptionFocusRect Focus;
        Focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &Focus, &P, this);
    }
}
