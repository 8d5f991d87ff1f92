// The detailed profile information dialog: the profile information dialog
// with the pages "Measurement" (printer, instrument, chart layout, ink
// limits and measured variation of the measurement file the profile was
// built from), "Gamut" (the gamut-mapping method of each rendering intent)
// and "Black" (the separation values). Only profiles made by this suite
// (creator 'KVT ') show these values; for any other profile they read
// "Unspecified", except a manufacturer its measurement header names.
#pragma once

#include <wx/filename.h>
#include <wx/sizer.h>

#include "colour-math/app/profiledataset.h"
#include "engine/api/cmm_profile.h"
#include "norvane/profileinfo/profileinfoview.h"

namespace norvane {

// The creator signature of the suite's own profiles, 'KVT '.
inline constexpr std::int32_t kOwnProfileCreator = 0x4B565420;

class CProfileInfoViewDetailed : public CProfileInfoView
{
public:
    // Page mask: 1 "Measurement", 2 "Gamut", 4 "Black" (not for RGB
    // profiles), 8 all pages.
    CProfileInfoViewDetailed(const wxFileName &file, int pageMask);
    ~CProfileInfoViewDetailed() override;

    // Builds the controls; with `attach` the sizer becomes the dialog's,
    // with `fit` as well it sets the size hints. Callers pass true, true.
    wxSizer *CreateControls(bool fit, bool attach) override;

    virtual wxSizer *FillMeasurementTab(wxWindow *page, bool fit, bool attach);
    virtual wxSizer *FillGamutTab(wxWindow *page, bool fit, bool attach);
    virtual wxSizer *FillBlackTab(wxWindow *page, bool fit, bool attach);

    // The preferred dE formula of the suite's preferences ("dE Calculation"
    // of "Preferences/General"): 0 dE ab (also when missing or unknown),
    // 1 dE 2000, 2 dE 94, 3 dE CMC.
    static int ReadDeltaEMethod();

    // Whether the profile counts as one of the suite's own (final after
    // CreateControls).
    bool IsOwnProfile() const { return m_ownProfile; }
    int GetPageMask() const { return m_pageMask; }

private:
    ICCProfile *m_profile = nullptr;
    bool m_ownProfile = true;
    CProfileDataSet m_dataSet;
    int m_pageMask = 8;
};

} // namespace norvane
