// A read-only, owner-drawn combo control: the current value painted next to
// a drop button and, on demand, a list of items in a borderless transient
// popup. There is no text field; the value is always painted.
#pragma once

#include <functional>

#include <wx/combo.h> // wxCC_SPECIAL_DCLICK, wxCC_STD_BUTTON
#include <wx/control.h>
#include <wx/ctrlsub.h>
#include <wx/popupwin.h>
#include <wx/vlbox.h>

namespace commonui {

class CQSComboControlBase;
class CQSComboPopupEventHandler;
class CQSComboPopupWindow;

// What a popup offers its combo control.
class CQSComboPopup
{
public:
    virtual ~CQSComboPopup() = default;

    // Creates the popup's window in `parent`.
    virtual bool Create(wxWindow *parent) = 0;
    virtual wxWindow *GetControl() = 0;
    virtual void OnPopup() {}
    virtual void OnDismiss() {}
    // Paints the closed control's value into `rect`.
    virtual void PaintComboControl(wxDC &dc, const wxRect &rect) = 0;
    // A key pressed on the closed control.
    virtual void OnComboKeyEvent(wxKeyEvent &event) { event.Skip(); }
    virtual void OnComboDoubleClick() {}
    virtual wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) = 0;

    bool IsCreated() const { return m_created; }
    void SetCreated() { m_created = true; }
    void SetCombo(CQSComboControlBase *combo) { m_combo = combo; }

protected:
    CQSComboControlBase *m_combo = nullptr;

private:
    bool m_created = false;
};

class CQSComboControlBase : public wxControl
{
public:
    CQSComboControlBase() = default;
    ~CQSComboControlBase() override;

    bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos, const wxSize &size,
                long style, const wxValidator &validator, const wxString &name);

    virtual void ShowPopup();
    virtual void HidePopup();
    // The drop button was clicked: opens the popup.
    virtual void OnButtonClick();
    // Sets the colours (and fills `rect` where needed) for painting the
    // value (flags 0) or a list row (wxCONTROL_ISSUBMENU, with
    // wxCONTROL_SELECTED for the highlighted row).
    virtual void PrepareBackground(wxDC &dc, const wxRect &rect, int flags) const;
    virtual bool AnimateShow(const wxRect &rect, int flags);
    // -1: the default width / height of an item.
    virtual wxCoord OnMeasureItemWidth(size_t item) const;
    virtual wxCoord OnMeasureItem(size_t item) const;
    virtual void OnResize();
    virtual void OnThemeChange();

    // Runs when the popup has closed (also when it closed itself).
    void OnPopupDismissed();

    bool IsPopupShown() const { return m_popupShown; }
    CQSComboPopup *GetPopup() const { return m_popupInterface; }
    wxWindow *GetPopupControl() const { return m_popupControl; }
    wxWindow *GetPopupWindow() const;
    const wxRect &GetTextRect() const { return m_textArea; }
    const wxRect &GetButtonRect() const { return m_btnArea; }
    int GetButtonState() const { return m_btnState; }
    wxCoord GetTextIndent() const { return m_textIndent; }

    void SetPopupExtents(int left, int right)
    {
        m_extLeft = left;
        m_extRight = right;
    }
    void SetPopupMinWidth(int width) { m_widthMinPopup = width; }
    void SetPopupMaxHeight(int height) { m_heightPopup = height; }
    void SetCustomBorder(int width) { m_widthCustomBorder = width; }
    void SetButtonPosition(int width, int height, int side, int spacing);

    // The row / item maps the list popup keeps: separator rows have no item
    // number (-1).
    wxArrayInt &RowToItem() { return m_rowToItem; }
    wxArrayInt &ItemToRow() { return m_itemToRow; }

    // Milliseconds for the click guard after a popup closes. Answers the
    // clock it replaces; an empty clock restores wxGetLocalTimeMillis.
    using Clock = std::function<wxLongLong()>;
    static Clock SetClock(Clock clock);
    static wxLongLong Now();

