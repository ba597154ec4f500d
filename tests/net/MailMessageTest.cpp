/*
 * Tests the text handling behind an outgoing mail: cleaning and encoding header values, parsing
 * address and attachment entries, masking logins in an SMTP log, and collecting refused
 * recipients. Most tests run a table of inputs against expected results and print the failing
 * input. The header tests encode a text and read it back through DecodeHeader, so they check the
 * round trip rather than one exact encoding. The log mask and the recipient collector carry state
 * from line to line, so their tests feed one object a whole dialogue in order.
 */
#include "net/MailMessage.h"

#include <gtest/gtest.h>

namespace {

// Decodes a header value the way a reader does: encoded words joined,
// folding removed.
QString DecodeHeader(const QByteArray &Value)
{
    // Splitting at blanks also undoes folding: the line break before a continuation blank stays at
    // the end of the previous word, where trimmed() removes it. Each encoded word is decoded on
    // its own, so a character cut across two words would not come back and the round trip would
    // fail.
    QString result;
    for (QByteArray word : Value.split(' ')) {
        word = word.trimmed();
        if (word.startsWith("=?UTF-8?B?") && word.endsWith("?=")) {
            // Ten characters of prefix and two of suffix surround the payload: a word of 24
            // characters yields the 12 from index 10.
            result += QString::fromUtf8(QByteArray::fromBase64(word.mid(10, word.size() - 12)));
        } else {
            // A blank comes back only before a plain word that is not the first; between encoded
            // words it is dropped as mere separation.
            if (!result.isEmpty())
                result += QLatin1Char(' ');
            result += QString::fromLatin1(word);
        }
    }
    return result;
}

} // namespace

