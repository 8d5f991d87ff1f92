// The printer preferences file "PPPreferences.xml", shipped with the program
// in its folder: per printer model, whether the printer uses the QLPT
// calibration type.
//
//   <anything>
//     <cmyk_profile_settings>
//       <manufacturer name="...">
//         <model_name>...</model_name>
//         <qlpt_calibration_type>0|1</qlpt_calibration_type>
//       </manufacturer>
//     </cmyk_profile_settings>
//   </anything>
#pragma once

#include <memory>
#include <unordered_map>

#include <wx/string.h>

class wxXmlDocument;
class wxXmlNode;

namespace norvane
{

// A minimal XML file reader: a path and the document loaded from it.
class XmlDocumentFile
{
public:
    XmlDocumentFile();
    ~XmlDocumentFile();
    XmlDocumentFile(const XmlDocumentFile &) = delete;
    XmlDocumentFile &operator=(const XmlDocumentFile &) = delete;

    // Stores the path and parses the file. Answers false, without reading,
    // when a document is already held, and when the file is missing, cannot
    // be opened or does not parse (the last case is logged).
    bool Load(const wxString &path);
    // Deletes the document; answers true.
    bool Close();

    const wxXmlDocument *GetDocument() const { return m_document.get(); }
    wxString GetPath() const { return m_path; }

    // The first element child of node named name; when there is none and
    // recursive is set, the first match of a depth-first descent into the
    // element children in order. nullptr when nothing matches.
    static wxXmlNode *FindChild(const wxXmlNode *node, const wxString &name, bool recursive);

private:
    wxString m_path;
    std::unique_ptr<wxXmlDocument> m_document;
};

// One model of the printer preferences file. The flag is set by a
// qlpt_calibration_type of 0 and cleared by 1; any other value (or none)
// leaves it false.
struct PPPrinterEntry
{
    wxString manufacturer;
    wxString model;
    bool calibrationFlag = false;
};

class CPPPreferences
{
public:
    // Answer of Load and GetCalibrationFlag when the file could not be read
    // or the model is not known.
    static constexpr int kNotFound = 10002;

    // The process-wide object, created on first use and destroyed at exit;
    // using it after its destruction throws std::logic_error.
    static CPPPreferences &Instance();
    // GetProgramFolder() + "PPPreferences.xml"; empty when the program
    // folder is unknown.
    static wxString DefaultPath();

    // An object that has read DefaultPath().
    CPPPreferences();
    // An object that has read path (loaded or not, as Load answers).
    explicit CPPPreferences(const wxString &path);
    ~CPPPreferences();
    CPPPreferences(const CPPPreferences &) = delete;
    CPPPreferences &operator=(const CPPPreferences &) = delete;

    // Forgets what was read before, then reads path: 0 when the file was
    // read, kNotFound when it could not be loaded (the map is then empty).
    int Load(const wxString &path);
    // Drops the loaded document (the models read stay known); answers 0.
    int Unload();
    bool IsLoaded() const { return m_loaded; }

    // The QLPT calibration flag of a model. "Xerox" and "Fuji Xerox"
    // (exactly) always answer 0: true, or their model's flag when the file
    // knows the model. Any other manufacturer answers 0 with the model's flag
    // when the file knows the model (the manufacturer is not compared), and
    // kNotFound otherwise, leaving flag unchanged.
    int GetCalibrationFlag(const wxString &manufacturer, const wxString &model, bool &flag) const;

private:
    std::unordered_map<wxString, PPPrinterEntry> m_printers;
    XmlDocumentFile m_file;
    bool m_loaded = false;
};

} // namespace norvane
