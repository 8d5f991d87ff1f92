// The data files a chain reads while it is built: whatever sits at their
// paths, chain creation goes on.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "conv_test_util.h"
#include "engine/conversions/absadapt.h"
#include "engine/conversions/chain.h"
#include "tests/support/fifo_watchdog.h"

namespace {

using convtest::ProfilePtr;

// A scratch data root with a "color" folder, made the engine's data root for
// the object's lifetime.
class ScratchDataRoot {
public:
    ScratchDataRoot()
    {
        char folder[] = "/tmp/quillar-datafiles.XXXXXX";
        if (mkdtemp(folder) != nullptr)
            dir_ = folder;
        std::filesystem::create_directories(dir_ + "/color");
        const char *old = getenv("QUILLAR_DATA");
        had_ = old != nullptr;
        if (had_)
            old_ = old;
        setenv("QUILLAR_DATA", dir_.c_str(), 1);
    }
    ~ScratchDataRoot()
    {
        if (had_)
            setenv("QUILLAR_DATA", old_.c_str(), 1);
        else
            unsetenv("QUILLAR_DATA");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    std::string compensation() const { return dir_ + "/color/compensation"; }

private:
    std::string dir_, old_;
    bool had_ = false;
};

// A black-scaled chain between two CMYK printer profiles reads the
// compensation file once, at creation.
struct ScaledChain {
    bool built = false;
    int scaled = 0;
    float amount = -1.0f;
};

ScaledChain buildScaledChain()
{
    ScaledChain r;
    ProfilePtr src(ICC_Open("/usr/share/color/icc/ghostscript/default_cmyk.icc"));
    ProfilePtr dst(ICC_Open(QUILLAR_TEST_DATA "/profiles/fogra39l_ql.icc"));
    if (!src || !dst)
        return r;
    ICCProfile *profiles[2] = {src.get(), dst.get()};
    ICCIntentPair pairs[1] = {{1, 1}};
    uint32_t options[1] = {CHAIN_OPT_BLACK_SCALE};
    ICCMultiConversion *chain = icc_createMultiConversion(profiles, 2, pairs, options);
    if (chain != nullptr) {
        r.built = true;
        r.scaled = chain->bpc[0].valid;
        r.amount = chain->compensationAmount;
        icc_freeMultiConversion(&chain);
    }
    return r;
}

TEST(ChainDataFiles, NamedPipeAtTheCompensationPathIsAMissingFile)
{
    ScratchDataRoot root;
    // A regular file there is read: the chain takes its amount.
    std::ofstream(root.compensation()) << "0.5\n";
    ScaledChain withFile = buildScaledChain();
    ASSERT_TRUE(withFile.built);
    ASSERT_EQ(withFile.scaled, 1) << "the chain must scale its black to read the file";
    EXPECT_EQ(withFile.amount, 0.5f);

    ASSERT_EQ(unlink(root.compensation().c_str()), 0);
    ASSERT_EQ(mkfifo(root.compensation().c_str(), 0644), 0);
    ScaledChain withPipe;
    ASSERT_TRUE(quillarFinishesDespiteFifos([&] { withPipe = buildScaledChain(); },
                                            {root.compensation()}))
        << "chain creation waited on the named pipe";
    ASSERT_TRUE(withPipe.built);
    EXPECT_EQ(withPipe.scaled, 1);
    EXPECT_EQ(withPipe.amount, 1.0f) << "the amount of a missing file";

    float direct = -1.0f;
    ASSERT_TRUE(quillarFinishesDespiteFifos([&] { direct = icc_ReadCompensationAmount(); },
                                            {root.compensation()}));
    EXPECT_EQ(direct, 1.0f);
}

}  // namespace
