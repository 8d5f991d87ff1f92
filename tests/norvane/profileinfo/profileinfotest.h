// Scaffolding of the profile information dialog tests: a private folder
// per test (HOME and the configuration point into it), profiles of this
// suite with the measurement header and creation settings a test needs,
// a modal run scripted from a timer, and lookups of a page's rows.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/notebook.h>
#include <wx/stattext.h>
#include <wx/timer.h>

#include "engine/api/cmm.h"
#include "norvane/profileinfo/profileinfoviewdetailed.h"
#include "tests/norvane/pages/pagetest.h"
#include "tests/support/guitest.h"

namespace profileinfotest
{

inline const std::string kData = QUILLAR_TEST_DATA "/norvane/profileinfo";
// A profile made by the suite's profile-saving thread: creator 'KVT ',
// device-to-PCS tables, creation settings 'kvtp', header 'kvtt', 'dmnd',
// 'dmdd', 'kvtm'.
inline const std::string kOwnCmyk = kData + "/saved_with_header.icc";
// Little CMS profiles: CMYK with 'kvtc' "Private Ä" and a 'kvtt'.
inline const std::string kLcmsCmyk = kData + "/lcms_v21_cmyk.icc";
inline const std::string kSystemRgb = "/usr/share/color/icc/ghostscript/srgb.icc";

constexpr std::uint32_t Sig(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

// The XML form of a measurement header with the given keywords.
inline std::string HeaderXml(const std::vector<std::pair<std::string, std::string>> &keywords)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?><IT8Data version=\"1.0\">\n"
                      "<IT8HeaderData>\n";
    for (const auto &[key, value] : keywords)
        xml += "<KeyValue key=\"" + key + "\" value=\"" + value + "\"/>\n";
    return xml + "</IT8HeaderData>\n</IT8Data>";
}

// Creation settings as the engine writes them into 'kvtp': engine units
// (fractions, ink sums in 255 per ink). `lines` replace or add lines by
// their label.
inline std::string SettingsText(const std::map<std::string, std::string> &lines = {})
{
    std::map<std::string, std::string> all = {
        {"Tracking ID", "58DD-C4E7"},
        {"Black Ink Limit", "1.00"},
        {"Black Generation", "0.80"},
        {"Black Gamma", "2"},
        {"Black Beta", "0.4"},
        {"Black Phi", "0"},
        {"Gamut Factor", "1"},
        {"Stretch Ratio", "1"},
        {"Backside Smoothing", "1"},
        {"Perceptual Method", "0"},
        {"Colorimetric Method", "0"},
        {"Colorimetric Gamut Mapping", "3"},
        {"Saturation Method", "1"},
        {"Saturation Device Hues", "35"},
        {"Total Ink Limit", "1020"},
        {"Maximum 4/3/2 Inks", "765 663 459"},
    };
    for (const auto &[label, value] : lines)
        all[label] = value;
    std::string text;
    for (const auto &[label, value] : all)
        text += label + ": " + value + "\n";
    return text + "Rurirezu Engine Version: 20121113\nRurirezu Build Date: Sep 25 2013";
}

// Writes a copy of `source` to `target` with 'kvtt' and 'kvtp' replaced
// (an empty text removes the tag); false when the engine refused.
inline bool WriteProfile(const std::string &source, const std::string &target,
                         const std::string &headerXml, const std::string &settings)
{
    ICCProfile *profile = CMM_OpenProfile(source.c_str());
    if (!profile)
        return false;
    bool ok = true;
    CMM_SetTagRaw(profile, Sig("kvtt"), nullptr, 0);
    if (!headerXml.empty())
        ok = CMM_SetDescTagText(profile, Sig("kvtt"), headerXml.c_str(), nullptr) == 0;
    CMM_SetTagRaw(profile, Sig("kvtp"), nullptr, 0);
    if (ok && !settings.empty()) {
        // A 'text' tag: type, four reserved bytes, the text with its NUL.
        std::vector<std::uint8_t> tag(8 + settings.size() + 1, 0);
        std::memcpy(tag.data(), "text", 4);
        std::memcpy(tag.data() + 8, settings.data(), settings.size());
        ok = CMM_SetTagRaw(profile, Sig("kvtp"), tag.data(),
                           static_cast<std::uint32_t>(tag.size())) == 0;
    }
    ok = ok && CMM_SaveProfileToPath(profile, target.c_str()) == 0;
    CMM_CloseProfile(&profile);
    return ok;
}

// An RGB matrix profile made by the engine (creator 'KVT ', class 'scnr')
// with the description and, when given, a measurement header.
inline bool WriteOwnRgb(const std::string &target, const std::string &description,
                        const std::string &headerXml)
{
    const float white[3] = {0.9642f, 1.0f, 0.8249f};
    const float red[3] = {0.4361f, 0.2225f, 0.0139f};
    const float green[3] = {0.3851f, 0.7169f, 0.0971f};
    const float blue[3] = {0.1431f, 0.0606f, 0.7141f};
    const std::uint16_t curve[2] = {0, 65535};
    ICCProfile *profile = CMM_CreateRGBMatrixProfile(description.c_str(), "Test", white, red,
                                                     green, blue, curve, 2, curve, 2, curve, 2);
    if (!profile)
        return false;
    bool ok = true;
    if (!headerXml.empty())
        ok = CMM_SetDescTagText(profile, Sig("kvtt"), headerXml.c_str(), nullptr) == 0;
    ok = ok && CMM_SaveProfileToPath(profile, target.c_str()) == 0;
    CMM_CloseProfile(&profile);
    return ok;
}

// Runs `dialog` modally; `step` runs once the dialog is on the screen. A
// dialog the step left open is ended afterwards (and `leftOpen` set), so
// a failing step never hangs the test.
class ModalScript : public wxTimer
{
public:
    ModalScript(wxDialog *dialog, std::function<void()> step)
        : dialog_(dialog), step_(std::move(step))
    {
    }

