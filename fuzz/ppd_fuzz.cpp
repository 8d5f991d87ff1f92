// PPD files come from the print servers: any bytes must give the printer's
// keys and a paper table or be refused, every paper size positive and in
// range, without a crash and in one pass over the text.
#include <stddef.h>
#include <stdint.h>

#include <set>
#include <string>
#include <vector>

#include <wx/init.h>
#include <wx/log.h>

#include "common-ui/ppdpaper.h"
#include "fuzz/fuzz_input_file.h"
#include "norvane/core/printerlist.h"
#include "norvane/core/printerrecord.h"

namespace {

void CheckSize(const wxString &keyword, int width, int height)
{
    if (keyword.empty() || width < 1 || height < 1 || width > commonui::kPpdMaxPaperSide ||
        height > commonui::kPpdMaxPaperSide)
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static wxInitializer wx;
    static wxLogNull quiet;
    const std::string path = WriteFuzzInput("server.ppd", data, size);
    if (path.empty())
        return 0;

    std::string text;
    if (!commonui::ReadPpdText(wxString::FromUTF8(path), text) || text.size() != size)
        __builtin_trap();
    std::vector<commonui::PpdPaperSize> sizes;
    wxString defaultName;
    commonui::ParsePpdPaperSizes(text, sizes, &defaultName);
    for (const commonui::PpdPaperSize &paper : sizes)
        CheckSize(paper.keyword, paper.width, paper.height);
    std::vector<commonui::PpdPaperSize> fromFile;
    if (!commonui::ReadPpdPaperSizes(wxString::FromUTF8(path), fromFile) || fromFile != sizes)
        __builtin_trap();

    // The printer list's reading of the same file: its keys and its table,
    // the first entry of each option in file order. It takes the file's text
    // up to its first NUL byte.
    norvane::CPrinterRecord record;
    record.SetPpdPath(wxString::FromUTF8(path));
    if (!norvane::CPrinterList::Instance().ReadPpd(record))
        __builtin_trap();
    const norvane::PaperSizeArray table = record.GetPaperSizes();
    std::vector<commonui::PpdPaperSize> listed;
    defaultName.clear();
    commonui::ParsePpdPaperSizes(text.substr(0, text.find('\0')), listed, &defaultName);
    std::set<wxString> seen;
    size_t next = 0;
    for (const commonui::PpdPaperSize &paper : listed) {
        if (!seen.insert(paper.keyword).second)
            continue;
        if (next >= table.size() || table[next].name != paper.keyword || table[next].width != paper.width ||
            table[next].height != paper.height)
            __builtin_trap();
        ++next;
    }
    if (next != table.size() || record.GetDefaultPaperSize() != defaultName)
        __builtin_trap();
    return 0;
}
