#include "norvane/settings/cmyksettingsgraphics.h"

namespace norvane {

CCMYKSettingsGraphics::CCMYKSettingsGraphics(const wxSize &graphSize, const wxSize &stripSize,
                                             wxWindow *parent, wxWindowID id)
    : wxPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL)
{
    SetMinSize(wxSize(graphSize.x + 10, graphSize.y + stripSize.y + 20));
}

CCMYKSettingsGraphics::~CCMYKSettingsGraphics() = default;

void CCMYKSettingsGraphics::RefreshFromCurrentSettings() {}

void CCMYKSettingsGraphics::RefreshFromSettings(const RurirezuSettings &, bool) {}

} // namespace norvane
