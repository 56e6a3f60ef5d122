// The window's layout: creates the controls and their sizers and holds no behaviour.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/datectrl.h>
#include <wx/filepicker.h>
#include <wx/frame.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/textctrl.h>
#include <wx/timectrl.h>

namespace quorvane {

class QuorvaneFrame : public wxFrame {
 public:
  // Every control has a border of this many pixels on all sides.
  static constexpr int kBorder = 5;
  // The log view is never shorter than this.
  static constexpr int kLogMinHeight = 200;

  explicit QuorvaneFrame(wxWindow* parent = nullptr);

  wxPanel* panel = nullptr;
  wxDirPickerCtrl* directory_picker = nullptr;
  wxCheckBox* start_time_enable_chk = nullptr;
  wxDatePickerCtrl* start_date = nullptr;
  wxTimePickerCtrl* start_time = nullptr;
  wxCheckBox* stop_time_enable_chk = nullptr;
  wxDatePickerCtrl* stop_date = nullptr;
  wxTimePickerCtrl* stop_time = nullptr;
  wxButton* start_btn = nullptr;
  wxGauge* progress_gauge = nullptr;
  wxTextCtrl* log_output = nullptr;

 private:
  enum class Centring { kBeforeShown, kAwaitingSize, kDone };
  Centring centring_ = Centring::kBeforeShown;
};

}  // namespace quorvane
