/*
 * Runs the print-server calls that turn one page file into a processed job, in a fixed order:
 * connect, upload, set properties, process, disconnect. Both print methods start with
 * CheckTempFolderAndPage and hand the job id filled in by the upload to the later calls. They
 * share the printer's job XML file: the dialog route applies it once the user has confirmed, the
 * saved route applies it and then sets the purpose's properties on top. In workflow mode 2 the
 * dialog route uploads late, because UploadDeviceLinkPage needs that XML and the PPD paper table
 * to choose the page version.
 */
#include "norvane/core/patchpageprinter.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <loki/Singleton.h>

#include <wx/app.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>
#include <wx/window.h>
#include <wx/xml/xml.h>

#include "common-ui/messagebox.h"
#include "common-ui/ppdpaper.h"
#include "norvane/core/matchhelper.h"
#include "norvane/core/matchsession.h"

namespace norvane {

namespace {


typedef Loki::SingletonHolder<CPatchPagePrinter, Loki::CreateUsingNew, Loki::DefaultLifetime>
    PatchPagePrinterHolder;

// ShowUI reports the closing button as one of these. PrintWithJobProperties also starts from
// kConfirmed, so a failure before the dialog opens does not pass for a cancel.
const int kConfirmed = 5100;
const int kCancelled = 5101;

// The busy cursor, shown only where there is a screen to show it on. The
// application object may be a console one (wxAppConsole, not wxApp), so it
// is asked through its console base.
class BusyCursor
{
public:
    BusyCursor()
    {
        const wxAppConsole *app = wxAppConsole::GetInstance();
        m_shown = app != nullptr && app->IsGUI();
        if (m_shown)
            wxBeginBusyCursor();
    }
    ~BusyCursor()
    {
        // Uses the answer kept by the constructor instead of asking again, so each
        // wxBeginBusyCursor gets exactly one wxEndBusyCursor.
        if (m_shown)
            wxEndBusyCursor();
    }

private:
    bool m_shown = false;
};

void Warn(const char *text)
{
    commonui::ShowMessageBox(wxGetTranslation(text), wxString(), wxOK | wxICON_WARNING);
}

// The leading decimal value of a text; 0 when it has none.
long LeadingNumber(const wxString &text)
{
    // The named buffer keeps the UTF-8 bytes alive while strtol reads them. "12 sheets" gives 12,
    // "sheets" gives 0.
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::strtol(utf8.data(), nullptr, 10);
}

// Width comes first: 500 and 700 give "500 700", the value form of CustomPageSize.
wxString Format(int a, int b) { return wxString::Format("%d %d", a, b); }

} // namespace

bool StringsEqual(const wxString &a, const wxString &b)
{
    return a.length() == b.length() && a == b;
}

wxString PageSizeName(int width, int height)
{
    static const struct {
        int width, height;
        const char *name;
    } sizes[] = {{595, 842, "A4"}, {612, 792, "Letter"}, {842, 1191, "A3"}, {792, 1224, "Tabloid"}};
    // Only an exact portrait size matches: 612 x 792 is "Letter", while 792 x 612 or 613 x 792
    // gives the empty name and is handled as a custom size.
    for (const auto &size : sizes)
        if (size.width == width && size.height == height)
            return size.name;
    return wxString();
}

CPatchPagePrinter &CPatchPagePrinter::Instance() { return PatchPagePrinterHolder::Instance(); }

CPatchPagePrinter::CPatchPagePrinter() : m_client(JPWrapper::Instance()) {}

// Only a reference is kept, so the client must outlive this object.
CPatchPagePrinter::CPatchPagePrinter(JPWrapper &client) : m_client(client) {}

bool CPatchPagePrinter::CheckTempFolderAndPage(const wxString &pageFile)
{
    // The program temporary folder must take a new folder; the probe folder
    // is removed again.
    const wxString base = CMatchHelper::Instance().GetProgramTempFolder();
    if (base.empty()) {
        Warn("Temp file could not created.\n\n");
        return false;
    }
    // The name is joined without adding a separator, so the base folder has to bring its own.
    // mkdtemp overwrites the six X characters in place, which is why the name is copied into a
    // writable, null-terminated buffer.
    std::string probe = std::string(base.fn_str()) + "printXXXXXX";
    std::vector<char> name(probe.begin(), probe.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
        Warn("Temp directory could not created.\n\n");
        return false;
    }
    rmdir(name.data());
    // Only an empty name is refused here; whether the file exists is not looked at.
    if (pageFile.empty()) {
        Warn("Patch page could not generated.\n\n");
        return false;
    }
    return true;
}

wxString CPatchPagePrinter::PpdPath(const wxString &server)
{
    if (!IsSafePathPart(server))
        return wxString();
    const wxFileName folder = CMatchHelper::Instance().MakeTempSubFolder("PPD");
    if (!folder.IsOk())
        return wxString();
    return folder.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR) + server + ".ppd";
}