TEST(MailMessageTest, ControlCharactersNeverReachAHeader)
{
    const struct
    {
        QString In;
        QString Out;
    } cases[] = {
        {"Backup\r\nBcc: x@y", "BackupBcc: x@y"},
        {"a\tb\x1b[31m", "ab[31m"},
        {QString::fromUtf8("x\u0085y\u2028z\u2029"), "xyz"},
        {QString(QChar(0x7F)) + "del", "del"},
        {QString::fromUtf8("Überprüfung"), QString::fromUtf8("Überprüfung")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(HeaderSafeText(c.In), c.Out) << c.In.toStdString();
}

TEST(MailMessageTest, HeaderTextIsAsciiOrEncodedWords)
{
    EXPECT_EQ(EncodeHeaderText("Voskara: Backup on 2026-12-12"), "Voskara: Backup on 2026-12-12");
    // Line breaks inside a value are dropped, never sent.
    EXPECT_EQ(EncodeHeaderText("Daily\r\nBcc: x@y"), "DailyBcc: x@y");

    // The run of 1000 letters has no blank to fold at. Folding it as plain text would make
    // DecodeHeader add blanks, so it only passes as encoded words.
    const QString texts[] = {
        QString::fromUtf8("Überprüfung"),
        QString::fromUtf8("Sicherung \U0001F4BE von Größe ") + QString(200, QChar(0x00E4)),
        "ascii that looks like =?an encoded word?=",
        QString(1000, QLatin1Char('a')),
    };
    for (const QString &t : texts) {
        const QByteArray v = EncodeHeaderText(t);
        EXPECT_EQ(DecodeHeader(v), t) << v.toStdString();
        for (const QByteArray &line : v.split('\n')) {
            // Splitting at the line feed leaves the carriage return on a folded line, so it counts
            // towards the 78 and is let through by the character check below.
            EXPECT_LE(line.size(), 78) << v.toStdString();
            for (char ch : line)
                EXPECT_TRUE(ch == '\r' || (ch >= 0x20 && ch < 0x7F)) << v.toStdString();
        }
        // Continuation lines always begin with a blank.
        EXPECT_FALSE(v.contains("\r\n") && !v.contains("\r\n ")) << v.toStdString();
        // The check before this is met by a single good fold; equal counts demand a blank after
        // every line break.
        EXPECT_EQ(v.count("\r\n"), v.count("\r\n ")) << v.toStdString();
    }
}

TEST(MailMessageTest, AddressEntries)
{
    const struct
    {
        QString Entry;
        bool Valid;
        QString Name;
        QString Address;
        QByteArray Shown;
    } cases[] = {
        {"a@x", true, "", "a@x", "a@x"},
        {"  a@x  ", true, "", "a@x", "a@x"},
        {"Admin <admin@x>", true, "Admin", "admin@x", "\"Admin\" <admin@x>"},
        {" \"Doe, \\\"J\\\"\" < j@x > ", true, "Doe, \"J\"", "j@x", "\"Doe, \\\"J\\\"\" <j@x>"},
        {QString::fromUtf8("Jürgen <j@x>"), true, QString::fromUtf8("Jürgen"), "j@x", "=?UTF-8?B?SsO8cmdlbg==?= <j@x>"},
        {"", false, "", "", ""},
        {"Name <>", false, "Name", "", ""},
        {"a b@x", false, "", "a b@x", ""},
        {"a@x\r\nBcc: y@z", false, "", "a@x\r\nBcc: y@z", ""},
        {"a@x>", false, "", "a@x>", ""},
        {"<a<b@x>", false, "", "a<b@x", ""},
        {"Name <a@x", false, "", "Name <a@x", ""},
    };
    for (const auto &c : cases) {
        TMailAddress a;
        EXPECT_EQ(ParseMailAddress(c.Entry, a), c.Valid) << c.Entry.toStdString();
        EXPECT_EQ(a.Address, c.Address) << c.Entry.toStdString();
        // A refused entry is compared by Address alone, so Name and Shown in those rows have no
        // effect.
        if (c.Valid) {
            EXPECT_EQ(a.Name, c.Name) << c.Entry.toStdString();
            EXPECT_EQ(FormatMailAddress(a), c.Shown) << c.Entry.toStdString();
        }
    }
}

TEST(MailMessageTest, HeaderFieldNames)
{
    EXPECT_EQ(HeaderFieldName("User-Agent"), "User-Agent");
    EXPECT_EQ(HeaderFieldName("X-A: b\r\nBcc"), "X-AbBcc");
    EXPECT_EQ(HeaderFieldName(" :\r\n"), "");
}

TEST(MailMessageTest, AttachmentLines)
{
    // The first bar ends the file name, so "/l/a|b.txt|pdf" leaves "b.txt|pdf" as the type. A type
    // without a slash gets "application/" in front; without a type, the file name's ending
    // decides.
    const struct
    {
        QString Line;
        QString File;
        QString Type;
    } cases[] = {
        {"/l/run.zip|zip", "/l/run.zip", "application/zip"},
        {"/l/run.log|text/plain; charset=utf-8", "/l/run.log", "text/plain; charset=utf-8"},
        {"/l/notes.txt", "/l/notes.txt", "text/plain"},
        {"/l/data.unknownext", "/l/data.unknownext", "application/octet-stream"},
        {"/l/a|b.txt|pdf", "/l/a", "application/b.txt|pdf"},
        {"/l/x.bin|text/plain\r\nBcc: y@z", "/l/x.bin", "text/plainBcc: y@z"},
    };
    for (const auto &c : cases) {
        const TAttachmentLine s = ParseAttachmentLine(c.Line);
        EXPECT_EQ(s.FileName, c.File) << c.Line.toStdString();
        EXPECT_EQ(s.ContentType, c.Type) << c.Line.toStdString();
    }
}

TEST(MailMessageTest, LoginSecretsAreMaskedUntilTheExchangeEnds)
{
    // Each step: sent (true) or received, the line, what the log shows.
    const struct
    {
        bool Out;
        QString Line;
        QString Shown;
    } session[] = {
        {true, "EHLO Voskara", "EHLO Voskara"},
        {false, "250-AUTH LOGIN PLAIN", "250-AUTH LOGIN PLAIN"},
        {false, "250 HELP", "250 HELP"},
        {true, "AUTH PLAIN AHVzZXIAc2VjcmV0", "AUTH PLAIN ***"},
        {false, "535 5.7.8 Authentication credentials invalid", "535 5.7.8 Authentication credentials invalid"},
        {true, "AUTH LOGIN", "AUTH LOGIN"},
        {false, "334 VXNlcm5hbWU6", "334 VXNlcm5hbWU6"},
        {true, "dXNlcg==", "***"},
        {false, "334 UGFzc3dvcmQ6", "334 UGFzc3dvcmQ6"},
        {true, "c2VjcmV0", "***"},
        {false, "235 2.7.0 Authentication successful", "235 2.7.0 Authentication successful"},
        {true, "MAIL FROM:<a@x>", "MAIL FROM:<a@x>"},
        {true, "auth cram-md5", "auth cram-md5"},
        {false, "334 PDEyMzQ1QHg+", "334 PDEyMzQ1QHg+"},
        {true, "dXNlciBkaWdlc3Q=", "***"},
        {false, "235 ok", "235 ok"},
        {true, "AUTHORS are not a command", "AUTHORS are not a command"},
    };
    // One mask sees every row, because whether a sent line is hidden depends on the lines before
    // it: hiding starts with AUTH and ends with the 235 or 535 reply.
    TSmtpLogMask mask;
    for (const auto &s : session)
        EXPECT_EQ(s.Out ? mask.Sent(s.Line) : mask.Received(s.Line), s.Shown) << s.Line.toStdString();
}

TEST(MailMessageTest, RefusedRecipientsFromTheirReplies)
{
    // A reply belongs to the command sent last, so the 554 after DATA adds no recipient. The two
    // 550 lines form one reply, giving one entry with the final line's text.
    TRecipientReplies r;
    r.Sent("MAIL FROM:<s@x>");
    r.Received("250 OK");
    r.Sent("RCPT TO:<a@x>");
    r.Received("250 OK");
    r.Sent("RCPT TO:<refused@x>");
    r.Received("550-5.1.1 first line");
    r.Received("550 5.1.1 no such user");
    r.Sent("RCPT TO:<later@x>");
    r.Received("451 try again");
    r.Sent("DATA");
    r.Received("554 no valid recipients");
    ASSERT_EQ(r.Refused().size(), 2);
    EXPECT_EQ(r.Refused()[0].Address, "refused@x");
    EXPECT_EQ(r.Refused()[0].Reply, "550 5.1.1 no such user");
    EXPECT_EQ(r.Refused()[1].Address, "later@x");
}
