// Adding tags to an open profile, one after another, each a new signature:
//   BM_AddTags/<n>  n text tags added to the ghostscript sRGB profile
//       (opened from memory, closed again, both timed):
//       ours     ICC_UpdateTag, which moves the directory into a longer
//                block and keeps the decoded forms where they are;
//       copying  the same profile grown by icc_CopyProfileAndAddNewTag for
//                every tag, each copy replacing the one before (the way
//                tags used to be added: every form copied per tag);
//       lcms     cmsWriteRawTag on the profile opened with
//                cmsOpenProfileFromMem, for n below Little CMS's limit of
//                100 tags a profile.
// Before timing, the sides' directories are compared (every added entry's
// signature and size, and the bytes of the last one).
#include "engine/icc/icc.h"

#include <benchmark/benchmark.h>
#include <lcms2.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/side_by_side.h"

namespace {

const char *kProfilePath = "/usr/share/color/icc/ghostscript/srgb.icc";

const std::vector<uint8_t> &profileBytes()
{
    static std::vector<uint8_t> bytes = [] {
        std::vector<uint8_t> b;
        FILE *f = fopen(kProfilePath, "rb");
        if (f == nullptr)
            return b;
        uint8_t chunk[4096];
        size_t n;
        while ((n = fread(chunk, 1, sizeof chunk, f)) > 0)
            b.insert(b.end(), chunk, chunk + n);
        fclose(f);
        return b;
    }();
    return bytes;
}

uint32_t tagSig(int i) { return 0x74000000u + (uint32_t)i; }

// Tag i as stored: a 'text' tag holding "added tag <i>" and its 0.
std::vector<uint8_t> tagBytes(int i)
{
    const std::string text = "added tag " + std::to_string(i);
    std::vector<uint8_t> b(8 + text.size() + 1, 0);
    const uint8_t type[4] = {'t', 'e', 'x', 't'};
    memcpy(b.data(), type, 4);
    memcpy(b.data() + 8, text.c_str(), text.size());
    return b;
}

struct Entry {
    uint32_t sig, size;
    bool operator==(const Entry &o) const { return sig == o.sig && size == o.size; }
};

// The added entries of our profile, and the bytes its last tag holds (an
// added tag is held in memory as it was given).
void ourEntries(ICCProfile *p, int base, std::vector<Entry> *entries, std::vector<uint8_t> *last)
{
    for (uint32_t i = (uint32_t)base; i < p->tagList->count; i++)
        entries->push_back({p->tagList->entry[i].sig, p->tagList->entry[i].size});
    const uint32_t at = p->tagList->count - 1;
    if (!entries->empty() && p->tagData[at] != nullptr) {
        const uint8_t *form = (const uint8_t *)p->tagData[at];
        last->assign(form, form + p->tagList->entry[at].size);
    }
}

void BM_AddTags(benchmark::State &state)
{
    const int n = (int)state.range(0);
    const std::vector<uint8_t> &bytes = profileBytes();
    if (bytes.empty()) {
        state.SkipWithError("profile missing");
        return;
    }
    std::vector<std::vector<uint8_t>> tags;
    for (int i = 0; i < n; i++)
        tags.push_back(tagBytes(i));
    const bool withPeer = n < 90;
    int base = 0;
    bool failed = false;
    std::vector<Entry> oursOut, copyOut, lcmsOut;
    std::vector<uint8_t> oursLast, copyLast, lcmsLast;
    bool keep = false;

    auto runOurs = [&] {
        ICCProfile *p = ICC_OpenBufferSized(bytes.data(), (uint32_t)bytes.size());
        failed |= p == nullptr;
        if (p == nullptr)
            return;
        base = (int)p->tagList->count;
        for (int i = 0; i < n; i++)
            failed |= ICC_UpdateTag(p, tagSig(i), tags[i].data(), (uint32_t)tags[i].size()) != 0;
        if (keep)
            ourEntries(p, base, &oursOut, &oursLast);
        ICC_Close(&p);
    };
    auto runCopying = [&] {
        ICCProfile *p = ICC_OpenBufferSized(bytes.data(), (uint32_t)bytes.size());
        failed |= p == nullptr;
        for (int i = 0; i < n && p != nullptr; i++) {
            ICCProfile *grown = icc_CopyProfileAndAddNewTag(p, tagSig(i), tags[i].data(), (uint32_t)tags[i].size());
            failed |= grown == nullptr;
            ICC_Close(&p);
            p = grown;
        }
        if (p == nullptr)
            return;
        if (keep)
            ourEntries(p, base, &copyOut, &copyLast);
        ICC_Close(&p);
    };
    auto runPeer = [&] {
        cmsHPROFILE h = cmsOpenProfileFromMem(bytes.data(), (cmsUInt32Number)bytes.size());
        failed |= h == nullptr;
        if (h == nullptr)
            return;
        for (int i = 0; i < n; i++)
            failed |= !cmsWriteRawTag(h, (cmsTagSignature)tagSig(i), tags[i].data(), (cmsUInt32Number)tags[i].size());
        if (keep) {
            for (int i = 0; i < n; i++)
                lcmsOut.push_back({tagSig(i), cmsReadRawTag(h, (cmsTagSignature)tagSig(i), nullptr, 0)});
            lcmsLast.resize(lcmsOut.back().size);
            cmsReadRawTag(h, (cmsTagSignature)tagSig(n - 1), lcmsLast.data(), (cmsUInt32Number)lcmsLast.size());
        }
        cmsCloseProfile(h);
    };

    const bench::Check &check = bench::checkOnce("addtags/" + std::to_string(n), [&] {
        keep = true;
        runOurs();
        runCopying();
        if (withPeer)
            runPeer();
        keep = false;
        if (failed)
            return bench::Check{false, "adding a tag failed"};
        std::vector<Entry> want;
        for (int i = 0; i < n; i++)
            want.push_back({tagSig(i), (uint32_t)tags[i].size()});
        if (oursOut != want || oursLast != tags.back())
            return bench::Check{false, "our entries or last tag differ from the tags added"};
        if (copyOut != want || copyLast != tags.back())
            return bench::Check{false, "the copying way's entries or last tag differ"};
        if (withPeer && (lcmsOut != want || lcmsLast != tags.back()))
            return bench::Check{false, "Little CMS's entries or last tag differ"};
        return bench::Check{true, "same " + std::to_string(n) + " entries and last tag"};
    });
    if (!bench::passes(state, check))
        return;
    std::vector<bench::Side> sides = {{"ours", false, runOurs}, {"copying", true, runCopying}};
    if (withPeer)
        sides.push_back({"lcms", true, runPeer});
    bench::timeSides(state, sides, (double)n);
    if (failed)
        state.SkipWithError("adding a tag failed while timed");
}

BENCHMARK(BM_AddTags)->Arg(64)->Arg(1024)->Arg(4096)->Unit(benchmark::kMillisecond)->Apply(bench::paired);

} // namespace
