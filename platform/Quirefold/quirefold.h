// The chart reader of the Quirefold library: reads a measurement (chart)
// file and hands out the values of its patches by column name.
//
// CQuirefoldFactory::GetReaderWriter(0) answers the library's CGATS reader;
// the library owns it (the caller never deletes it) and hands out the same
// reader on every call, so a later ReadChartFile replaces what an earlier
// one read. Readers are used on one thread (the user-interface thread).
#pragma once

#include <map>
#include <string>
#include <vector>

enum enumReaderwriterType {
    READERWRITER_CGATS = 0,
};

// One patch: column name -> value, in the names' sorting order.
typedef std::map<std::string, double> QuirefoldPatch;

class CQuirefoldBase
{
public:
    // Reads the chart file (the path is passed on as UTF-8). 0 when the file
    // was read and its first data table has at least one complete row; -1
    // when it cannot be opened or is not a complete chart; -2 when it holds
    // no patch rows. A failed read leaves the reader without patches.
    virtual int ReadChartFile(std::wstring path) = 0;
    // The number of patches read.
    virtual int GetPatchCount() const = 0;
    // One record per patch of the first data table, in file order: every
    // column whose cell is a number (or a text that is a whole number), by
    // the column's name as the file spells it: SAMPLE_ID, CMYK_C .. CMYK_K,
    // XYZ_X .., LAB_L .., SPECTRAL_380 .. SPECTRAL_730, ...
    virtual std::vector<QuirefoldPatch> GetPatchValues() = 0;
    // The chart's layout: patches per row (the file's LGOROWLENGTH, else
    // all patches in one row) and the number of rows they fill; 0 and 0
    // without patches.
    virtual int GetColumnCount() const = 0;
    virtual int GetRowCount() const = 0;
    // The device values, four per patch in patch order: CMYK_C, CMYK_M,
    // CMYK_Y, CMYK_K as the file gives them (0 for a missing column).
    virtual std::vector<float> GetDeviceValues() const = 0;
    // The spectral data: per patch in patch order, the values of its
    // SPECTRAL_<nm> columns in ascending wavelength (empty without them).
    virtual std::vector<std::vector<double>> GetSpectralData() const = 0;

protected:
    virtual ~CQuirefoldBase() = default;
};

class CQuirefoldFactory
{
public:
    // The reader of `type`; null for a type the library does not have.
    static CQuirefoldBase *GetReaderWriter(enumReaderwriterType type);
};