    int Run()
    {
        Start(20);
        const int code = dialog_->ShowModal();
        Stop();
        return code;
    }

    void Notify() override
    {
        if (done_ || !dialog_->IsModal() || !dialog_->IsShownOnScreen()) {
            if (++ticks_ > 500 && dialog_->IsModal()) {
                ADD_FAILURE() << "the dialog never came on the screen";
                dialog_->EndModal(wxID_CANCEL);
            }
            return;
        }
        done_ = true;
        Stop();
        guitest::Pump(50);
        step_();
        if (dialog_->IsModal()) {
            leftOpen = true;
            dialog_->EndModal(wxID_CANCEL);
        }
    }

    bool leftOpen = false;

private:
    wxDialog *dialog_;
    std::function<void()> step_;
    bool done_ = false;
    int ticks_ = 0;
};

// The static text right after the label `label` among `page`'s children
// (the value of a two-column row); null when there is no such label.
inline wxStaticText *ValueOf(wxWindow *page, const wxString &label)
{
    const wxWindowList &children = page->GetChildren();
    for (auto it = children.begin(); it != children.end(); ++it) {
        auto *text = dynamic_cast<wxStaticText *>(*it);
        if (text && text->GetLabel() == label) {
            auto next = it;
            ++next;
            return next == children.end() ? nullptr : dynamic_cast<wxStaticText *>(*next);
        }
    }
    return nullptr;
}

inline wxStaticText *LabelOf(wxWindow *page, const wxString &label)
{
    for (wxWindow *child : page->GetChildren()) {
        auto *text = dynamic_cast<wxStaticText *>(child);
        if (text && text->GetLabel() == label)
            return text;
    }
    return nullptr;
}

// The notebook page titled `title`; null when there is none.
inline wxWindow *Page(wxNotebook *notebook, const wxString &title)
{
    for (size_t i = 0; i < notebook->GetPageCount(); ++i)
        if (notebook->GetPageText(i) == title)
            return notebook->GetPage(i);
    return nullptr;
}

inline std::vector<std::string> PageTitles(wxNotebook *notebook)
{
    std::vector<std::string> titles;
    for (size_t i = 0; i < notebook->GetPageCount(); ++i)
        titles.push_back(notebook->GetPageText(i).utf8_string());
    return titles;
}

// A test with a private folder (HOME, configuration, temporary files).
class ProfileInfoTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(world_.Create("profileinfo", {"home", "config", "tmp", "files"})); }
    void TearDown() override { world_.Destroy(); }

    std::string File(const std::string &name) const { return (world_.Root() / "files" / name).string(); }

    pagetest::ScratchWorld world_;
};

} // namespace profileinfotest
