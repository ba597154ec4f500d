/*
 * Checks how a task locates the volume its source folder is on, using a mount table filled by the
 * test and scripted answers to the missing-volume question. Check passes a folder and a volume
 * name to CheckSourceVolume and leaves the results in Rel, Base and Resolved for the test to
 * compare. The message handler records what was asked and can add a mount while the question is
 * open, which imitates a user who plugs in the volume.
 */
#include "core/text/SystemErrors.h"
#include "engine/task/BuTask.h"
#include "tests/core/ListedMountTable.h"
#include "tests/engine/BackupRunFixture.h"

namespace {

using namespace vxtest;

// The buttons of the missing-volume question.
constexpr int Skip = 0;
// Both values are positions in the button list {"Skip", "Retry"}, so they must follow its order.
constexpr int Retry = 1;

// Mounts the volume Entry when asked for the first time, then answers as
// scripted.
class TInsertingHandler : public TAnsweringHandler
{
public:
    int ShowSelectDialog(QPoint Pos, const QString &Caption, const QString &Msg, TMsgDlgType Type,
                         TFontStyles Format, const QStringList &AButtons, const QString &Option, int Width,
                         int PreSelection, const QString &Default) override
    {
        Captions.append(Caption);
        Buttons = AButtons;
        // Must come before the base call, which records the question: Questions is empty just for
        // the first one, so Entry is added once even if more questions follow.
        if (Table && Questions.isEmpty())
            Table->Entries.append(Entry);
        return TAnsweringHandler::ShowSelectDialog(Pos, Caption, Msg, Type, Format, AButtons, Option, Width,
                                                   PreSelection, Default);
    }
    QStringList Buttons;
    // Not owned. While it is null, questions are answered without mounting anything.
    TListedMountTable *Table = nullptr;
    TMountEntry Entry;
    QStringList Captions;
};

class SourceVolume : public MountedVolumes
{
protected:
    void SetUp() override
    {
        MountedVolumes::SetUp();
        // The label STICK differs from the mount folder STICK2, so a volume found by its label
        // cannot be confused with one found by its path.
        Table.Entries = {{"/", "/dev/sda1", "ext4", "", ""},
                         {Path("media/STICK2"), "/dev/sdc1", "vfat", "STICK", ""}};
        SetMessageHandler(&Answers);
    }
    void TearDown() override
    {
        // The handler is a member of this fixture, so its address must not stay installed once the
        // test is over.
        SetMessageHandler(nullptr);
        MountedVolumes::TearDown();
    }
    int Check(const QString &Dir, const QString &VolName, bool Prompt)
    {
        // Cleared so that results of an earlier call cannot pass for those of this one.
        Rel.clear();
        Base.clear();
        Resolved.clear();
        return Task.CheckSourceVolume(Dir, VolName, Rel, Base, Resolved, Prompt);
    }

    TBuTask Task;
    TInsertingHandler Answers;
    QString Rel, Base, Resolved;
};

TEST_F(SourceVolume, AFolderOfAVolumeMountedElsewhereIsFoundThere)
{
    MkDir("media/STICK2/docs/2024");
    struct Case
    {
        const char *Name;
        QString Dir, VolName, Resolved, Rel;
    };
    const Case cases[] = {
        {"recorded below the old mount point", Path("media/STICK/docs/2024"), "STICK",
         Path("media/STICK2/docs/2024"), "docs/2024"},
        {"missing on the volume: below its label", Path("media/STICK/new"), "STICK", Path("media/STICK2/new"),
         "new"},
        {"already on the volume (label in other case)", Path("media/STICK2/docs"), "stick", Path("media/STICK2/docs"),
         "docs"},
        {"volume-label path", ":STICK:/docs/", "", Path("media/STICK2/docs"), "docs"},
        {"the volume's root", ":STICK:/", "", Path("media/STICK2"), ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Check(c.Dir, c.VolName, false), 0) << c.Name;
        EXPECT_EQ(Resolved, c.Resolved) << c.Name;
        // Base ends in a slash and Rel has none in front, so together they give Resolved, as in
        // "media/STICK2/" and "docs/2024". At the volume's root Rel is empty and Resolved drops
        // the slash.
        EXPECT_EQ(Base, Path("media/STICK2/")) << c.Name;
        EXPECT_EQ(Rel, c.Rel) << c.Name;
    }
    EXPECT_TRUE(Answers.Questions.isEmpty());
}

TEST_F(SourceVolume, AMissingVolumeIsAskedForUnlessTheTaskSkipsIt)
{
    struct Case
    {
        const char *Name;
        bool SkipDir;
        QList<TModalResult> Answers;
        int Code;
        int Questions;
    };
    // Nothing gets mounted here, so Retry leads to a second question, which Skip then ends. With
    // SkipDir set, the scripted Retry stays unused.
    const Case cases[] = {
        {"retry, then skip", false, {Retry, Skip}, int(VolumeCheckSkipped), 2},
        {"closed", false, {SelectCancelled}, int(VolumeCheckCanceled), 1},
        {"skipped by the task", true, {Retry}, int(ERROR_INVALID_DRIVE), 0},
    };
    QStringList asked;
    for (const Case &c : cases) {
        Task.SkipDir = c.SkipDir;
        // Questions are counted per case, while asked gathers them all and Captions keeps growing;
        // its first entry is from the first case.
        Answers.Questions.clear();
        Answers.Answers = c.Answers;
        EXPECT_EQ(Check(Path("media/GONE/docs"), "GONE", true), c.Code) << c.Name;
        EXPECT_EQ(Answers.Questions.size(), c.Questions) << c.Name;
        asked += Answers.Questions;
    }
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_TRUE(asked.first().startsWith("Volume \"GONE\" (")) << asked.first().toStdString();
    EXPECT_EQ(Answers.Captions.first(), "Backup of " + Path("media/GONE/docs/"));
    EXPECT_EQ(Answers.Buttons, QStringList({"Skip", "Retry"}));
    // The last case left this set. With it off, the error below comes from calling without a
    // prompt.
    Task.SkipDir = false;
    EXPECT_EQ(Check(":GONE:/docs", "", false), int(ERROR_INVALID_DRIVE));
}

TEST_F(SourceVolume, AVolumeInsertedAfterTheQuestionIsUsed)
{
    // The folder exists from the start; what is missing until the question is the mount entry.
    // Retry then finds the label GONE at its new place and keeps "docs", the part after the label
    // in the recorded path.
    MkDir("media/GONE/docs");
    Answers.Table = &Table;
    Answers.Entry = {Path("media/GONE"), "/dev/sdd1", "vfat", "GONE", ""};
    Answers.Answers = {Retry};
    EXPECT_EQ(Check(Path("media/old/GONE/docs"), "GONE", true), 0);
    EXPECT_EQ(Resolved, Path("media/GONE/docs"));
    EXPECT_EQ(Answers.Questions.size(), 1);
}

TEST_F(SourceVolume, WithoutVolumeNamesThePathIsTakenAsItIs)
{
    MkDir("data");
    // The name STICK is ignored although such a volume is mounted, and nothing is asked despite
    // the prompt being allowed. Base becomes the root, and Rel the path without its leading slash.
    Task.NoVolCheck = true;
    EXPECT_EQ(Check(Path("data"), "STICK", true), 0);
    EXPECT_EQ(Resolved, Path("data"));
    EXPECT_EQ(Base, "/");
    EXPECT_EQ(Rel, Path("data").mid(1));
    EXPECT_TRUE(Answers.Questions.isEmpty());
}

} // namespace
