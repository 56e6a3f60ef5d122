// The report's uptime sections: Restart Events (every restart between two sessions),
// Unexpected Reboot Statistics (with the reboot chart) and the Event Timeline grouped by
// session.
#pragma once

#include <vector>

#include "findings/timeline.h"
#include "health/sessions.h"
#include "report/html_writer.h"
#include "report/section_markup.h"

namespace quorvane {

// Always written; one row per session, pairing the end of the one before with its start.
void write_restart_events(HtmlWriter& w, const std::vector<Session>& sessions);

// Written when a session ended in "Unexpected reboot" and has a last real time.
void write_reboot_statistics(HtmlWriter& w, const std::vector<Session>& sessions);

// Always written, after its progress line; entries grouped by the session they belong to.
void write_event_timeline(HtmlWriter& w, const std::vector<TimelineEntry>& entries,
                          const ReportProgress& progress);

}  // namespace quorvane
