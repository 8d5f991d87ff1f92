// The page-area sizer shared by the suite's wizard frames: it places the
// owner's current page over its whole rectangle, asks the owner for its
// minimum size (GetPageSize) and reports the largest size among its pages,
// computed once the owner has started and then kept.
#pragma once

#include <functional>

#include <wx/sizer.h>
#include <wx/wizard.h>

namespace commonui {

class wxWizardSizerExtended : public wxSizer
{
public:
    // `isStarted` tells whether the owner runs; from then on the largest
    // page size is cached. Without it the size is never cached.
    wxWizardSizerExtended(wxWizard *owner, std::function<bool()> isStarted);

    void RecalcSizes() override;
    wxSize CalcMin() override;

    // The largest of every item's minimum size and of the pages reachable
    // through next links from every page item.
    wxSize GetLargestPageSize();
    // Whether the cached size is in use.
    bool IsCacheValid() const { return m_cacheValid; }

private:
    wxSize GetChainedSize(wxSizerItem *item) const;

    wxWizard *m_owner;
    std::function<bool()> m_isStarted;
    wxSize m_cachedSize;
    bool m_cacheValid = false;
};

} // namespace commonui
