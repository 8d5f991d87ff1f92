// The printer preferences file "PPPreferences.xml" lies beside the program
// and may be edited by hand: any bytes must load or be refused without a
// crash, and look-ups must answer either way.
#include <stddef.h>
#include <stdint.h>

#include <wx/init.h>
#include <wx/log.h>

#include "fuzz/fuzz_input_file.h"
#include "norvane/core/pppreferences.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static wxInitializer wx;
    static wxLogNull quiet;
    const std::string path = WriteFuzzInput("PPPreferences.xml", data, size);
    if (path.empty())
        return 0;
    norvane::CPPPreferences preferences(wxString::FromUTF8(path));
    bool flag = false;
    for (const wchar_t *manufacturer : {L"Xerox", L"Fuji Xerox", L"Halvo", L""})
        for (const wchar_t *model : {L"", L"Press 1", L"DocuColor 8000"})
            preferences.GetCalibrationFlag(manufacturer, model, flag);
    preferences.Unload();
    return 0;
}
