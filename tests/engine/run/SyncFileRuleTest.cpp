/*
 * Checks what a sync does with one stored file, using a single table of facts, rules and the
 * expected action. The facts describe the source and the form of the copy; the rules hold the mode
 * and the settings the copy has to match. Small helpers build both from defaults, and a row that
 * needs one more flag starts from a helper's result.
 */
#include "engine/run/SyncFileRule.h"

#include <gtest/gtest.h>

namespace {

using S = TSourceState;
using A = TSyncFileAction;

struct TCase
{
    const char *Name;
    TSyncFileFacts Facts;
    TSyncFileRules Rules;
    A Expected;
};

// Describes a copy that is not compressed, zipped or encrypted; callers set further facts on the
// result.
TSyncFileFacts Plain(S Source, bool Selected = true)
{
    TSyncFileFacts f;
    f.Source = Source;
    f.Selected = Selected;
    return f;
}

// For a copy called x.gz, Source is the state of x and SameName that of a source that is itself
// called x.gz. NameNeverCompressed says whether such a source would be stored as it is.
TSyncFileFacts Gzip(S Source, S SameName, bool NameNeverCompressed)
{
    TSyncFileFacts f;
    f.Source = Source;
    f.SameName = SameName;
    f.Gzip = true;
    f.NameNeverCompressed = NameNeverCompressed;
    return f;
}

TSyncFileRules Mode(int M)
{
    TSyncFileRules r;
    r.Mode = M;
    return r;
}

TEST(SyncFileRule, DecisionTable)
{
    TSyncFileRules compress = Mode(1);
    compress.Compress = true;
    TSyncFileRules encrypt = Mode(1);
    encrypt.Encrypt = true;
    TSyncFileRules forced = Mode(1);
    forced.RemoveWithoutTest = true;
    TSyncFileRules topTagged = Mode(2);
    // With this flag a selected file whose source is gone is kept, although plain mode 2 removes
    // it.
    topTagged.TopOfTaggedOnly = true;
    TSyncFileFacts neverCompressed = Plain(S::Present);
    neverCompressed.DerivedNeverCompressed = true;
    TSyncFileFacts encrypted = Plain(S::Present);
    encrypted.Encrypted = true;
    TSyncFileFacts zip = Plain(S::Present);
    zip.Zip = true;

    // RemoveWithoutTest outweighs the state of the source: even an unreadable one leads to Remove,
    // where other rows give KeepUnreadable. With compression or encryption on, a plain copy of a
    // present source is an outdated form and goes, unless its type is never compressed. For a gzip
    // copy whose Source is gone, SameName counts only if NameNeverCompressed is set: with SameName
    // present the answer is Keep when it is set and Remove when it is not.
    const TCase cases[] = {
        {"all files: source there", Plain(S::Present), Mode(1), A::Keep},
        {"all files: source gone", Plain(S::Gone), Mode(1), A::Remove},
        {"all files: source unreadable", Plain(S::Unreadable), Mode(1), A::KeepUnreadable},
        {"mode 2: gone and selected", Plain(S::Gone, true), Mode(2), A::Remove},
        {"mode 2: gone, not selected", Plain(S::Gone, false), Mode(2), A::Keep},
        {"mode 2: there, not selected", Plain(S::Present, false), Mode(2), A::Keep},
        {"mode 2: unreadable, selected", Plain(S::Unreadable, true), Mode(2), A::KeepUnreadable},
        {"mode 2: top of tagged only", Plain(S::Gone, true), topTagged, A::Keep},
        {"mode 3: there and selected", Plain(S::Present, true), Mode(3), A::Keep},
        {"mode 3: there, not selected", Plain(S::Present, false), Mode(3), A::Remove},
        {"mode 3: gone and selected", Plain(S::Gone, true), Mode(3), A::Remove},
        {"mode 3: unreadable, not selected", Plain(S::Unreadable, false), Mode(3), A::KeepUnreadable},
        {"forced: source there", Plain(S::Present), forced, A::Remove},
        {"forced: source unreadable", Plain(S::Unreadable), forced, A::Remove},
        {"compress: plain copy of a compressible file", Plain(S::Present), compress, A::Remove},
        {"compress: plain copy of a never compressed type", neverCompressed, compress, A::Keep},
        {"compress: plain copy, source unreadable", Plain(S::Unreadable), compress, A::KeepUnreadable},
        {"encrypt: plain copy", Plain(S::Present), encrypt, A::Remove},
        {"encrypt: encrypted copy", encrypted, encrypt, A::Keep},
        {"zip copy of a present source", zip, compress, A::Keep},
        {"gzip: source there", Gzip(S::Present, S::Gone, false), compress, A::Keep},
        {"gzip: source gone", Gzip(S::Gone, S::Gone, false), compress, A::Remove},
        {"gzip: came compressed, there under its name", Gzip(S::Gone, S::Present, true), compress, A::Keep},
        {"gzip: came compressed, gone", Gzip(S::Gone, S::Gone, true), compress, A::Remove},
        {"gzip: came compressed, unreadable", Gzip(S::Gone, S::Unreadable, true), compress, A::KeepUnreadable},
        {"gzip: same name ignored for a compressible type", Gzip(S::Gone, S::Present, false), compress,
         A::Remove},
    };
    for (const TCase &c : cases)
        EXPECT_EQ(SyncFileAction(c.Facts, c.Rules), c.Expected) << c.Name;
}

} // namespace
