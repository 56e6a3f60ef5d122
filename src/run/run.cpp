#include "run/run.h"

#include <stdexcept>
#include <utility>

#include "analysis/pipeline.h"
#include "core/atomic_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "device/port_labels.h"
#include "fleet/summary_report.h"
#include "intake/finder.h"
#include "intake/log_files.h"
#include "report/report.h"

namespace quorvane {
namespace fs = std::filesystem;

namespace {

// Characters of valid UTF-8 text: every byte that does not continue a sequence starts one.
std::size_t char_count(std::string_view text) {
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t chars = 0;
  std::size_t i = 0;
  while (i < n) {
    const std::size_t run = ascii_run(s + i, n - i);
    chars += run;
    i += run;
    for (; i < n && s[i] >= 0x80; ++i) chars += (s[i] & 0xC0) != 0x80;
  }
  return chars;
}

}  // namespace

std::optional<std::string> page_name_problem(const std::string& page_name) {
  const std::string shown = "'" + page_name + "'";
  if (page_name.empty()) return std::string("expected a file name, not an empty one");
  if (page_name.find('/') != std::string::npos || page_name == "." || page_name == "..")
    return shown + " is not a file name: the page is written into each log folder";
  // The longest file name the system's file systems take (NAME_MAX).
  constexpr std::size_t kNameMax = 255;
  if (page_name.size() > kNameMax || record_name_for(page_name).size() > kNameMax)
    return shown + " is longer than a file name may be (255 bytes, with the record's name)";
  const std::string page = lower(page_name);
  if (page.ends_with(".log")) return shown + " would be read as a log file";
  if (page == lower(kPortLabelFile)) return shown + " would replace the port-label file";
  if (page == "summary.html") return shown + " would be replaced by the fleet summary";
  if (lower(record_name_for(page_name)) == page)
    return shown + " would be replaced by its own record, " + record_name_for(page_name);
  return std::nullopt;
}

std::string record_name_for(const std::string& page_name) {
  const fs::path p(page_name);
  if (!p.has_extension()) return page_name + ".json";
  fs::path q = p;
  q.replace_extension(".json");
  return q.string();
}

fs::path write_fleet_summary(const std::vector<AnalysisRecord>& records, const fs::path& folder,
                             Timestamp generated_at) {
  const fs::path page = folder / "summary.html";
  write_file_atomically(page, generate_summary_report(records, folder, generated_at));
  return page;
}

RunOutcome analyze_fleet(const RunRequest& request, RunObserver& observer) {
  if (const auto problem = page_name_problem(request.page_name))
    throw std::invalid_argument("page name " + *problem);
  RunOutcome out;
  out.directories = find_dgx_directories(request.path);
  std::size_t total_files = 0;
  for (const auto& dir : out.directories) total_files += select_log_files(dir).size();
  observer.directories_found(out.directories, total_files);

  const ProgressCallback progress = [&](std::string_view line) { observer.progress(line); };
  const ProgressCallback warning = [&](std::string_view line) { observer.warning(line); };
  const FileProgressCallback file_done = [&] { observer.file_done(); };
  const std::string record_name = record_name_for(request.page_name);
  const std::size_t n = out.directories.size();

  for (std::size_t k = 0; k < n; ++k) {
    if (observer.cancel_requested()) {
      out.cancelled = true;
      return out;
    }
    const fs::path& dir = out.directories[k];
    const auto results = analyze_directory(dir, request.window.start, request.window.end, progress,
                                           file_done, warning);
    if (!results) {
      observer.directory_skipped(k, dir);
      observer.directory_done(k, n);
      continue;
    }

    observer.generating_report(k, dir);
    const fs::path page = dir / request.page_name;
    {
      // The page text can be hundreds of megabytes: it is let go as soon as it is written.
      const std::string text =
          generate_report(*results, observer.now(), request.report_progress ? progress : nullptr);
      observer.page_built(k, char_count(text), request.page_name);
      write_file_atomically(page, text);
    }

    AnalysisRecord record = build_analysis_json(*results, page, observer.now());
    write_file_atomically(dir / record_name, analysis_record_text(record));
    out.records.push_back(std::move(record));
    out.pages.push_back(page);

    observer.report_written(k, page, results->findings.size(),
                            count_by_severity(results->findings));
    observer.directory_done(k, n);
  }

  // Several switchers (or several collections of one) are compared on one page in the
  // folder the user started from. A cancelled run never gets this far.
  if (out.records.size() > 1) {
    observer.progress("Generating fleet summary...");
    out.summary = write_fleet_summary(out.records, request.path, observer.now());
    observer.progress("Summary written: " + normal_form(*out.summary));
  }
  return out;
}

}  // namespace quorvane