// Picks the A4 or A3 version of the page from the paper named in the job XML, then uploads it and
// fills in jobId. It must run after the dialog has been confirmed and before anything that needs
// the job id.
void CPatchPagePrinter::UploadDeviceLinkPage(const wxString &server, const wxString &pageFile,
                                             const wxString &jobXml, std::string &jobId)
{
    const wxString ppd = PpdPath(server);
    if (!ppd.empty())
        ReadPpdPaperDimension(ppd);
    const wxString paper = m_client.ReadJobXmlPageSize(jobXml);
    // A paper without a known size prints the A4 page.
    wxString sizeFolder = "A4";
    // The limits are the Tabloid width (792) and the A3 height (1191), so both A3 (842 x 1191) and
    // Tabloid (792 x 1224) take the A3 page. Letter (612 x 792) stays with A4, and so does a
    // landscape 1191 x 842, whose height is too small.
    for (const auto &entry : m_paperDimensions) {
        if (StringsEqual(entry.first, paper)) {
            if (entry.second.first >= 792 && entry.second.second >= 1191)
                sizeFolder = "A3";
            break;
        }
    }
    // The page versions lie in sibling folders named after their size, so only the last folder is
    // exchanged: "pages/A4/test.pdf" becomes "pages/A3/test.pdf".
    wxFileName file(pageFile);
    file.RemoveLastDir();
    file.AppendDir(sizeFolder);
    m_client.UploadFile(server, file.GetFullPath(), jobId);
}

