// The black-generation graph panels: a graph of the black-generation curve
// above a grey gradient strip.
//
// STUB: the public interface below is fixed (the apply-settings page and
// the black controls dialog use it); the implementation and the private
// members are completed by the graph's own work.
#pragma once

#include <wx/panel.h>

#include "engine/profile/settings.h"

namespace norvane {

class CCMYKSettingsGraphics : public wxPanel
{
public:
    CCMYKSettingsGraphics(const wxSize &graphSize, const wxSize &stripSize, wxWindow *parent,
                          wxWindowID id = wxID_ANY);
    ~CCMYKSettingsGraphics() override;

    // The curve of the settings being edited.
    void RefreshFromCurrentSettings();
    // The curve of `settings`; with `pagePercent` the record's black
    // generation, black gamma and black phi hold page percents.
    void RefreshFromSettings(const RurirezuSettings &settings, bool pagePercent);
};

} // namespace norvane
