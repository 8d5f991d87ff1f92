// The tolerance record of one test under one colour-difference method: 84
// single-precision slots, numbered 1 to 84, forming 40 checks (a tolerance
// slot and a value slot each) and four group tolerances (23, 32, 67, 74).
// The layout is that of the preferences' tolerance block
// (common-ui/preferences.h). Value first in the pairs of slots 1-8, 24-38,
// 47-58 and 68-80; tolerance first in the others.
#pragma once

#include <wx/string.h>

namespace kelpin {

class CToleranceSet
{
public:
    static constexpr int kSlots = 84;

    // Empty name, then Load.
    CToleranceSet();
    ~CToleranceSet() = default;

    // Reloads the preferences from the configuration and puts the
    // tolerances of every check into its tolerance slot, 0 into its value
    // slot. The slots 13-18 and 43-46 (checks no test makes) are left as
    // they are.
    void Load();

    void SetName(const wxString &name) { m_name = name; }
    wxString GetName() const { return m_name; }

    // Slot 1 to 84; 0 for any other number, which the setter ignores.
    float GetSlot(int slot) const;
    void SetSlot(int slot, float value);

private:
    wxString m_name;
    float m_slots[kSlots + 1] = {}; // index 0 unused
};

} // namespace kelpin
