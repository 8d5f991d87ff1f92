#include "engine/brain/datapath.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string>

namespace {

struct EnvGuard {
    std::string saved;
    bool had;
    EnvGuard() : had(getenv(BRAIN_DATA_ENV) != nullptr)
    {
        if (had)
            saved = getenv(BRAIN_DATA_ENV);
    }
    ~EnvGuard()
    {
        if (had)
            setenv(BRAIN_DATA_ENV, saved.c_str(), 1);
        else
            unsetenv(BRAIN_DATA_ENV);
    }
};

TEST(DataPath, LogicalPathsMoveUnderTheDataFolder)
{
    EnvGuard guard;
    setenv(BRAIN_DATA_ENV, "/tmp/qdata/", 1);
    struct Case {
        const char *logical, *real;
    } cases[] = {
        {"/scsi0/l10n", "/tmp/qdata/l10n"},
        {"/scsi0/color/compensation", "/tmp/qdata/color/compensation"},
        {"/scsi0", "/tmp/qdata"},
        {"/scsi0/", "/tmp/qdata/"},
        {"/home/user/x.icc", "/home/user/x.icc"},
        {"/scsi01/x", "/scsi01/x"},
        {"relative/x", "relative/x"},
    };
    for (const Case &c : cases) {
        char out[256];
        ASSERT_EQ(0, brain_DataPath(c.logical, out, sizeof out)) << c.logical;
        EXPECT_STREQ(c.real, out) << c.logical;
    }
}

TEST(DataPath, WithoutTheVariableTheBuiltInFolderIsUsed)
{
    EnvGuard guard;
    unsetenv(BRAIN_DATA_ENV);
    std::string expected = std::string(QUILLAR_SOURCE_ROOT) + "/engine/data";
    EXPECT_EQ(expected, brain_DataRoot());
}

TEST(DataPath, RefusesWhatDoesNotFit)
{
    EnvGuard guard;
    setenv(BRAIN_DATA_ENV, "/tmp/qdata", 1);
    char out[12];
    EXPECT_EQ(-1, brain_DataPath("/scsi0/l10n/encoding", out, sizeof out));
    EXPECT_STREQ("", out);
    EXPECT_EQ(-1, brain_DataPath(nullptr, out, sizeof out));
    EXPECT_EQ(-1, brain_DataPath("/x", nullptr, 4));
}

}  // namespace
