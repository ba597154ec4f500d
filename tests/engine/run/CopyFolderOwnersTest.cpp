#include "engine/run/CopyFolderOwners.h"

#include <gtest/gtest.h>

namespace {

// A source folder meets the copy folder of an earlier one when its own is
// the same, inside it or holds it, unless the sources lie so too.
TEST(CopyFolderOwners, SourceFoldersWhoseCopyFoldersMeet)
{
    TCopyFolderOwners owners;
    owners.Add("/d/one/docs", "/one/Docs");
    owners.Add("/d/one/docs", "/one/docs"); // the first keeps it
    owners.Add("/d/w/x", "/w/x");
    owners.Add("/d/w/x/y z", "/w/x/y Z");
    struct TCase
    {
        const char *Dest, *Source, *Holder;
    };
    const TCase cases[] = {
        {"/d/one/docs", "/one/Docs", ""},
        {"/d/one/docs/", "/one/Docs/", ""},
        {"/d/one/docs", "/one/docs", "/one/Docs"},
        {"/d/one/docs/sub", "/one/docs/sub", "/one/Docs"},
        {"/d/one/docs/sub", "/one/Docs/sub", ""},
        {"/d/one/docs/a/b", "/one/Docs/A/b", ""},
        {"/d/one", "/one", ""},
        {"/d/one", "/One", "/one/Docs"},
        {"/d", "/", ""},
        {"/d/one/docs2", "/one/docs2", ""},
        {"/d/one/doc", "/one/doc", ""},
        {"/d/w", "/w", ""},
        {"/d/w", "/W", "/w/x"},
        {"/d/w/x/y z/deep", "/w/x/y Z/deep", ""},
        {"/d/w/x/y z/deep", "/w/x/y z/deep", "/w/x/y Z"},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(owners.Holder(c.Dest, c.Source), QString::fromUtf8(c.Holder)) << c.Dest << " " << c.Source;
}

} // namespace
