// Exception classes of the suite. Classes raise exceptions derived from
// Exception; general functions return error codes instead.
#pragma once

#include <QString>
#include <exception>

// The general exception class: a message and an optional error code.
class Exception : public std::exception
{
public:
    explicit Exception(QString Message, int Code = 0)
        : FMessage(std::move(Message)), FCode(Code), FUtf8(FMessage.toUtf8()) {}

    const QString &Message() const noexcept { return FMessage; }
    int Code() const noexcept { return FCode; }
    const char *what() const noexcept override { return FUtf8.constData(); }

private:
    QString FMessage;
    int FCode;
    QByteArray FUtf8;
};

// A text that cannot be converted to a value, or a pattern that does not fit
// its arguments.
class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

// An input/output failure; Code() is the system error code.
class EInOutError : public Exception
{
public:
    using Exception::Exception;
    int ErrorCode() const noexcept { return Code(); }
};

// A file or device that cannot be written. Without arguments: a write to a
// device other than a file failed ("Stream write error"); otherwise the
// message (for files "Error writing to "%s"") and the system error code.
class EWriteError : public Exception
{
public:
    using Exception::Exception;
    EWriteError();
};

// A file that exists but cannot be read ("Cannot open file "%s". %s").
class EFOpenError : public Exception
{
public:
    using Exception::Exception;
};
