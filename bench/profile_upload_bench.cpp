// Installing a 20 MB profile on the stand-in print server through the
// server client's chunked upload, beside a plain write of the same bytes to
// a local file. The upload reads the file once and hands the server views
// into that buffer, so it should cost little more than the write itself
// plus the server's own bookkeeping; the target is well under a second.
// Before timing, the installed profile is checked byte for byte against
// the file.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <wx/init.h>

#include "bench/side_by_side.h"
#include "norvane/core/serverclient.h"
#include "platform/Ambrel/ambrelcontrol.h"

namespace {

const std::string kCredential = "0123456789abcdef0123456789abcdef"; // made up, bench only
const size_t kProfileSize = 20u * 1024u * 1024u;

std::vector<char> ProfileBytes()
{
    std::vector<char> bytes(kProfileSize);
    std::mt19937 random(11u);
    for (char &b : bytes)
        b = static_cast<char>(random());
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<char>((kProfileSize >> (24 - 8 * i)) & 0xFF);
    bytes[36] = 'a', bytes[37] = 'c', bytes[38] = 's', bytes[39] = 'p';
    return bytes;
}

ambrel::ServerState EmptyServer()
{
    ambrel::ServerState state;
    ambrel::SetCredential(state, kCredential);
    state.devices = {"Dev1"};
    return state;
}

} // namespace

static void BM_ProfileUpload_20MB(benchmark::State &state)
{
    static bool initialised = wxInitialize();
    (void)initialised;
    char folderTemplate[] = "/tmp/upload-bench-XXXXXX";
    if (mkdtemp(folderTemplate) == nullptr) {
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string folder = folderTemplate;
    setenv("HALVO_SIM_ROOT", folder.c_str(), 1);
    const std::vector<char> bytes = ProfileBytes();
    const std::string source = folder + "/press.icc";
    const std::string copy = folder + "/copy.icc";
    std::ofstream(source, std::ios::binary).write(bytes.data(), bytes.size());

    norvane::ServerClientSettings settings;
    settings.clientCredential = kCredential;
    norvane::CServerClient client(settings);
    char *description = norvane::AddUtf8Bom("Press");
    int rc = 0;
    auto runOurs = [&] {
        ambrel::SeedServer("bench", EmptyServer()); // the previous run's profile goes
        wxString id;
        int status = 0;
        rc = client.UploadProfile("bench", 3, description, "press.icc", source, id, status);
        benchmark::DoNotOptimize(rc);
    };
    auto runPeer = [&] {
        FILE *out = std::fopen(copy.c_str(), "wb");
        if (out != nullptr) {
            std::fwrite(bytes.data(), 1, bytes.size(), out);
            std::fclose(out);
        }
    };
    const bench::Check &check = bench::checkOnce("upload", [&] {
        runOurs();
        runPeer();
        bench::Check c;
        const auto server = ambrel::ReadServer("bench");
        c.ok = rc == 0 && server && server->profiles.size() == 1 &&
               server->profiles[0].bytes.size() == bytes.size() &&
               std::memcmp(bytes.data(), server->profiles[0].bytes.data(), bytes.size()) == 0;
        c.text = c.ok ? "installed profile equals the file"
                      : "installed profile differs (upload " + std::to_string(rc) + ", " +
                            std::to_string(server ? server->profiles.size() : 0) + " profiles)";
        return c;
    });
    if (bench::passes(state, check))
        bench::timeSides(state, {{"ours", false, runOurs}, {"write", true, runPeer}},
                         static_cast<double>(kProfileSize));
    std::free(description);
    std::error_code error;
    std::filesystem::remove_all(folder, error);
}
BENCHMARK(BM_ProfileUpload_20MB)->Apply(bench::paired);
