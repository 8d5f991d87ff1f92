// One printer's profile-creation data: a profile-creation session of the
// colour engine holding the measurements and an optional reference
// profile, the settings record being edited through checked setters, and
// the texts that go into the profile (description, user, organization,
// locale, tracking id, serial number). The profile is built in memory.
//
// Result codes: 0 success; -13 the data set has no engine session; -2 a
// value is missing, empty or out of range (nothing changed); -14 no
// tracking id; -1 the engine refused the settings; -11 the measurements
// yield no usable patch set; -12 no description. Engine codes are passed
// through unchanged.
//
// Percentages are in percent (100 means 100 %). Ranges are inclusive; NaN
// is refused by every setter. A data set is used by one thread at a time.
#pragma once

#include <cstdint>
#include <string>

#include "engine/api/prof.h"

class KVT_IT8File;

class CProfileDataSet
{
public:
    CProfileDataSet();
    ~CProfileDataSet();

    CProfileDataSet(const CProfileDataSet &) = delete;
    CProfileDataSet &operator=(const CProfileDataSet &) = delete;

    // A new engine session (taking UTF-8 paths) with the engine's default
    // settings; empty serial code, tracking id, description and job
    // reference; the login name as user name (kept when there is none) and
    // the organization "KVT". The locale, the serial number and the
    // black-phi flag stay. Measurements and reference profile are dropped.
    void Reset();

    // The whole settings record: -2 without a record. SetSettings passes
    // every field through its setter (refused values leave the field as it
    // was) and answers 0 whatever they answered; perceptual contrast,
    // perceptual chroma and highlight correction are not taken.
    int GetSettings(RurirezuSettings *settings) const;
    int SetSettings(const RurirezuSettings *settings);

    // Black generation and ink limits.
    int SetBlackInkLimit(double percent); // 0..100
    int GetBlackInkLimit(double &percent) const;
    int SetBlackGeneration(double percent); // 0..100
    int GetBlackGeneration(double &percent) const;
    int SetGamutFactor(double value); // 0..1
    int GetGamutFactor(double &value) const;
    int SetBlackBeta(double value); // 0..1
    int GetBlackBeta(double &value) const;
    int SetBlackGamma(double value); // any
    int GetBlackGamma(double &value) const;
    int SetBlackPhi(double value); // 0..1
    int GetBlackPhi(double &value) const;
    int SetCMLimit(double percent); // 0..200
    int GetCMLimit(double &percent) const;
    int SetGcrTrMode(int mode);
    int GetGcrTrMode(int &mode) const;
    int SetGcrTrSettings(const double values[4]); // -2 for no values
    int GetGcrTrSettings(double values[4]) const;
    // The factor (percent) is kept only for method 1; otherwise 0 is stored.
    int SetDarkBlack(int method, double factorPercent);
    int GetDarkBlack(int &method, double &factorPercent) const;
    // Largest ink sums for four, three and two inks: 100..400, 100..300 and
    // 100..300, all three or none. The engine clamps the two-ink sum to 200
    // when the settings are handed to it.
    int SetMaxInks(double max4, double max3, double max2);
    int GetMaxInks(double &max4, double &max3, double &max2) const;
    int SetTotalInkLimit(double percent); // 100..400
    int GetTotalInkLimit(double &percent) const;

    // Tables.
    int SetAToBGridPoints(int points);
    int SetPerceptualGridPoints(int points);
    int SetColorimetricGridPoints(int points);
    int SetSaturationGridPoints(int points);
    int SetStretchRatio(double value);
    int GetStretchRatio(double &value) const;
    int SetBacksideSmoothing(double percent);
    int GetBacksideSmoothing(double &percent) const;
    int SetIncludeCalibration(int include);

    // Rendering intents.
    int SetPerceptualMethod(int method); // 0..3
    int GetPerceptualMethod(int &method) const;
    int SetPerceptualBrightness(double value);
    int GetPerceptualBrightness(double &value) const;
    int SetPerceptualShadowDetail(double value);
    int GetPerceptualShadowDetail(double &value) const;
    int SetPerceptualContrast(double value);
    int GetPerceptualContrast(double &value) const;
    int SetPerceptualChroma(double value);
    int GetPerceptualChroma(double &value) const;
    int SetColorimetricMethod(int method); // 0..2
    int GetColorimetricMethod(int &method) const;
    // Any value but -858993460 (0xCCCCCCCC); the engine clamps to 0..5.
    int SetColorimetricGamutMapping(int mapping);
    int GetColorimetricGamutMapping(int &mapping) const;
    int SetSaturationMethod(int method); // 0..2
    int GetSaturationMethod(int &method) const;
    int SetSaturationDeviceHues(int hues);
    int GetSaturationDeviceHues(int &hues) const;
    int SetSaturationBlueCorrection(double value); // 0..3
    int GetSaturationBlueCorrection(double &value) const;
    int SetSaturationBrightness(double value);
    int GetSaturationBrightness(double &value) const;
    int SetSaturationShadowDetail(double value);
    int GetSaturationShadowDetail(double &value) const;
    int SetSaturationContrast(double value);
    int GetSaturationContrast(double &value) const;
    int SetSaturationChroma(double value);
    int GetSaturationChroma(double &value) const;

