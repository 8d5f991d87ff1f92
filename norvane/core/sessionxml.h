// The session file "Norvane.xml" as its readers see it: the root element's
// name and, for each element below the root, its name and its own child
// elements with their "key" and "value" attributes and their text. Read in
// one pass, with a size limit: the tree of wxXmlDocument copies a text node
// whole for every piece of text the parser hands over (each line, each
// reference, each kilobyte read), so one long value took minutes.
#pragma once

#include <cstddef>
#include <vector>

#include <wx/string.h>

namespace norvane {

// An element two levels below the root ("string", "KeyValue").
struct SessionXmlEntry
{
    wxString name;
    // The first run of text or CDATA directly inside the element, as
    // wxXmlNode::GetNodeContent gives it; empty when there is none.
    wxString content;
    bool hasKey = false;
    wxString key;
    bool hasValue = false;
    wxString value;

    bool operator==(const SessionXmlEntry &) const = default;
};

// An element directly below the root ("PrinterIds", "NorvaneComplete").
struct SessionXmlElement
{
    wxString name;
    std::vector<SessionXmlEntry> entries;

    bool operator==(const SessionXmlElement &) const = default;
};

struct SessionXml
{
    wxString rootName;
    std::vector<SessionXmlElement> elements;

    bool operator==(const SessionXml &) const = default;
};

// The largest session file read, in bytes. A session of five printers
// writes about 10 KB; with every path PATH_MAX long and every character
// escaped it stays below 1 MB.
inline constexpr std::size_t kMaxSessionFileSize = std::size_t(4) << 20;

// Parses the XML text `bytes` (UTF-8 unless its declaration names another
// encoding) into `xml`, the way wxXmlDocument::Load builds its tree: with
// `keepWhiteSpace` false, a piece of text that holds only blanks, tabs and
// line ends and does not continue a text node makes no node (as without
// wxXMLDOC_KEEP_WHITESPACE_NODES), so that a later piece starts the text.
// Internal entities other than the predefined ones are not expanded. False
// when the text is not well-formed XML; `xml` is then unspecified.
bool ParseSessionXml(const char *bytes, std::size_t size, bool keepWhiteSpace, SessionXml &xml);

enum class SessionFileRead {
    Read,       // parsed into the tree
    Missing,    // nothing at the path (a dangling link counts as nothing)
    TooLarge,   // a regular file larger than kMaxSessionFileSize
    Unreadable, // not a regular file (a named pipe, a device, a folder), or
                // it cannot be read
    NotXml,     // read, but not well-formed XML
};

// Reads the session file at `path` (a regular file only, at most
// kMaxSessionFileSize bytes, never waiting on a named pipe) and parses it
// with ParseSessionXml.
SessionFileRead ReadSessionXml(const wxString &path, bool keepWhiteSpace, SessionXml &xml);

} // namespace norvane