bool CPatchPagePrinter::PrintWithJobProperties(wxWindow *parent, const wxString &server,
                                               const wxString &deviceName,
                                               const wxString &pageFile, int purpose,
                                               const wxString &simulation,
                                               const wxString &outputProfile)
{
    // Leaves before the general message at the end, as the check has already shown its own.
    if (!CheckTempFolderAndPage(pageFile))
        return false;
    BusyCursor busy;
    CMatchSession &session = CMatchSession::Instance();
    bool result = false;
    int button = kConfirmed;
    if (m_client.LoadLibrary() && m_client.Connect(server) == 0) {
        std::string jobId;
        bool uploaded = true;
        // In mode 2 the page version depends on the paper chosen in the dialog, so the upload
        // waits and jobId stays empty until then.
        if (session.GetWorkflowMode() != 2)
            uploaded = m_client.UploadFile(server, pageFile, jobId) == 0;
        const int width = session.GetPatchPdfPageWidth();
        const int height = session.GetPatchPdfPageHeight();
        const wxString sizeName = PageSizeName(width, height);
        if (uploaded && m_client.BeginSession(server, deviceName) == 0) {
            JobPropertyMap preset; // emplace keeps the first value of a key
            // Pages other than the test page must print at the size they were laid out for: 595 x
            // 842 presets PageSize "A4", 500 x 700 presets CustomPageSize "500 700". The test page
            // is always preset to A4.
            if (purpose != PurposeTestPage) {
                if (!sizeName.empty())
                    preset.emplace("PageSize", sizeName);
                else
                    preset.emplace("CustomPageSize", Format(width, height));
                preset.emplace("KVSimulation", "MATCHCOPY");
            } else {
                preset.emplace("PageSize", "A4");
                preset.emplace("KVOutProfile", outputProfile);
                preset.emplace("KVControlBar", "False");
                // The colour space decides which key carries the simulation; the value is the same
                // for both.
                preset.emplace(session.GetColorSpace() == 8 ? "KVRGBOverride" : "KVSimulation",
                               simulation);
                preset.emplace("KVUseAPPE", "False");
                preset.emplace("KVKOnlyGrayCMYK", "OFF");
            }
            void *handle = parent != nullptr ? static_cast<void *>(parent->GetHandle()) : nullptr;
            const int shown = m_client.ShowUI(server, deviceName, handle, button, preset);
            if (shown != 0) {
                m_client.PerformJobAction(server, jobId);
                // ShowUI may have written any button before it failed. Setting it back makes the
                // closing message appear, as this is an error and not a cancel.
                button = kConfirmed;
            } else if (button != kConfirmed) {
                m_client.PerformJobAction(server, jobId);
            } else {
                const wxString jobXml = session.GetJpXmlPath(server);
                if (session.GetWorkflowMode() == 2)
                    UploadDeviceLinkPage(server, pageFile, jobXml, jobId);
                m_client.ApplyJobXml(server, jobXml, jobId);
                if (purpose == PurposeCalibrationWarmUp) {
                    // The warm-up pages come on top of the copies the user asked for, less the one
                    // copy a job has anyway: 5 warm-up pages and "num copies" 3 give 5 + 3 - 1 =
                    // 7. Without a value in the XML the 5 stand alone, and a total of 0 or less
                    // leaves the job's own count.
                    long copies = session.GetNumWarmUpPagesCalibration();
                    const wxString numCopies = ReadJobXmlNumCopies(jobXml);
                    if (!numCopies.empty())
                        copies += LeadingNumber(numCopies) - 1;
                    if (copies > 0)
                        m_client.SetJobAttribute(server, jobId, "num copies",
                                                 wxString::Format("%ld", copies));
                }
                std::string newJobId;
                // Processing yields a job with an id of its own. The applied settings are read
                // from that new job, not from the uploaded one.
                if (m_client.PerformJobActionForNewJob(server, jobId, newJobId) == 0) {
                    wxString media;
                    m_client.GetJobAttribute(server, newJobId, "KVMediaType", media);
                    session.SetMediaType(server, media);
                    wxString vdr;
                    m_client.GetJobAttribute(server, newJobId, "VDR ID", vdr);
                    if (!vdr.empty()) {
                        const int ticket = static_cast<int>(LeadingNumber(vdr));
                        wxString profile, goal;
                        m_client.GetTicketOutputProfile(server, ticket, profile);
                        m_client.GetTicketGoalDescription(server, ticket, goal);
                        if (!profile.empty())
                            m_client.StoreJobValue(server, 1, profile);
                        if (!goal.empty())
                            m_client.StoreJobValue(server, 2, goal);
                    }
                    // Success depends on the processing alone; a media type, profile or goal that
                    // could not be read back does not undo it.
                    result = true;
                }
                m_client.AddJob(server, wxString::FromUTF8(newJobId.c_str()));
            }
            m_client.EndSession();
        }
        m_client.Disconnect(server);
    } else if (m_client.IsLibraryLoaded()) {
        m_client.Disconnect(server); // the login failed: free its slot
    }
    // Only kCancelled is silent. Any other button value that did not lead to a processed job still
    // gets the message.
    if (!result && button != kCancelled)
        commonui::ShowMessageBox("There was some problem when printing from JP.", wxString(),
                                 wxOK | wxCENTRE);
    return result;
}