    // Identification. The serial code keeps the low eight bits of the first
    // eight characters, padded with zero bytes. A tracking id longer than
    // the engine's field (nine characters) is kept here but leaves the
    // settings record's field empty. The illuminant description is kept in
    // UTF-8, cut to 99 bytes at a character boundary.
    int SetSerialCode(const std::wstring &code); // non-empty
    int SetSerialNumber(std::uint32_t number);
    int GetSerialNumber(std::uint32_t &number) const;
    int SetTrackingId(const std::wstring &id); // non-empty
    int GetTrackingId(std::wstring &id) const; // -14 when there is none
    int SetProfileVersion(int version);        // 2..4
    int SetEngineOption(int option);
    int GetEngineOption(int &option) const;
    int SetVersion2Mode(int mode);
    int GetVersion2Mode(int &mode) const;
    int SetIlluminant(double x, double y, double z);
    int SetIlluminantDescription(const std::wstring &text); // non-empty
    int SetOptimized(int optimized);                        // 0 or 1
    int GetOptimized(int &optimized) const;

    // Whether the settings page has black phi switched on (false at first).
    int SetBlackPhiEnabled(bool enabled);
    bool IsBlackPhiEnabled() const { return m_blackPhiEnabled; }

    // Texts of the profile; an empty text is refused (-2).
    int SetUserName(const std::wstring &name);
    int SetOrganization(const std::wstring &organization);
    int GetOrganization(std::wstring &organization) const;
    int SetLocalizedDescription(const std::wstring &description);
    int SetJobReference(const std::wstring &reference);

    // Reads the creation settings a profile carries and keeps the profile as
    // reference when it can serve as one. On success the settings and the
    // tracking id are taken from it; otherwise the engine's result (-9
    // cannot be opened, -10 not usable as reference) and the data set's
    // settings stay as they were.
    int LoadFromProfile(const std::wstring &path);
    // Adds the measurements of a file to those already held and takes from
    // its header the instrument serial number, the tracking id, the ink
    // sums (when MAX4LIMIT is set) and whether the server calibration was
    // included. Answers the engine's result for the measurements; the header
    // is read whenever the text can be read.
    int LoadFromMeasurementFile(const std::wstring &path);
    // The same for a file already handed to the engine
    // (KVT_IT8File::OpenInEngine) and, for the header values, read
    // (KVT_IT8File::ReadHeader): its measurements are copied, nothing is
    // read again. -3 when the file is not in the engine.
    int LoadFromMeasurements(const KVT_IT8File &file);

    // The black-generation curve of the current settings at `count` points
    // (fractions 0..1). The settings are handed to the engine, which clamps
    // them in place: the data set holds the clamped values afterwards.
    int ComputeBlackCurve(int count, float *values);
    int SetProgressCallback(RurirezuProgressCallback callback, void *userData);
    // -11 when the measurements (or the reference profile) yield no patch
    // set; `steps`, when given, receives the largest level count of any ink.
    int CheckMeasurements(int *steps = nullptr);
    // The same check for the measurements of one file on their own (a file
    // handed to the engine, KVT_IT8File::OpenInEngine): 0, -11 when they
    // yield no patch set by themselves, -3 when the file is not in the
    // engine. A file is checked so before it joins the measurements of a
    // data set: in company, the patches of other files could make up for
    // what it lacks.
    static int CheckMeasurementsOf(const KVT_IT8File &file);
    // Builds the profile into a new buffer (*buffer, freed first when it
    // holds one; left empty on failure); its first four bytes hold its
    // length, big-endian. -11 without usable measurements (checked first),
    // -12 without description, else the engine's result. The settings are
    // clamped by the engine as in ComputeBlackCurve.
    int CreateProfile(std::uint8_t **buffer);
    int FreeProfileData(std::uint8_t **buffer); // -2 when there is none
    // Compares repeated measurements of equal device values (engine result).
    int EvaluateAccuracy(RurirezuRepeatability *record);

private:
    // The instrument serial number, tracking id, ink sums and
    // include-calibration flag of a read header.
    void TakeHeaderValues(const KVT_IT8File &file);

    RurirezuSession *m_session = nullptr;
    RurirezuSettings m_settings{};
    std::wstring m_locale;
    std::wstring m_userName;
    std::wstring m_organization;
    std::wstring m_description;
    char m_serialCode[8] = {};
    std::uint32_t m_serialNumber = 0;
    std::wstring m_trackingId;
    std::wstring m_jobReference;
    bool m_blackPhiEnabled = false;
};
