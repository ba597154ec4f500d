/*
 * Checks TFtpNameList, which takes the files or the folders out of one listing and keeps them
 * under local names beside the names the server listed. Each case assigns a listing over an
 * earlier one, then compares names, details and both lookups by index, and finally clears the
 * list. Local stands in for the conversion from listed to local names.
 */
#include "net/FtpUtils.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

TFtpListItem Entry(const char *Name, bool IsDir, qint64 Size = 0)
{
    TFtpListItem item;
    item.Name = QString::fromUtf8(Name);
    item.IsDir = IsDir;
    item.Size = Size;
    // The two times differ on purpose, so that local and GMT swapped on the way into TFtpFileInfo
    // would show.
    item.ModifiedGMT = 45000.5;
    item.Modified = 45000.25;
    item.Mode = 0640;
    item.ExactTime = true;
    return item;
}

// The local form of a listed name as a server with escaped characters
// gives it: "%3A" stands for ":".
QString Local(const QString &Listed)
{
    // A copy, because replace changes the string it is called on.
    QString name = Listed;
    return name.replace(QStringLiteral("%3A"), QStringLiteral(":"));
}

} // namespace

// The files or the folders of one listing, each under its local name, with
// what the server listed for it; looked up by either name.
TEST(FtpNameList, FilesOrFoldersOfAListing)
{
    // Files and folders alternate, so an index in the list is not the index in the listing:
    // "b%3Ac.txt" is third here but second among the files.
    const QList<TFtpListItem> mixed = {Entry("a.txt", false, 1), Entry("sub", true), Entry("b%3Ac.txt", false, 2),
                                       Entry("d%3Ae", true)};
    const QList<TFtpListItem> filesOnly = {Entry("x", false, 3), Entry("y%3Az", false, 4)};
    struct Case
    {
        const char *What;
        QList<TFtpListItem> Listing;
        bool Dirs;
        // Parallel lists: the same index gives the local and the listed name of one entry.
        QStringList Names, Listed;
    };
    const Case cases[] = {
        {"files among folders", mixed, false, {"a.txt", "b:c.txt"}, {"a.txt", "b%3Ac.txt"}},
        {"folders among files", mixed, true, {"sub", "d:e"}, {"sub", "d%3Ae"}},
        {"a listing of files only", filesOnly, false, {"x", "y:z"}, {"x", "y%3Az"}},
        {"no folder in it", filesOnly, true, {}, {}},
        {"an empty listing", {}, false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.What);
        TFtpNameList list;
        // Of the kind asked for, so it does get into the list and the next Assign has to remove
        // it.
        list.Assign({Entry("stale", c.Dirs)}, c.Dirs, Local);
        list.Assign(c.Listing, c.Dirs, Local);
        ASSERT_EQ(list.Count(), c.Names.size());
        EXPECT_EQ(list.Names(), c.Names);
        for (int i = 0; i < list.Count(); ++i) {
            const TFtpFileInfo info = list.Info(i);
            EXPECT_EQ(list.Name(i), c.Names.at(i));
            EXPECT_EQ(info.FileName, c.Listed.at(i));
            // Found by its listed name, which is unique within each listing here.
            const TFtpListItem &listed = *std::find_if(c.Listing.cbegin(), c.Listing.cend(),
                                                       [&](const TFtpListItem &e) { return e.Name == info.FileName; });
            EXPECT_EQ(info.Size, listed.Size);
            EXPECT_EQ(info.ModifiedDate, listed.Modified);
            EXPECT_EQ(info.ModifiedDateGMT, listed.ModifiedGMT);
            EXPECT_EQ(info.Mode, listed.Mode);
            EXPECT_EQ(info.ExactTime, listed.ExactTime);
            EXPECT_EQ(list.IndexOf(c.Names.at(i)), i);
            EXPECT_EQ(list.IndexOfRemote(c.Listed.at(i)), i);
        }
        EXPECT_EQ(list.IndexOf("stale"), -1) << "an earlier listing is gone";
        // In the first case "b:c.txt" is present as a local name, so the two lookups must not
        // share their names.
        EXPECT_EQ(list.IndexOfRemote("b:c.txt"), -1) << "the local name is no listed name";
        list.Clear();
        EXPECT_EQ(list.Count(), 0);
    }
}
