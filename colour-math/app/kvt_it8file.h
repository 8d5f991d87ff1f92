// One IT8/CGATS measurement file as the programs see it: the file handed to
// a profile-creation session of the colour engine (which parses the
// measurements and reports their colour model), and the header keywords
// the suite writes into its measurement files. The header can also be
// carried as a small XML text (WriteHeaderXml / ReadHeaderXml).
//
// Result codes: 0 success; -13 the object has no engine session (it was
// constructed with an empty name or a mode other than 0 and 1); -14 the
// keyword's value is empty, or nothing to write or read; -7 the file cannot
// be read as text; -20 the XML text is not well-formed; -21 an XML element
// is not the one expected; -22 a KeyValue element lacks its key or value
// attribute. Engine codes are passed through unchanged.
//
// An object is used by one thread at a time.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "colour-math/app/it8keywords.h"

struct RurirezuSession;

class KVT_IT8File
{
public:
    // A measurement file. With a non-empty name and mode 0 or 1 the object
    // gets its engine session and the 26 header keywords, all empty;
    // otherwise it stays without session and header. Nothing is read yet.
    KVT_IT8File(const std::wstring &fileName, int mode);
    // The same for a file whose bytes the caller has read already:
    // OpenInEngine, Read and ReadHeader take these bytes and never open the
    // file.
    KVT_IT8File(const std::wstring &fileName, int mode, std::string bytes);
    // A header carried as XML text (see ReadHeaderXml): mode 0, an engine
    // session and the 26 keywords, all empty; no file is named.
    explicit KVT_IT8File(const std::wstring &xmlText);
    ~KVT_IT8File();

    KVT_IT8File(const KVT_IT8File &) = delete;
    KVT_IT8File &operator=(const KVT_IT8File &) = delete;

    // The whole file as this class reads it (a regular file only, as far as
    // its size when opened); false when it cannot be read.
    static bool ReadFileBytes(const std::wstring &path, std::string &bytes);

    // Hands the file to the engine session and sets COLORSPACE from the
    // colour model the engine reports. The file is handed over at most once:
    // later calls answer the first call's result.
    int OpenInEngine();
    // OpenInEngine, then reads the header keywords and the data format from
    // the file's text (byte-order marks of UTF-8, UTF-16 and UTF-32 are
    // honoured; without one the text is UTF-8). Lines after the first data
    // block are not read.
    int Read();
    // Read without the engine: the header keywords and the data format
    // only (COLORSPACE stays as it is). 0, -13 or -7.
    int ReadHeader();
    // Whether the data format read names spectral columns.
    bool IsSpectral() const { return m_spectral; }
    // The engine session holding the file's measurements once OpenInEngine
    // has succeeded (for PROF_AddMeasurementsOf); NULL otherwise.
    const RurirezuSession *Measurements() const
    {
        return m_engineResult && *m_engineResult == 0 ? m_session : nullptr;
    }

    // The header as XML text appended to `out`; -14 (out unchanged) when the
    // header is empty.
    int WriteHeaderXml(std::wstring &out) const;
    // Parses the XML text given to the constructor into the header.
    int ReadHeaderXml();

    // Header getters: -14 when the keyword's value is empty (value
    // untouched), else the value is copied and 0 answered.
    int GetCreated(std::wstring &value) const;
    int GetTrackingId(std::wstring &value) const;
    int GetInstrumentationSN(std::wstring &value) const;
    int GetInstrumentFilter(std::wstring &value) const;
    int GetInstrumentation(std::wstring &value) const;
    int GetLayout(std::wstring &value) const;
    int GetMax2Limit(std::wstring &value) const;
    int GetMax3Limit(std::wstring &value) const;
    int GetMax4Limit(std::wstring &value) const;
    int GetPrinterName(std::wstring &value) const;
    int GetPrinterModel(std::wstring &value) const;
    int GetPrinterType(std::wstring &value) const;
    int GetMediaType(std::wstring &value) const;
    int GetOutputProfileId(std::wstring &value) const;
    int GetMeasGoalDesc(std::wstring &value) const;
    int GetPrinterManufacturer(std::wstring &value) const;
    int GetCalibratedPatches(std::wstring &value) const;
    int GetIncldSNLCalib(std::wstring &value) const;
    int GetPatchType(std::wstring &value) const;
    int GetColorSpace(std::wstring &value) const;
    int GetAverageVariation(std::wstring &value) const;
    int GetMaxVariation(std::wstring &value) const;
    int GetZPCalibrationSet(std::wstring &value) const;
    int GetServerName(std::wstring &value) const;

    // Store the text (empty allowed) as AVERAGE_VARIATION / MAX_VARIATION;
    // -13 (nothing stored) for an object without engine session.
    int SetAverageVariation(const std::wstring &value);
    int SetMaxVariation(const std::wstring &value);

private:
    class TextLines;

    int GetValue(const wchar_t *keyword, std::wstring &value) const;
    void ReadLines(TextLines &lines);
    void StoreHeaderLine(const std::wstring &line);

    std::wstring m_path;
    std::wstring m_xmlText;
    int m_mode = 0;
    RurirezuSession *m_session = nullptr;
    std::map<std::wstring, std::wstring> m_header;
    bool m_spectral = false;
    std::optional<int> m_engineResult;
    std::optional<std::string> m_bytes; // the file's bytes, when given
};

// Reads a measured calibration page through the engine and gives the
// largest density of the pure cyan, magenta, yellow and black patches (0
// for an ink without such a patch). 0, or -1 (outputs
// untouched) when the file cannot be read or analysed. Numbers are parsed
// in the "C" locale on the calling thread only; the process locale is
// never changed.
int GetMaxSolidValues(const std::wstring &path, float *cyan, float *magenta, float *yellow,
                      float *black);