protected:
    wxSize DoGetBestSize() const override;
    void CalculateAreas(int buttonWidth);
    // Takes ownership of `popup`.
    void SetPopupInterface(CQSComboPopup *popup);
    // Draws border, background and drop button.
    void DrawControl(wxDC &dc);

    void OnSizeEvent(wxSizeEvent &event);
    void OnMouseEvent(wxMouseEvent &event);
    void OnKeyEvent(wxKeyEvent &event);
    void OnFocusEvent(wxFocusEvent &event);
    void OnTextEvent(wxCommandEvent &event);
    void OnSysColourChanged(wxSysColourChangedEvent &event);

    wxArrayInt m_rowToItem;
    wxArrayInt m_itemToRow;

    CQSComboPopupWindow *m_winPopup = nullptr;
    wxWindow *m_popupControl = nullptr;
    CQSComboPopup *m_popupInterface = nullptr;
    CQSComboPopupEventHandler *m_popupExtraHandler = nullptr;
    bool m_popupShown = false;
    int m_btnState = 0;
    bool m_created = false;
    bool m_tabTraversalSuspended = false;

    wxRect m_textArea;
    wxRect m_btnArea;
    wxSize m_btnSize;

    int m_widthCustomBorder = 0;
    int m_btnWidDefault = 0;
    int m_btnHeiDefault = 0;
    int m_btnSpacingX = 0;
    int m_btnSide = wxRIGHT;
    wxCoord m_textIndent = -1;
    bool m_textIndentSet = false;
    int m_extLeft = 0;
    int m_extRight = 0;
    int m_widthMinPopup = 0;
    int m_heightPopup = 0;
    wxLongLong m_timeCanAcceptClick = 0;

    friend class CQSComboPopupWindow;
    friend class CQSComboPopupEventHandler;

    wxDECLARE_ABSTRACT_CLASS(CQSComboControlBase);
    wxDECLARE_EVENT_TABLE();
};

class CQSComboControl : public CQSComboControlBase
{
public:
    static constexpr int ButtonWidth = 17;

    CQSComboControl() = default;
    CQSComboControl(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                    const wxSize &size = wxDefaultSize, long style = wxCB_READONLY,
                    const wxValidator &validator = wxDefaultValidator,
                    const wxString &name = "CQSComboControl");

    bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize, long style = wxCB_READONLY,
                const wxValidator &validator = wxDefaultValidator,
                const wxString &name = "CQSComboControl");

    void OnResize() override;
    void OnThemeChange() override;

protected:
    void OnPaintEvent(wxPaintEvent &event);

    wxDECLARE_DYNAMIC_CLASS(CQSComboControl);
    wxDECLARE_EVENT_TABLE();
};

class CQSComboListPopup;

class CQSOwnerDrawnComboBox : public CQSComboControl, public wxItemContainer
{
public:
    CQSOwnerDrawnComboBox() = default;
    CQSOwnerDrawnComboBox(wxWindow *parent, wxWindowID id,
                          const wxPoint &pos = wxDefaultPosition,
                          const wxSize &size = wxDefaultSize,
                          const wxArrayString &choices = wxArrayString(),
                          long style = wxCB_READONLY,
                          const wxValidator &validator = wxDefaultValidator,
                          const wxString &name = "CQSOwnerDrawnComboBox");

    bool Create(wxWindow *parent, wxWindowID id, const wxPoint &pos = wxDefaultPosition,
                const wxSize &size = wxDefaultSize,
                const wxArrayString &choices = wxArrayString(), long style = wxCB_READONLY,
                const wxValidator &validator = wxDefaultValidator,
                const wxString &name = "CQSOwnerDrawnComboBox");

    virtual int GetWidestItemWidth() { return 0; }
    // The list popup's selection, then a repaint.
    virtual void SetSelectionAndRefresh(int n);

    unsigned int GetCount() const override;
    wxString GetString(unsigned int n) const override;
    void SetString(unsigned int n, const wxString &s) override;
    void SetSelection(int n) override;
    int GetSelection() const override;
    wxString GetValue() const;

