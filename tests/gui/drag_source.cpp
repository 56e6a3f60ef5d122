// A drag source for the window tests: a small window at the top-left corner of the display;
// pressing the mouse on it starts dragging the files named on the command line, as a file
// manager does. A test presses and moves the mouse with xdotool, so the drop reaches the
// window under test through the display's own drag-and-drop protocol.
//
//   drag_source FILE...   prints "ready" on standard output once its window is shown
#include <cstdio>

#include <wx/app.h>
#include <wx/dataobj.h>
#include <wx/dnd.h>
#include <wx/frame.h>
#include <wx/panel.h>

namespace {

class Source : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2) {
      std::fprintf(stderr, "usage: drag_source FILE...\n");
      return false;
    }
    for (int i = 1; i < argc; ++i) files_.Add(argv[i]);
    auto* frame =
        new wxFrame(nullptr, wxID_ANY, "drag source", wxPoint(0, 0), wxSize(80, 80), wxBORDER_NONE);
    auto* area = new wxPanel(frame);
    area->Bind(wxEVT_LEFT_DOWN, [this, area](wxMouseEvent&) {
      wxFileDataObject data;
      for (const wxString& file : files_) data.AddFile(file);
      wxDropSource source(data, area);
      source.DoDragDrop(wxDrag_CopyOnly);
    });
    frame->Show();
    CallAfter([] {
      std::printf("ready\n");
      std::fflush(stdout);
    });
    return true;
  }

 private:
  wxArrayString files_;
};

}  // namespace

wxIMPLEMENT_APP(Source);
