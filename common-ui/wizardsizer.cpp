#include "common-ui/wizardsizer.h"

#include <utility>

namespace commonui {

namespace {
// Chains are short; a walk that goes on longer than this has met a loop of
// stale links and stops.
constexpr int kMaxWalk = 256;
} // namespace

wxWizardSizerExtended::wxWizardSizerExtended(wxWizard *owner, std::function<bool()> isStarted)
    : m_owner(owner), m_isStarted(std::move(isStarted))
{
}

void wxWizardSizerExtended::RecalcSizes()
{
    wxWizardPage *page = m_owner->GetCurrentPage();
    if (page)
        page->SetSize(wxRect(m_position, m_size));
}

wxSize wxWizardSizerExtended::CalcMin()
{
    return m_owner->GetPageSize();
}

wxSize wxWizardSizerExtended::GetLargestPageSize()
{
    if (m_cacheValid)
        return m_cachedSize;
    wxSize largest;
    for (wxSizerItem *item : GetChildren()) {
        largest.IncTo(item->GetMinSizeWithBorder());
        largest.IncTo(GetChainedSize(item));
    }
    if (m_isStarted && m_isStarted()) {
        m_cachedSize = largest;
        m_cacheValid = true;
    }
    return largest;
}

wxSize wxWizardSizerExtended::GetChainedSize(wxSizerItem *item) const
{
    wxSize largest;
    if (!item->IsWindow())
        return largest;
    int steps = 0;
    for (wxWizardPage *page = wxDynamicCast(item->GetWindow(), wxWizardPage);
         page && steps < kMaxWalk; page = page->GetNext(), ++steps) {
        if (page->GetSizer())
            largest.IncTo(page->GetSizer()->GetMinSize());
    }
    return largest;
}

} // namespace commonui
