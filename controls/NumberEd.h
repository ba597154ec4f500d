// Edits for numbers in the settings dialogs: integers in base 10, 16, 8 or 2
// with a prefix character ("$", "%", "!"), optionally split into bytes
// ("$01_$02"), with or without a range; floating-point values in the
// suite's float styles; and an up/down button pair that steps either.
#pragma once

#include "core/text/Exceptions.h"
#include "core/text/NumberUtils.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QPointer>

// The float styles of TFloatEdit: those of FloatToStrF, then engineering
// notation and engineering notation with SI prefix letters.
enum TNumFloatFormat { nfGeneral, nfExponent, nfFixed, nfNumber, nfCurrency, nfNormalized, nfPrefix };

// How TNumberEdit writes its value.
struct TNumberFormat
{
    TNumMode NumMode = nmDecimal;
    int Bits = 32;
    int Digits = 0; // minimum digits, 0: by Bits (decimal: none)
    int GroupDigits = 0; // digits per group, 0: no groups
    bool Prefix = true;
    bool Bytes = false; // one number per byte, joined by "_"
};

// The text of Value as TNumberEdit shows it.
QString FormatNumberText(qint64 Value, const TNumberFormat &Format);
// The value of Text: parts split by "_" are bytes, most significant first;
// with Prefix each part's first character picks its base, else InputMode.
// ConvertError is set when a part does not convert (the part then adds 0)
// and cleared otherwise; an empty text (or a lone sign or prefix) gives 0
// and leaves ConvertError alone.
qint64 ParseNumberText(const QString &Text, bool Prefix, TNumMode InputMode, bool &ConvertError);
// Whether Key may be typed into a number edit showing Text (WhollySelected:
// typing replaces it all). With Prefix, InputMode becomes the base of the
// number's prefix (Key's own when typing starts a new number).
bool IsValidNumberChar(QChar Key, const QString &Text, bool WhollySelected, bool Prefix, TNumMode &InputMode);
// Whether Key may be typed into a float edit.
bool IsValidFloatChar(QChar Key);
// The text of Value in Format with Precision significant digits and Digits
// decimals (or exponent digits).
QString FloatToStrFmt(TNumFloatFormat Format, int Precision, int Digits, double Value);

// A value outside the range of a TRangeEdit: "Range check error (0 .. 65535)",
// the limits written in the edit's base with its prefix.
class EUserRangeError : public Exception
{
public:
    EUserRangeError(qint64 Min, qint64 Max, TNumMode NumMode);
};

// The common part: alignment, select-all on entry and the character filter.
class TCustomNumEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TCustomNumEdit(QWidget *Parent = nullptr);

    void SetAutoSelect(bool Value) { FAutoSelect = Value; }
    bool AutoSelect() const { return FAutoSelect; }
    // Steps the value by Delta (the up/down buttons).
    virtual void IncrementValue(int Delta) = 0;

protected:
    // Whether a typed character is taken; a refused one beeps.
    virtual bool IsValidChar(QChar Key);
    void keyPressEvent(QKeyEvent *Event) override;
    void focusInEvent(QFocusEvent *Event) override;

private:
    bool FAutoSelect = true;
};

class TNumberEdit : public TCustomNumEdit
{
    Q_OBJECT
public:
    explicit TNumberEdit(QWidget *Parent = nullptr);

    // The value of the text as typed.
    qint64 Value();
    virtual void SetValue(qint64 Value);
    void IncrementValue(int Delta) override;
    // Whether the last reading of the text failed.
    bool CheckError() const { return FConvertError; }

    const TNumberFormat &Format() const { return FFormat; }
    void SetBits(int Value); // 0 counts as 32
    void SetDigits(int Value);
    void SetGroupDigits(int Value);
    void SetPrefix(bool Value);
    void SetBytes(bool Value);
    void SetNumMode(TNumMode Value);

protected:
    bool IsValidChar(QChar Key) override;
    void keyReleaseEvent(QKeyEvent *Event) override;
    void focusOutEvent(QFocusEvent *Event) override;
    void SetFormat(const TNumberFormat &Format);

