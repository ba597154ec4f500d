// The source folders of a run read once answer the overlap test as the
// walk over every source does.
#include "engine/run/RunChecks.h"

#include <gtest/gtest.h>

namespace {

// The expected answers come from OverlapsSource, not from a written table, so a change to the
// overlap rule has to reach both ways of answering.
TEST(RunSourceIndex, AnswersAsTheWalkOverEverySource)
{
    // "/data/docs" beside "/data/docs-old" tests that names are compared whole; the empty entry
    // and the trailing slash are edge cases of their own.
    const TRunSources sources = {
        {"/data/docs", false, {}, {}},   {"/data/docs-old", false, {}, {}}, {"/home/u/files", true, {}, {}},
        {"/srv/a b/c", false, {}, {}},   {"/srv/ä/ö", false, {}, {}},       {"/mnt/x\xC3\xA9", true, {}, {}},
        {"", false, {}, {}},             {"/opt/app/", false, {}, {}},
    };
    const QStringList folders = {
        "",           "/",           "/data",          "/data/",          "/data/docs",     "/data/docs/",
        "/data/docs/sub", "/data/doc", "/data/docs-old/x", "/data/docsx",  "/home",          "/home/u",
        "/home/u/files", "/home/u/files/sub", "/home/u/filesx", "/srv/a b", "/srv/a b/c/d", "/srv/a",
        "/srv/ä",     "/srv/ä/ö/x",  "/mnt",           "/mnt/x\xC3\xA9/y", "/opt/app",       "/opt/app/z",
        "/opt",       "relative",    "data/docs",      "/data//docs",
    };
    const TRunSourceIndex index(sources);
    // With the flag set, a source below the folder counts as well, as "/data/docs" does for
    // "/data".
    for (const bool inside : {false, true})
        for (const QString &f : folders)
            EXPECT_EQ(index.Overlaps(f, inside), OverlapsSource(f, sources, inside))
                << f.toStdString() << (inside ? " (sources inside count)" : "");

    // A source that is the root holds every folder.
    const TRunSources root = {{"/", false, {}, {}}};
    // The root already ends in its slash, unlike most other sources.
    const TRunSourceIndex rootIndex(root);
    for (const QString &f : folders)
        EXPECT_EQ(rootIndex.Overlaps(f, false), OverlapsSource(f, root, false)) << f.toStdString();
    // Without sources nothing can overlap.
    EXPECT_FALSE(TRunSourceIndex({}).Overlaps("/data", true));
}

} // namespace
