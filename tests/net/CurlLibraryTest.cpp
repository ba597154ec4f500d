#include "net/CurlLibrary.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <curl/curl.h>
#include <dlfcn.h>

#include <gtest/gtest.h>

namespace {

bool CurlInProcess()
{
    void *h = dlopen("libcurl.so.4", RTLD_LAZY | RTLD_NOLOAD);
    if (h)
        dlclose(h);
    return h != nullptr;
}

size_t Collect(char *Data, size_t Size, size_t Count, void *Into)
{
    static_cast<QByteArray *>(Into)->append(Data, qsizetype(Size * Count));
    return Size * Count;
}

} // namespace

// A program that never sends or transfers never loads the library (ctest
// runs every test in a process of its own).
TEST(CurlLibrary, OpensAtTheFirstCall)
{
    EXPECT_FALSE(CurlInProcess());
    CURL *h = curl_easy_init();
    ASSERT_NE(h, nullptr);
    EXPECT_TRUE(CurlInProcess());
    QString error;
    EXPECT_TRUE(CurlLibraryLoaded(&error));
    EXPECT_TRUE(error.isEmpty());
    curl_easy_cleanup(h);
}

// Options of every value kind reach the library as they were given: a
// number, a pointer, a function and a 64-bit offset.
TEST(CurlLibrary, OptionsOfEveryKindArrive)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("a b.txt"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("0123456789");
    f.close();
    const QByteArray url = QUrl::fromLocalFile(path).toEncoded();

    struct Case { curl_off_t From; long NoBody; const char *Got; };
    const Case Cases[] = {
        {0, 0, "0123456789"},
        {6, 0, "6789"},
        {0, 1, ""},
    };
    for (const Case &c : Cases) {
        CURL *h = curl_easy_init();
        ASSERT_NE(h, nullptr);
        QByteArray got;
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &Collect);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &got);
        curl_easy_setopt(h, CURLOPT_RESUME_FROM_LARGE, c.From);
        curl_easy_setopt(h, CURLOPT_NOBODY, c.NoBody);
        EXPECT_EQ(curl_easy_perform(h), CURLE_OK) << c.From << " " << c.NoBody;
        EXPECT_EQ(got, QByteArray(c.Got)) << c.From << " " << c.NoBody;
        curl_easy_cleanup(h);
    }
    EXPECT_STREQ(curl_easy_strerror(CURLE_COULDNT_CONNECT), "Couldn't connect to server");
}
