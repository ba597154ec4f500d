#include "engine/run/FtpSync.h"

#include <gtest/gtest.h>

namespace {

// The source name a remote file stands for, by its name alone.
TEST(FtpSync, RemoteNamesStandForTheirSources)
{
    struct TCase
    {
        const char *Name;
        bool Compress, Zip, Encrypt, KeepBak;
        const char *Derived, *VariantExt;
        bool IsZip, IsGzip, IsEncrypted;
    };
    const TCase Cases[] = {
        {"report.doc.gz", true, false, false, false, "report.doc", ".gz", false, true, false},
        {"REPORT.DOC.GZ", true, false, false, false, "REPORT.DOC", ".GZ", false, true, false},
        {"report.doc.gz", false, false, false, false, "report.doc.gz", "", false, false, false},
        {"a.txt.gze", true, false, true, false, "a.txt", ".gze", false, true, true},
        {"a.zip", true, true, false, false, "a", ".zip", true, false, false},
        {"a.txt.enc", false, false, true, false, "a.txt", ".enc", false, false, true},
        // Not encrypted now: the name is the source's own.
        {"a.txt.enc", false, false, false, false, "a.txt.enc", "", false, false, true},
        {"a.bak.txt", false, false, false, true, "a.txt", "", false, false, false},
        {"a.bak.txt", false, false, false, false, "a.bak.txt", "", false, false, false},
        {"my dir.vxlink", false, false, false, false, "my dir.vxlink", "", false, false, false},
    };
    for (const TCase &C : Cases) {
        SCOPED_TRACE(C.Name);
        TBuTaskSettings task;
        task.cbCompress = C.Compress;
        task.cbZipCompress = C.Zip;
        task.cbEncrypt = C.Encrypt;
        task.KeepBakCB = C.KeepBak;
        task.BakSec.FileSuffix = QStringLiteral("bak");
        const TSyncDestName n = DeriveSyncDestName(QString::fromUtf8(C.Name), task);
        EXPECT_EQ(n.Derived, QString::fromUtf8(C.Derived));
        EXPECT_EQ(n.VariantExt, QString::fromUtf8(C.VariantExt));
        EXPECT_EQ(n.Zip, C.IsZip);
        EXPECT_EQ(n.Gzip, C.IsGzip);
        EXPECT_EQ(n.Encrypted, C.IsEncrypted);
    }
    // Numbered copies under a suffix without fixed text: the name before the
    // number is kept too, for a file whose own name only looks numbered.
    TBuTaskSettings task;
    task.KeepBakCB = true;
    task.BakSec.FileSuffix = QStringLiteral("#");
    const TSyncDestName n = DeriveSyncDestName(QStringLiteral("photo.2.jpg"), task);
    EXPECT_EQ(n.Derived, QStringLiteral("photo.jpg"));
    EXPECT_EQ(n.OwnName, QStringLiteral("photo.2.jpg"));
}

} // namespace
