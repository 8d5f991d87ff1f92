// The documents exchanged with the job-properties library, and the readers
// of the dialog's answer ("JPData").
#include <memory>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include "norvane/core/jpwrapper.h"
#include "norvane/core/matchsession.h"

namespace norvane {

// Makes text fit for an attribute value in double quotes, which is how the builders below use it;
// apostrophes therefore stay as they are. Each input character is looked at once, so the
// ampersands added here are not escaped again: "R&D" becomes "R&amp;D". Text that is already
// escaped would be escaped a second time.
wxString EscapeXml(const wxString &text)
{
    wxString out;
    out.reserve(text.length());
    for (wxString::const_iterator it = text.begin(); it != text.end(); ++it) {
        const wxUniChar c = *it;
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

wxString BuildJPServerData(const wxString &locale, const wxString &server, const wxString &device,
                           const wxString &user, const wxString &password)
{
    // Only the language part of the locale is passed on: "de_DE" becomes "de", and an empty locale
    // becomes "en".
    const wxString code = locale.empty() ? wxString("en") : locale.Left(2);
    wxString doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    doc += "<JPServerData version=\"2.0\">";
    doc += "<Configuration MaxNumCopies=\"99999\" Encoding=\"ISO8859_1\" Locale= \"" + EscapeXml(code) + "\"";
    doc += " ";
    doc += "ServerIPAddress=\"" + EscapeXml(server) + "\" ";
    doc += "DeviceName=\"" + EscapeXml(device) + "\" ";
    // Without a user name neither attribute is written, even if a password was given. With one,
    // the password stands readable in the returned text, so the document must not be logged or
    // shown.
    if (!user.empty()) {
        doc += "UserID=\"" + EscapeXml(user) + "\" ";
        doc += "Pswd=\"" + EscapeXml(password) + "\" ";
    }
    doc += "/>";
    doc += "</JPServerData>";
    return doc;
}

wxString BuildJPJobData(const wxString &caption, const JobPropertyMap &properties)
{
    wxString doc = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    doc += "<JPJobData version=\"2.0\">";
    doc += "<JobConfiguration Flags=\"256\" PropertiesReadFromServer=\"true\" "
           "PropertiesWriteToServer=\"false\" WindowCaption=\"";
    doc += EscapeXml(caption);
    doc += "\" MainWindowLabel=\"Properties\"";
    doc += "/>";
    doc += "<ListOfJobs>";
    doc += "<JobProperties PPDFileName=\"\" Flags=\"0\">";
    // One KeyValue element for each entry, in the order of the map. Keys are escaped like values;
    // an empty map leaves JobProperties without children.
    for (const auto &[key, value] : properties)
        doc += "<KeyValue key=\"" + EscapeXml(key) + "\" value=\"" + EscapeXml(value) + "\"/>";
    doc += "</JobProperties>";
    doc += "<ImposeProperties />";
    doc += "</ListOfJobs>";
    doc += "</JPJobData>";
    return doc;
}

namespace {

// The "JobProperties" element of an answer document, or null when the
// document does not load or does not have the expected structure.
wxXmlNode *JobPropertiesOf(wxXmlDocument &doc, const wxString &path)
{
    // A missing or malformed answer is an ordinary case reported by the null result, so the
    // loader's own messages are kept quiet.
    wxLogNull noLog;
    if (!wxFileName::FileExists(path) || !doc.Load(path, "UTF-8") || !doc.IsOk())
        return nullptr;
    wxXmlNode *root = doc.GetRoot();
    if (root == nullptr || root->GetName() != "JPData")
        return nullptr;
    // Text and comment nodes are skipped, but the first element found must be the expected one. If
    // another element precedes ListOfJobs, the whole answer is rejected.
    wxXmlNode *jobs = root->GetChildren();
    while (jobs != nullptr && jobs->GetType() != wxXML_ELEMENT_NODE)
        jobs = jobs->GetNext();
    if (jobs == nullptr || jobs->GetName() != "ListOfJobs")
        return nullptr;
    wxXmlNode *props = jobs->GetChildren();
    while (props != nullptr && props->GetType() != wxXML_ELEMENT_NODE)
        props = props->GetNext();
    if (props == nullptr || props->GetName() != "JobProperties")
        return nullptr;
    // The node belongs to `doc`, so the caller's document must outlive every use of the pointer.
    return props;
}

// Calls `visit(key, value)` for every complete "KeyValue" in order; stops
// when it answers false.
template <class Visit> void ForEachKeyValue(wxXmlNode *props, Visit visit)
{
    // Looks at direct children only. An entry lacking its key or its value is passed over without
    // ending the walk.
    for (wxXmlNode *node = props->GetChildren(); node != nullptr; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE || node->GetName() != "KeyValue")
            continue;
        wxString key, value;
        if (!node->GetAttribute("key", &key) || !node->GetAttribute("value", &value))
            continue;
        if (!visit(key, value))
            return;
    }
}

} // namespace

wxString CServerClient::ReadJobXmlPageSize(const wxString &path)
{
    wxXmlDocument doc;
    // This stays the result when the answer cannot be read or names no page size.
    wxString pageSize = "A4";
    if (wxXmlNode *props = JobPropertiesOf(doc, path)) {
        ForEachKeyValue(props, [&](const wxString &key, const wxString &value) {
            if (key != "PageSize")
                return true;
            pageSize = value;
            // Ends the walk, so the first PageSize wins over later ones. Its value is returned as
            // it stands, even when empty.
            return false;
        });
    }
    return pageSize;
}

// Sends each pair of the saved answer to the job on the server, in document order; a repeated key
// is sent again, later than the first. An unreadable answer sends nothing.
void CServerClient::ApplyJobXml(const wxString &server, const wxString &path, const std::string &jobId)
{
    wxXmlDocument doc;
    wxXmlNode *props = JobPropertiesOf(doc, path);
    if (props == nullptr)
        return;
    // Outside workflow mode 2 the first character of KVOutProfile is not part of what the job
    // receives: "xCoated" is sent as "Coated". In mode 2 the value goes out unchanged, and other
    // keys are untouched in either case.
    const bool keepFirst = CMatchSession::Instance().GetWorkflowMode() == 2;
    ForEachKeyValue(props, [&](const wxString &key, const wxString &value) {
        wxString v = value;
        if (!keepFirst && key == "KVOutProfile" && !v.empty())
            v.erase(0, 1);
        SetJobAttribute(server, jobId, key, v);
        return true;
    });
}

} // namespace norvane
