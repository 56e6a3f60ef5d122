// The window tests run inside a wxWidgets application on the display given by DISPLAY
// (xvfb-run from CTest). The tests pump the application's event loop themselves.
#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "core/platform.h"
#include "gui/analysis_thread.h"

namespace {

class TestProgram : public wxApp {
 public:
  int status = 1;
  bool OnInit() override {
    // Windows come and go between tests; the application outlives them all.
    SetExitOnFrameDelete(false);
    return true;
  }
  int OnRun() override {
    wxGUIEventLoop loop;
    wxEventLoopActivator active(&loop);
    status = RUN_ALL_TESTS();
    return status;
  }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // A failed wxWidgets assertion fails the test instead of opening a dialog.
  wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                        const wxString& msg) {
    ADD_FAILURE_AT(file.utf8_string().c_str(), line)
        << "wxWidgets assertion " << cond.utf8_string() << " in " << func.utf8_string() << ": "
        << msg.utf8_string();
  });
  auto* program = new TestProgram;
  wxApp::SetInstance(program);
  const int status = wxEntry(argc, argv);
  // Workers of windows closed during a run may still be finishing; do not tear down under
  // them.
  if (quorvane::AnalysisThread::running() > 0) quorvane::platform::end_process_now(status);
  return status;
}
