/*
 * Reads the printer preferences XML into a map from model name to entry and answers calibration
 * queries from that map. XmlDocumentFile holds at most one parsed document, and
 * CPPPreferences::Load walks it once to fill the map. Queries use only the map and the loaded
 * flag, so the document can be dropped without losing the answers. A new Load first resets all
 * three.
 */
#include "norvane/core/pppreferences.h"

#include <cwchar>

#include <loki/Singleton.h>

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/xml/xml.h>

#include "common-ui/folders.h"

namespace norvane
{

namespace
{

constexpr wchar_t kFileName[] = L"PPPreferences.xml";

// The text read as a base-10 integer from its start; 0 when it does not
// start with a number.
long LeadingInteger(const wxString &text)
{
    const std::wstring wide = text.ToStdWstring();
    return std::wcstol(wide.c_str(), nullptr, 10);
}

} // namespace

XmlDocumentFile::XmlDocumentFile() = default;

// Defined here, where wxXmlDocument is a complete type; the header only declares it, and
// unique_ptr needs the full type to delete it.
XmlDocumentFile::~XmlDocumentFile() = default;

bool XmlDocumentFile::Load(const wxString &path)
{
    // Stored before any check, so GetPath names the last file tried even when loading it failed.
    m_path = path;
    if (m_document)
        return false;
    if (path.empty() || !wxFileExists(path))
        return false;
    wxFileInputStream stream(path);
    if (!stream.IsOk())
        return false;
    // Parsed into a local first, so m_document only ever receives a document that has a root.
    // CPPPreferences::Load uses the root without testing it.
    auto document = std::make_unique<wxXmlDocument>();
    if (!document->Load(stream) || document->GetRoot() == nullptr) {
        wxLogError(L"Cannot load resources from file '%s'.", path);
        return false;
    }
    m_document = std::move(document);
    return true;
}

bool XmlDocumentFile::Close()
{
    m_document.reset();
    return true;
}

wxXmlNode *XmlDocumentFile::FindChild(const wxXmlNode *node, const wxString &name, bool recursive)
{
    if (node == nullptr)
        return nullptr;
    for (wxXmlNode *child = node->GetChildren(); child != nullptr; child = child->GetNext()) {
        if (child->GetType() == wxXML_ELEMENT_NODE && child->GetName() == name)
            return child;
    }
    if (!recursive)
        return nullptr;
    // Runs after all direct children were compared, so a direct match wins over a deeper one
    // inside an earlier sibling.
    for (wxXmlNode *child = node->GetChildren(); child != nullptr; child = child->GetNext()) {
        if (child->GetType() != wxXML_ELEMENT_NODE)
            continue;
        if (wxXmlNode *found = FindChild(child, name, true))
            return found;
    }
    return nullptr;
}

CPPPreferences &CPPPreferences::Instance()
{
    return Loki::SingletonHolder<CPPPreferences, Loki::CreateUsingNew,
                                 Loki::DefaultLifetime>::Instance();
}

wxString CPPPreferences::DefaultPath()
{
    // The file is shipped beside the program; without a known program
    // folder there is nowhere to look (never the current directory).
    const wxString folder = commonui::GetProgramFolder();
    if (folder.empty())
        return wxString();
    // No separator is added, so the folder text must end with one.
    return folder + kFileName;
}

CPPPreferences::CPPPreferences() : CPPPreferences(DefaultPath()) {}

CPPPreferences::CPPPreferences(const wxString &path)
{
    // Room for about 100 models up front, so that filling the map does not keep regrouping it.
    m_printers.rehash(100);
    Load(path);
}

CPPPreferences::~CPPPreferences()
{
    Unload();
}

int CPPPreferences::Load(const wxString &path)
{
    // The close is required: XmlDocumentFile::Load refuses while it still holds a document. With
    // the map and flag reset too, a failed load leaves nothing of the previous file.
    m_file.Close();
    m_printers.clear();
    m_loaded = false;
    if (!m_file.Load(path))
        return kNotFound;

    const wxXmlNode *root = m_file.GetDocument()->GetRoot();
    for (const wxXmlNode *settings = root->GetChildren(); settings != nullptr;
         settings = settings->GetNext()) {
        if (settings->GetType() != wxXML_ELEMENT_NODE ||
            settings->GetName() != L"cmyk_profile_settings")
            continue;
        for (const wxXmlNode *maker = settings->GetChildren(); maker != nullptr;
             maker = maker->GetNext()) {
            if (maker->GetType() != wxXML_ELEMENT_NODE || maker->GetName() != L"manufacturer")
                continue;
            PPPrinterEntry entry;
            entry.manufacturer = maker->GetAttribute(L"name", wxString());
            if (const wxXmlNode *model = XmlDocumentFile::FindChild(maker, L"model_name", false))
                entry.model = model->GetNodeContent();
            if (const wxXmlNode *type =
                    XmlDocumentFile::FindChild(maker, L"qlpt_calibration_type", false)) {
                const long value = LeadingInteger(type->GetNodeContent());
                if (value == 0)
                    entry.calibrationFlag = true;
                else if (value == 1)
                    entry.calibrationFlag = false;
            }
            // The model name alone is the key, so a later entry with the same model replaces the
            // earlier one, even under another manufacturer.
            m_printers[entry.model] = entry;
        }
    }
    m_loaded = true;
    return 0;
}

int CPPPreferences::Unload()
{
    m_file.Close();
    return 0;
}

int CPPPreferences::GetCalibrationFlag(const wxString &manufacturer, const wxString &model,
                                       bool &flag) const
{
    // Before a successful load every model counts as unknown: "Xerox" then still gets true and 0,
    // another manufacturer gets kNotFound.
    const auto entry = m_loaded ? m_printers.find(model) : m_printers.end();
    const bool known = entry != m_printers.end();

    if (manufacturer == L"Xerox" || manufacturer == L"Fuji Xerox") {
        flag = known ? entry->second.calibrationFlag : true;
        return 0;
    }
    if (!known)
        return kNotFound;
    flag = entry->second.calibrationFlag;
    return 0;
}

} // namespace norvane
