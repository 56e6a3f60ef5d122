#include "gui/quorvane_frame.h"

#include <wx/datetime.h>
#include <wx/font.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/utils.h>

namespace quorvane {

namespace {

const int kCentredControl = wxALL | wxALIGN_CENTER_VERTICAL;

// A row of a check box without label, a label, a date picker and a time picker, both pickers
// starting at now.
wxBoxSizer* time_row(wxPanel* panel, const wxString& label, wxCheckBox*& check,
                     wxDatePickerCtrl*& date, wxTimePickerCtrl*& time) {
  const wxDateTime now = wxDateTime::Now();
  check = new wxCheckBox(panel, wxID_ANY, wxEmptyString);
  date = new wxDatePickerCtrl(panel, wxID_ANY, now);
  time = new wxTimePickerCtrl(panel, wxID_ANY, now);
  auto* row = new wxBoxSizer(wxHORIZONTAL);
  row->Add(check, 0, kCentredControl, QuorvaneFrame::kBorder);
  row->Add(new wxStaticText(panel, wxID_ANY, label), 0, kCentredControl, QuorvaneFrame::kBorder);
  row->Add(date, 0, wxALL, QuorvaneFrame::kBorder);
  row->Add(time, 0, wxALL, QuorvaneFrame::kBorder);
  return row;
}

}  // namespace

QuorvaneFrame::QuorvaneFrame(wxWindow* parent)
    : wxFrame(parent, wxID_ANY, "Quorvane", wxDefaultPosition, wxSize(600, 400),
              wxDEFAULT_FRAME_STYLE | wxTAB_TRAVERSAL) {
  panel = new wxPanel(this);
  auto* rows = new wxBoxSizer(wxVERTICAL);

  auto* folder_row = new wxBoxSizer(wxHORIZONTAL);
  // With a text field beside the button: a path can be typed or pasted, and the whole path
  // stays visible. The dialog opens in the folder already chosen, or else the home folder.
  directory_picker =
      new wxDirPickerCtrl(panel, wxID_ANY, wxEmptyString, "Select a folder", wxDefaultPosition,
                          wxDefaultSize, wxDIRP_DEFAULT_STYLE | wxDIRP_USE_TEXTCTRL);
  directory_picker->SetInitialDirectory(wxGetHomeDir());
  folder_row->Add(new wxStaticText(panel, wxID_ANY, "Log Files Directory"), 0, kCentredControl,
                  kBorder);
  folder_row->Add(directory_picker, 1, wxALL, kBorder);
  rows->Add(folder_row, 0, wxEXPAND);

  rows->Add(time_row(panel, "Start Time", start_time_enable_chk, start_date, start_time), 0,
            wxEXPAND);
  rows->Add(time_row(panel, "Stop Time", stop_time_enable_chk, stop_date, stop_time), 0, wxEXPAND);

  auto* button_row = new wxBoxSizer(wxVERTICAL);
  start_btn = new wxButton(panel, wxID_ANY, "Analyze Logs");
  button_row->Add(start_btn, 0, wxALL | wxALIGN_RIGHT, kBorder);
  rows->Add(button_row, 0, wxEXPAND);

  auto* progress_row = new wxBoxSizer(wxHORIZONTAL);
  progress_gauge =
      new wxGauge(panel, wxID_ANY, 100, wxDefaultPosition, wxDefaultSize, wxGA_HORIZONTAL);
  progress_gauge->SetValue(0);
  progress_row->Add(new wxStaticText(panel, wxID_ANY, "Progress"), 0, kCentredControl, kBorder);
  progress_row->Add(progress_gauge, 1, wxALL, kBorder);
  rows->Add(progress_row, 0, wxEXPAND);

  auto* log_row = new wxBoxSizer(wxVERTICAL);
  log_output = new wxTextCtrl(panel, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_RICH);
  log_output->SetFont(
      wxFont(8, wxFONTFAMILY_DEFAULT, wxFONTSTYLE_NORMAL, wxFONTWEIGHT_NORMAL, false, "Consolas"));
  log_output->SetMinSize(wxSize(-1, kLogMinHeight));
  log_row->Add(log_output, 1, wxALL | wxEXPAND, kBorder);
  rows->Add(log_row, 1, wxEXPAND);

  panel->SetSizer(rows);
  auto* frame_sizer = new wxBoxSizer(wxHORIZONTAL);
  frame_sizer->Add(panel, 1, wxEXPAND);
  SetSizer(frame_sizer);
  Layout();
  Centre(wxBOTH);
  // Some window managers place a new window by their own rule (openbox at the top left) and
  // ignore the position asked for before the window was shown; asked again once it is shown,
  // every one of them moves it. Until the window manager has told the window its size, the
  // size is not known (GTK reports only the frame's decorations), so the window is centred
  // again at its first real size after it was shown.
  Bind(wxEVT_SHOW, [this](wxShowEvent& event) {
    event.Skip();
    if (event.IsShown() && centring_ == Centring::kBeforeShown) centring_ = Centring::kAwaitingSize;
  });
  Bind(wxEVT_SIZE, [this](wxSizeEvent& event) {
    event.Skip();
    constexpr int kRealSize = 100;  // larger than any window manager's decorations alone
    if (centring_ != Centring::kAwaitingSize || event.GetSize().x < kRealSize ||
        event.GetSize().y < kRealSize)
      return;
    centring_ = Centring::kDone;
    CallAfter([this] { Centre(wxBOTH); });
  });
}

}  // namespace quorvane
