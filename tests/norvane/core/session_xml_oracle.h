#ifndef TESTS_NORVANE_CORE_SESSION_XML_ORACLE_H
#define TESTS_NORVANE_CORE_SESSION_XML_ORACLE_H

// The tree of a session file as wxXmlDocument reads it (the reader the
// session file had before norvane::ParseSessionXml), in the form of
// norvane::SessionXml: what the session file's readers take from it must
// stay the same. Its text handling copies a text node whole for every piece
// of text, so keep its inputs small.

#include <string>

#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/xml/xml.h>

#include "norvane/core/sessionxml.h"

namespace sessionxmltest {

inline bool ParseThroughWx(const std::string &bytes, bool keepWhiteSpace, norvane::SessionXml &xml)
{
    xml = norvane::SessionXml();
    wxLogNull quiet;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxXmlDocument document;
    if (!document.Load(stream, wxT("UTF-8"),
                       keepWhiteSpace ? wxXMLDOC_KEEP_WHITESPACE_NODES : wxXMLDOC_NONE))
        return false;
    const wxXmlNode *root = document.GetRoot();
    if (root == nullptr)
        return false;
    xml.rootName = root->GetName();
    for (const wxXmlNode *node = root->GetChildren(); node != nullptr; node = node->GetNext()) {
        if (node->GetType() != wxXML_ELEMENT_NODE)
            continue;
        norvane::SessionXmlElement element;
        element.name = node->GetName();
        for (const wxXmlNode *child = node->GetChildren(); child != nullptr; child = child->GetNext()) {
            if (child->GetType() != wxXML_ELEMENT_NODE)
                continue;
            norvane::SessionXmlEntry entry;
            entry.name = child->GetName();
            entry.content = child->GetNodeContent();
            entry.hasKey = child->GetAttribute(wxT("key"), &entry.key);
            entry.hasValue = child->GetAttribute(wxT("value"), &entry.value);
            element.entries.push_back(entry);
        }
        xml.elements.push_back(element);
    }
    return true;
}

} // namespace sessionxmltest

#endif
