// A device that compares what is written into it with a reference as it
// comes, block by block: whatever a copy unpacks to, nothing is held but
// one block of the reference. The first difference, or data past the
// reference's end, fails the write and leaves the verdict; a writer that
// ends short of the reference's end leaves Complete() false.
#pragma once

#include <QIODevice>

#include <cstdint>

class TCompareWriteDevice : public QIODevice
{
    Q_OBJECT

public:
    enum TVerdict {
        cvEqual,   // equal so far
        cvContent, // a byte differs
        cvSize,    // more written than the reference holds
        cvRefRead  // the reference could not be read
    };

    // Ref is read from its current position, RefSize bytes to come; Buffer
    // (BufSize bytes, the caller's) takes its blocks.
    TCompareWriteDevice(QIODevice *Ref, qint64 RefSize, char *Buffer, qint64 BufSize);

    bool isSequential() const override { return true; }

    TVerdict Verdict() const { return FVerdict; }
    qint64 Written() const { return FWritten; }
    // Equal, and all of the reference matched.
    bool Complete() const { return FVerdict == cvEqual && FWritten == FRefSize; }
    // The system error code of the reference's failed read (cvRefRead).
    std::uint32_t RefError() const { return FRefError; }

protected:
    qint64 readData(char *Data, qint64 MaxSize) override;
    qint64 writeData(const char *Data, qint64 Size) override;

private:
    QIODevice *FRef;
    qint64 FRefSize;
    char *FBuffer;
    qint64 FBufSize;
    qint64 FWritten = 0;
    TVerdict FVerdict = cvEqual;
    std::uint32_t FRefError = 0;
};
