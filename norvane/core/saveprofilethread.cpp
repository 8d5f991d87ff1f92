/*
 * Builds one output profile on a worker thread and reports to its page only through posted events.
 * SetParameters copies the session's texts on the main thread, before the thread is run; Entry
 * then configures the shared data set, lets it build the profile image and passes that image to
 * WriteProfileFile for tagging and saving. While the engine builds, SaveProfileProgress turns its
 * percentages into events, and its return value can ask the build to stop. OnExit closes the run:
 * it sets the session's done flag, then SaveThreadState, and posts -2 if ReportError was called.
 */
#include "norvane/core/saveprofilethread.h"

#include <chrono>
#include <thread>

#include <wx/datetime.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "colour-math/app/profiledataset.h"
#include "engine/api/cmm_profile.h"
#include "engine/api/cmm_tags.h"
#include "engine/api/cmm_text.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

namespace norvane {

std::atomic<int> SaveThreadState{SaveThreadReady};

namespace {

// Packs four characters into a tag number, first character in the top byte: Sig("dmnd") gives
// 0x646D6E64. The array type takes only literals of exactly four characters, and the uint8_t casts
// keep a negative char from spilling ones into the higher bytes.
constexpr std::uint32_t Sig(const char (&s)[5])
{
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

const wxString kCaption = wxT("Profile creation error");
constexpr long kErrorStyle = wxOK | wxICON_ERROR; // 0x204

wxString DefaultFullHostName() { return wxGetFullHostName(); }
wxString DefaultHostName() { return wxGetHostName(); }

// Atomic because Entry reads them on the worker thread. They are never null, since
// SetHostNameSources swaps a null for the default, so Entry calls them without a check.
std::atomic<SaveProfileThread::HostNameSource> g_fullHostName{&DefaultFullHostName};
std::atomic<SaveProfileThread::HostNameSource> g_hostName{&DefaultHostName};

// The text as UTF-8 with the byte-order mark in front.
wxCharBuffer MarkedUtf8(const wxString &text)
{
    // The result is an owning buffer, because the temporary string it is converted from is gone
    // once the function returns.
    return (wxString(wxUniChar(0xFEFF)) + text).utf8_str();
}

void RemoveBusyCursor()
{
    // wxEndBusyCursor needs a matching begin, and the page may already have ended the busy state
    // when this queued call runs.
    if (wxIsBusy())
        wxEndBusyCursor();
}

// The canonical name of the user-interface locale when it is a language
// code the engine takes ("en" or "en_US"); else "en_US".
wxString CurrentLocaleName()
{
    const wxLocale *locale = wxGetLocale();
    const wxString name = locale ? locale->GetCanonicalName() : wxString();
    // "de" and "de_DE" pass; a longer name such as "sr_RS@latin" falls back to "en_US".
    if ((name.length() == 2 || (name.length() == 5 && name[2] == '_')) && name.IsAscii())
        return name;
    return wxT("en_US");
}

} // namespace

wxString ChooseOrganization(const wxString &fullHostName, const wxString &hostName,
                            const wxString &current)
{
    if (!fullHostName.empty())
        return fullHostName;
    if (!hostName.empty())
        return hostName;
    return current;
}

void SaveProfileThread::SetHostNameSources(HostNameSource fullHostName, HostNameSource hostName)
{
    g_fullHostName = fullHostName ? fullHostName : &DefaultFullHostName;
    g_hostName = hostName ? hostName : &DefaultHostName;
}

SaveProfileThread::SaveProfileThread(wxEvtHandler *window, ProgressProtocol *page)
    : wxThread(wxTHREAD_JOINABLE)
{
    m_progress.window = window;
    m_progress.page = page;
}

SaveProfileThread::~SaveProfileThread() = default;

void SaveProfileThread::SetParameters(const wxString &profileName, const wxString &profilePath,
                                      const wxString &description, int profileVersion)
{
    m_profileName = profileName;
    m_profilePath = profilePath;
    m_description = description;
    m_profileVersion = profileVersion;

    const CMatchSession &session = CMatchSession::Instance();
    const wxString server = session.GetPrinterServer();
    m_dataSet = session.GetDataSet();
    m_jobReference = session.GetMeasGoalDesc(server);
    m_manufacturer = session.GetPrinterManufacturer();
    m_model = session.GetPrinterModel();
    m_mediaType = session.GetMediaType(server);
    m_jobXml = session.GetJpXmlText(server);
    m_measurementInfo = session.GetMeasurementInfoXml();
    m_savedProfilePath = session.GetSavedProfilePath();
    m_localeName = CurrentLocaleName();
    CMatchHelper::Instance(); // created here, not on the worker thread
}

// Only records the state; it does not end the thread, so each caller returns from Entry right
// after it.
void SaveProfileThread::Stop()
{
    SaveThreadState = SaveThreadEnded;
}

// TestDestroy is asked between the steps, so a Delete() takes effect at the next of these points.
// CreateProfile has no such point inside it; during the build only the progress callback's return
// value can ask for an end.
wxThread::ExitCode SaveProfileThread::Entry()
{
    CMatchSession &session = CMatchSession::Instance();
    // The done flag is lowered here and raised in OnExit, both times under the session's save
    // mutex, which a reader on another thread should hold too.
    session.LockSaveMutex();
    session.SetSaveProfileDone(false);
    session.UnlockSaveMutex();

    CProfileDataSet *data = m_dataSet;
    if (!data)
        return 0;
    data->SetProfileVersion(m_profileVersion);
    if (TestDestroy()) {
        Stop();
        return 0;
    }

    // The locals start at 0, so a getter that writes nothing gives 31 perceptual and 16 saturation
    // grid points and leaves the colorimetric method alone.
    int method = 0;
    data->GetPerceptualMethod(method);
    data->SetPerceptualGridPoints(method == 1 ? 16 : 31);
    int colorimetric = 0;
    int mapping = 0;
    data->GetColorimetricMethod(colorimetric);
    data->GetColorimetricGamutMapping(mapping);
    // Method 2 is kept only together with gamut mapping 3. Method 2 with mapping 1 is reset to 0,
    // while method 1 with mapping 1 stays as it is.
    if (colorimetric == 2 && mapping != 3)
        data->SetColorimetricMethod(0);
    data->SetColorimetricGridPoints(62);
    int saturation = 0;
    data->GetSaturationMethod(saturation);
    data->SetSaturationGridPoints(saturation >= 2 ? 31 : 16);
    if (TestDestroy()) {
        Stop();
        return 0;
    }

    if (data->SetLocalizedDescription(m_description.ToStdWstring()) != 0) {
        // If the thread is being deleted, the failure counts as a stop and no error request is
        // posted to a page that is already ending the run.
        if (TestDestroy())
            Stop();
        else
            ReportError(wxT("Could not set Localized Description."), 0);
        return 0;
    }

    std::wstring current;
    data->GetOrganization(current);
    const wxString organization =
        ChooseOrganization(g_fullHostName.load()(), g_hostName.load()(), current);
    if (data->SetOrganization(organization.ToStdWstring()) != 0) {
        if (TestDestroy())
            Stop();
        else
            ReportError(wxT("Could not set Organization."), 0);
        return 0;
    }
    data->SetJobReference(m_jobReference.ToStdWstring());

    // Raised before the callback is installed, because the callback answers -1 when this flag is
    // down and the page is cancelled.
    if (m_progress.page)
        m_progress.page->SetProgressContinue(true);
    if (data->SetProgressCallback(&SaveProfileProgress, &m_progress) != 0) {
        if (TestDestroy())
            Stop();
        else
            ReportError(wxT("Could not set profile completion status."), 0);
        return 0;
    }

    std::uint8_t *image = nullptr;
    const int built = data->CreateProfile(&image);
    // The callback must not outlive this run.
    data->SetProgressCallback(nullptr, nullptr);
    if (built != 0) {
        // A failed build may still have handed out an image. The image belongs to the data set's
        // allocator, so every path gives it back through FreeProfileData.
        if (image)
            data->FreeProfileData(&image);
        // A cancelled run ends without an error message; with no page there is nobody to cancel,
        // so the failure is always reported.
        if (!m_progress.page || !m_progress.page->IsProgressCancelled())
            ReportError(wxT("Insufficient measurement data."), built);
        return 0;
    }
    if (TestDestroy()) {
        data->FreeProfileData(&image);
        Stop();
        return 0;
    }
    if (!WriteProfileFile(image)) {
        ReportError(wxT("Unable to set Comments."), 0);
        data->FreeProfileData(&image);
        return 0;
    }
    data->FreeProfileData(&image);
    // Posted only after the file has been written, so -1 never announces a profile that failed to
    // save.
    PostDone();

    if (TestDestroy()) {
        Stop();
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}

// Runs on the worker thread after Entry returns, by whichever path. The done flag and the state
// are set before -2 is posted, so a page that handles -2 finds both up to date.
void SaveProfileThread::OnExit()
{
    CMatchSession &session = CMatchSession::Instance();
    session.LockSaveMutex();
    session.SetSaveProfileDone(true);
    session.UnlockSaveMutex();

    SaveThreadState = SaveThreadEnded;
    if (m_errorReported)
        PostCommand(m_progress.window, ID_SAVE_PROGRESS, -2);
    // Cursor calls belong to the main thread, so the removal is queued to the window's event loop.
    if (m_progress.window)
        m_progress.window->CallAfter(&RemoveBusyCursor);
}

std::int32_t SaveProfileThread::SaveProfileProgress(std::int32_t percent, void *userData)
{
    auto *progress = static_cast<Progress *>(userData);
    if (!progress)
        return 0;
    ProgressProtocol *page = progress->page;
    // Both conditions are needed: a lowered continue flag without a cancel lets the build go on.
    if (page && !page->GetProgressContinue() && page->IsProgressCancelled())
        return -1;
    if (percent >= 100) {
        // Fill in what the engine skipped before the end, then 0 for 100.
        while (progress->lastPosted < 99)
            PostCommand(progress->window, ID_SAVE_PROGRESS, ++progress->lastPosted);
        PostCommand(progress->window, ID_SAVE_PROGRESS, 0);
        return 0;
    }
    // A value that does not advance is posted as it is without lowering lastPosted: 40 after 42
    // posts 40, and a following 43 posts just 43.
    if (percent <= progress->lastPosted) {
        PostCommand(progress->window, ID_SAVE_PROGRESS, percent);
        return 0;
    }
    // With lastPosted at 3, a percent of 6 posts 4, 5 and 6. lastPosted starts at -1, so a first 0
    // is posted as well.
    while (progress->lastPosted < percent)
        PostCommand(progress->window, ID_SAVE_PROGRESS, ++progress->lastPosted);
    return 0;
}

void SaveProfileThread::ReportError(const wxString &message, int /*code*/)
{
    const wxString text = wxT("An error was reported while preparing your profile.\n") + message +
                          wxT("\n\nYou will be returned to the previous dialog,\n"
                              "where you can select \"Cancel\" or \"Help\".");
    PostMessageRequest(m_progress.window, text, kCaption, kErrorStyle);
    // Makes OnExit post -2 once the thread is finishing.
    m_errorReported = true;
}

void SaveProfileThread::PostDone()
{
    PostCommand(m_progress.window, ID_SAVE_PROGRESS, -1);
}

// Works in a fixed order: identification texts, private description, date, then serializing and
// writing. The outcomes of the identification texts do not affect the result; a failure in a later
// step skips the rest, so no file is written after a failed description or date.
bool SaveProfileThread::WriteProfileFile(const std::uint8_t *image)
{
    ICCProfile *profile = CMM_OpenProfileFromMemory(image);
    if (!profile)
        return false;

    const char *const kUtf8 = "UTF8";
    // The "Generic" names count as no name at all. The model is written only along with a maker,
    // so a real model under maker "Generic" is left out too.
    const bool hasMaker = !m_manufacturer.empty() && m_manufacturer != wxT("Generic");
    const bool hasModel = !m_model.empty() && m_model != wxT("Generic CMYK") &&
                          m_model != wxT("Generic RGB") && m_model != wxT("Generic");
    // The major version sits in the top byte: 0x04200000 is version 4, 0x02400000 is version 2.
    // Version 4 device texts carry a language, older ones use the plain description form.
    const bool version4 = CMM_GetVersion(profile) >= 0x04000000u;

    auto writeDeviceText = [&](std::uint32_t tag, const wxString &text) {
        const wxCharBuffer utf8 = MarkedUtf8(text);
        if (version4) {
            const char *texts[1] = {utf8.data()};
            const char *languages[1] = {"en_US"};
            CMM_SetLocalizedTagText(profile, tag, texts, languages, 1, kUtf8);
        } else {
            CMM_SetDescTagText(profile, tag, utf8.data(), kUtf8);
        }
    };
    if (hasMaker) {
        writeDeviceText(Sig("dmnd"), m_manufacturer);
        if (hasModel)
            writeDeviceText(Sig("dmdd"), m_model);
    }
    if (!m_mediaType.empty())
        writeDeviceText(Sig("kvtm"), m_mediaType);
    if (!m_jobXml.empty())
        CMM_SetDescTagText(profile, Sig("kvtj"), MarkedUtf8(m_jobXml).data(), kUtf8);
    if (!m_measurementInfo.empty())
        CMM_SetDescTagText(profile, Sig("kvtt"), MarkedUtf8(m_measurementInfo).data(), kUtf8);

    bool result = true;
    if (!m_savedProfilePath.empty() &&
        CMM_SetPrivateDescription(profile, MarkedUtf8(m_savedProfilePath).data(),
                                  m_localeName.utf8_str().data(), kUtf8) != 0)
        result = false;
    if (result) {
        const wxDateTime now = wxDateTime::Now();
        CMMDateTime date;
        date.year = static_cast<std::uint16_t>(now.GetYear());
        // wxDateTime counts months from 0, so January needs the +1.
        date.month = static_cast<std::uint16_t>(now.GetMonth() + 1);
        date.day = static_cast<std::uint16_t>(now.GetDay());
        date.hour = static_cast<std::uint16_t>(now.GetHour());
        date.minute = static_cast<std::uint16_t>(now.GetMinute());
        date.second = static_cast<std::uint16_t>(now.GetSecond());
        if (CMM_SetCreationDate(profile, date) != 0)
            result = false;
    }
    if (result) {
        std::uint8_t *buffer = nullptr;
        std::uint32_t size = 0;
        if (CMM_SaveProfileToMemory(profile, &buffer, &size) != 0) {
            result = false;
        } else {
            result = CMatchHelper::Instance().WriteBufferToFile(m_profilePath, buffer, size);
            // The engine allocated the buffer, so it is released here whether or not the file
            // could be written.
            CMM_FreeMemory(&buffer);
        }
    }
    // Reached on every path once the profile is open, and before Entry frees the image the profile
    // was opened from.
    CMM_CloseProfile(&profile);
    return result;
}

} // namespace norvane