bool CPatchPagePrinter::PrintWithSavedProperties(const wxString &server, const wxString &pageFile,
                                                 int copies, int purpose,
                                                 const wxString &simulation)
{
    if (!CheckTempFolderAndPage(pageFile))
        return false;
    BusyCursor busy;
    CMatchSession &session = CMatchSession::Instance();
    bool result = false;
    if (m_client.Connect(server) == 0) {
        std::string jobId;
        if (m_client.UploadFile(server, pageFile, jobId) == 0) {
            // Applied before the single attributes, so that the values of this purpose are written
            // after the saved ones and not overwritten by them.
            m_client.ApplyJobXml(server, session.GetJpXmlPath(server), jobId);
            // Every property the purpose sets must reach the job: the first
            // one refused keeps the job from being printed.
            wxString refused;
            // After the first refusal the remaining calls do nothing, so `refused` keeps the name
            // of the first refused key for the message.
            auto set = [&](const wxString &key, const wxString &value) {
                if (refused.empty() && m_client.SetJobAttribute(server, jobId, key, value) != 0)
                    refused = key;
            };
            if (purpose != PurposeTestPage) {
                // A named size goes through SetPageSizeAttributes, another one through
                // CustomPageSize. When width or height is 0 neither is set, and the job keeps the
                // size it has.
                const int width = session.GetPatchPdfPageWidth();
                const int height = session.GetPatchPdfPageHeight();
                const wxString sizeName = PageSizeName(width, height);
                if (!sizeName.empty())
                    m_client.SetPageSizeAttributes(server, jobId, sizeName);
                else if (width != 0 && height != 0)
                    set("CustomPageSize", Format(width, height));
            }
            if (purpose == PurposeProfiling) {
                set("KVOutProfile", session.GetTempProfile(server));
                set("KVSimulation", "SIMNONE");
            } else if (purpose == PurposeTestPage) {
                // An empty output profile is skipped, leaving the one the job already has, whereas
                // an empty simulation is sent as "SIMNONE".
                const wxString output = session.GetOutputProfile(server);
                if (!output.empty())
                    set("KVOutProfile", output);
                set("KVUseAPPE", "False");
                set("KVKOnlyGrayCMYK", "OFF");
                set("KVControlBar", "False");
                set("KVSimulation", simulation.empty() ? wxString("SIMNONE") : simulation);
            }
            set("num copies", wxString::Format("%d", copies));
            if (!refused.empty()) {
                // The held job is cancelled, never processed.
                m_client.PerformJobAction(server, jobId);
                commonui::ShowMessageBox(
                    wxString::Format(_("The Halvo server %s refused the job property \"%s\". "
                                       "The page was not printed."),
                                     server, refused),
                    wxMessageBoxCaptionStr, wxOK | wxCENTRE);
            } else {
                std::string newJobId;
                if (m_client.PerformJobActionForNewJob(server, jobId, newJobId) == 0)
                    result = true;
                else
                    commonui::ShowMessageBox(
                        wxGetTranslation("There was some problme in printing the job."),
                        wxMessageBoxCaptionStr, wxOK | wxCENTRE);
                m_client.AddJob(server, wxString::FromUTF8(newJobId.c_str()));
            }
        }
    }
    m_client.Disconnect(server);
    return result;
}

wxString CPatchPagePrinter::ReadJobXmlNumCopies(const wxString &path)
{
    if (path.empty() || !wxFileName::FileExists(path))
        return wxString();
    // A file that does not parse is answered like one without the value, so wxWidgets' own error
    // messages are held back until the method returns.
    wxLogNull quiet;
    wxXmlDocument doc;
    if (!doc.Load(path, "UTF-8") || !doc.IsOk())
        return wxString();
    // Skips text and comment nodes, such as the white space between tags. A null node gives null.
    // As only the first element of each level is taken, a second job in the list is not read.
    auto firstElement = [](wxXmlNode *node) {
        node = node != nullptr ? node->GetChildren() : nullptr;
        while (node != nullptr && node->GetType() != wxXML_ELEMENT_NODE)
            node = node->GetNext();
        return node;
    };
    wxXmlNode *root = doc.GetRoot();
    if (root == nullptr || root->GetName() != "JPData")
        return wxString();
    wxXmlNode *jobs = firstElement(root);
    if (jobs == nullptr || jobs->GetName() != "ListOfJobs")
        return wxString();
    wxXmlNode *props = firstElement(jobs);
    if (props == nullptr || props->GetName() != "JobProperties")
        return wxString();
    for (wxXmlNode *node = props->GetChildren(); node != nullptr; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != "KeyValue")
            continue;
        wxString key, value;
        if (node->GetAttribute("key", &key) && node->GetAttribute("value", &value) &&
            key == "num copies")
            return value;
    }
    return wxString();
}

bool CPatchPagePrinter::ReadPpdPaperDimension(const wxString &path)
{
    std::vector<commonui::PpdPaperSize> sizes;
    if (!commonui::ReadPpdPaperSizes(path, sizes))
        return false;
    // Entries from PPD files read earlier stay in the table, so a keyword that occurs in two files
    // has the size of the file read last.
    for (const commonui::PpdPaperSize &size : sizes)
        m_paperDimensions[size.keyword] = {size.width, size.height};
    return true;
}

} // namespace norvane