    // The list popup; always there.
    CQSComboListPopup *GetListPopup() const { return m_listPopup; }

protected:
    int DoInsertItems(const wxArrayStringsAdapter &items, unsigned int pos, void **clientData,
                      wxClientDataType type) override;
    void DoSetItemClientData(unsigned int n, void *clientData) override;
    void *DoGetItemClientData(unsigned int n) const override;
    void DoClear() override;
    void DoDeleteOneItem(unsigned int pos) override;

private:
    CQSComboListPopup *m_listPopup = nullptr;

    wxDECLARE_DYNAMIC_CLASS(CQSOwnerDrawnComboBox);
};

// The borderless transient window that holds the popup control.
class CQSComboPopupWindow : public wxPopupTransientWindow
{
public:
    explicit CQSComboPopupWindow(CQSComboControlBase *parent);

protected:
    void OnDismiss() override;
    void OnKeyEvent(wxKeyEvent &event);
    void OnMouseEvent(wxMouseEvent &event);

    wxDECLARE_EVENT_TABLE();
};

// Pushed onto the popup control: drops motion and presses outside it and
// relays the first left release made outside before the pointer was inside.
class CQSComboPopupEventHandler : public wxEvtHandler
{
public:
    explicit CQSComboPopupEventHandler(CQSComboControlBase *combo) : m_combo(combo) {}
    void OnPopup() { m_beenInside = false; }
    void ForgetBeenInside() { m_beenInside = false; }

protected:
    void OnMouseEvent(wxMouseEvent &event);

private:
    CQSComboControlBase *m_combo;
    bool m_beenInside = false;

    wxDECLARE_EVENT_TABLE();
};

// The list of items shown in the popup of CQSOwnerDrawnComboBox. Rows
// containing "----" are separators: they have no item number, are skipped by
// the keys and never widen the list.
class CQSComboListPopup : public wxVListBox, public CQSComboPopup
{
public:
    CQSComboListPopup() = default;

    bool Create(wxWindow *parent) override;
    wxWindow *GetControl() override { return this; }
    void OnPopup() override;
    void PaintComboControl(wxDC &dc, const wxRect &rect) override;
    void OnComboKeyEvent(wxKeyEvent &event) override;
    wxSize GetAdjustedSize(int minWidth, int prefHeight, int maxHeight) override;

    void Insert(const wxString &item, int pos);
    int Append(const wxString &item);
    void Clear();
    void Delete(unsigned int item);
    void SetSelection(int n);
    int GetValueIndex() const { return m_value; }
    const wxString &GetValueText() const { return m_stringValue; }
    unsigned int GetCount() const { return static_cast<unsigned int>(m_strings.size()); }
    wxString GetString(int item) const;
    void SetString(int item, const wxString &str);
    int GetWidestItemWidth() const { return m_widestWidth; }
    // The highlighted row (-1 none).
    int GetHighlightedRow() const { return m_highlight; }

    static bool IsSeparator(const wxString &text) { return text.Contains("----"); }

protected:
    void OnDrawItem(wxDC &dc, const wxRect &rect, size_t n) const override;
    void OnDrawBackground(wxDC &dc, const wxRect &rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;

    void OnKey(wxKeyEvent &event);
    void OnMouseMove(wxMouseEvent &event);
    void OnLeftUp(wxMouseEvent &event);

private:
    // Handles the keys of the popup (shown or not); false when not ours.
    bool HandleKey(int keycode);
    void ChooseSelection();
    void HighlightRow(int row);
    void RebuildMaps();
    void CheckWidth(int item);
    int ItemWidth(int item) const;

    wxArrayString m_strings;
    int m_value = -1;
    wxString m_stringValue;
    int m_widestWidth = 0;
    int m_lastRow = -1;
    int m_highlight = -1;
    wxPoint m_lastMouse = wxDefaultPosition;

    wxDECLARE_EVENT_TABLE();
};

} // namespace commonui