    qint64 FValue = 0;

private:
    // Sets one field of the format and writes the value again.
    template <typename T> void Change(T TNumberFormat::*Field, T Value)
    {
        TNumberFormat F = FFormat;
        F.*Field = Value;
        SetFormat(F);
    }

    TNumberFormat FFormat;
    TNumMode FInpNumMd = nmDecimal;
    bool FConvertError = false;
};

// A number edit with a range: values set are clamped to it; a typed value
// outside it beeps when the edit is left, keeps the focus and reports the
// range (unless RangeCheck is off). MinValue = MaxValue: no range.
class TRangeEdit : public TNumberEdit
{
    Q_OBJECT
public:
    explicit TRangeEdit(QWidget *Parent = nullptr);

    void SetValue(qint64 Value) override;
    qint64 MinValue() const { return FMinValue; }
    qint64 MaxValue() const { return FMaxValue; }
    void SetMinValue(qint64 Value);
    void SetMaxValue(qint64 Value);
    bool RangeCheck() const { return FRangeCheck; }
    void SetRangeCheck(bool Value) { FRangeCheck = Value; }
    bool RangeError() const { return FRangeError; }

protected:
    void focusOutEvent(QFocusEvent *Event) override;

private:
    qint64 FMinValue = 0;
    qint64 FMaxValue = 100;
    bool FRangeCheck = true;
    bool FRangeError = false;
};

class TFloatEdit : public TCustomNumEdit
{
    Q_OBJECT
public:
    explicit TFloatEdit(QWidget *Parent = nullptr);

    // The value of the text; raises EConvertError for a text that is no
    // number ("" and a lone sign give the stored value).
    double Value();
    void SetValue(double Value);
    void IncrementValue(int Delta) override;

    void SetDigits(int Value);
    void SetDecimal(int Value);
    void SetFloatFormat(TNumFloatFormat Value);
    void SetThSeparator(QChar Value);
    void SetStepMultiplier(double Value) { FMult = Value; }

protected:
    bool IsValidChar(QChar Key) override;
    void keyReleaseEvent(QKeyEvent *Event) override;
    void focusOutEvent(QFocusEvent *Event) override;

private:
    void ShowValue();
    // Reads the text; a conversion error is shown, the stored value kept.
    void ReadValue();

    int FDigits = 10;
    int FDecimal = 2;
    double FMult = 1.0;
    double FValue = 0;
    TNumFloatFormat FFloatFormat = nfFixed;
    QChar FThSep; // null: no thousands separator
};

// A pair of up/down buttons beside a number edit of the same parent; each
// click steps the edit by Increment. Plus and minus keys click too.
class TNumUpDown : public QAbstractButton
{
    Q_OBJECT
public:
    enum TUDAlignButton { udLeft, udRight };

    explicit TNumUpDown(QWidget *Parent = nullptr);

    // Raises Exception "%s is already associated with %s" when another pair
    // of the same parent steps Value; a control of another parent or no
    // number edit leaves the pair without associate.
    void SetAssociate(QWidget *Value);
    TCustomNumEdit *Associate() const { return static_cast<TCustomNumEdit *>(FAssociate.data()); }
    void SetIncrement(int Value) { FIncrement = Value; }
    int Increment() const { return FIncrement; }
    void SetAlignButton(TUDAlignButton Value);

    void UpClick();
    void DownClick();

    QSize sizeHint() const override { return {16, 21}; }

signals:
    void upClicked();
    void downClicked();

protected:
    void paintEvent(QPaintEvent *Event) override;
    void mousePressEvent(QMouseEvent *Event) override;
    void mouseReleaseEvent(QMouseEvent *Event) override;
    void keyPressEvent(QKeyEvent *Event) override;
    bool eventFilter(QObject *Watched, QEvent *Event) override;

private:
    void Align();
    QRect UpRect() const;
    QRect DownRect() const;

    // A widget pointer: it is compared while the edit is being destroyed.
    QPointer<QWidget> FAssociate;
    int FIncrement = 1;
    TUDAlignButton FAlignButton = udRight;
    bool FUpPressed = false;
    bool FDownPressed = false;
};
