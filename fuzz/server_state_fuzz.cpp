// The print-server stand-in keeps each server's state in a text file that
// tests and scripts write: any bytes must load or be refused without a
// crash, numbers must never wrap, and a state that loaded must store and
// load again unchanged.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <string>

#include "fuzz/fuzz_input_file.h"
#include "platform/Ambrel/ambrelcontrol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool rooted = [] {
        if (FuzzFolder().empty())
            return false;
        setenv("HALVO_SIM_ROOT", FuzzFolder().c_str(), 1);
        return mkdir((FuzzFolder() + "/srv").c_str(), 0700) == 0;
    }();
    if (!rooted)
        return 0;
    const std::string path = WriteFuzzInput("srv/state.txt", data, size);
    if (path.empty())
        return 0;
    const std::optional<ambrel::ServerState> state = ambrel::ReadServer("srv");
    if (!state)
        return 0;
    if (!ambrel::SeedServer("copy", *state))
        return 0;  // a state too large for its blobs may not be stored
    const std::optional<ambrel::ServerState> again = ambrel::ReadServer("copy");
    if (!again || !(*again == *state))
        __builtin_trap();
    return 0;
}
