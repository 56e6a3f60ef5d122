// The program's one door to the operating system.
//
// Files (reading, staging and atomic replacement, spill files) are declared in input_file.h,
// atomic_file.h and spill_file.h; this header holds the rest: paths as UTF-8 text, the
// platform's rules for names and text files, the number of cores, local time, the console's
// standard output, the program's arguments and the browser. Each is implemented once for
// POSIX systems (platform_posix.cpp) and once for Windows (platform_windows.cpp); no other
// file includes a system header.
//
// Inside the program every path and name is UTF-8 text. On Windows the file system speaks
// UTF-16: the conversion happens here, at the edge, and nowhere else.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quorvane::platform {

#if defined(_WIN32)
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

// Whether the file system treats names that differ only in letter case as the same name, so
// that name matches (".LOG", "Analysis.json") and path order ignore letter case.
inline constexpr bool kNamesIgnoreCase = kWindows;

// The separator the platform writes between path components.
inline constexpr char kSeparator = kWindows ? '\\' : '/';

// Whether a character separates path components on this platform.
constexpr bool is_separator(char c) {
  return c == '/' || (kWindows && c == '\\');
}

// The line end of the text files the program writes for other programs to read.
inline constexpr std::string_view kLineEnd = kWindows ? "\r\n" : "\n";

// The path that UTF-8 text names. Bytes that are not UTF-8 stay as they are on POSIX systems;
// on Windows they stand for themselves as UTF-16 units, so no text fails to convert.
std::filesystem::path path_from_utf8(std::string_view text);

// A path as UTF-8 text: on POSIX systems its bytes, on Windows its UTF-16 converted (a lone
// surrogate, which some Windows names hold, in the generalised form that converts back).
std::string utf8_of(const std::filesystem::path& path);

// The size an entry of a folder has, of whatever kind it is (a folder's own size where the
// system gives one, else 0); on failure -1 with the error set.
std::int64_t entry_size(const std::filesystem::path& path, std::error_code& error);

// The path with every link on the way resolved, absolute; on failure (a link that leads
// nowhere, a loop of links) the error is set. Two paths resolved so compare component by
// component: on Windows both come in the system's final form (which may begin "\\?\").
std::filesystem::path resolved_path(const std::filesystem::path& path, std::error_code& error);

// Whether the system opens a path of this length: below PATH_MAX bytes as given on POSIX
// systems; on Windows, which the program asks without the long-path prefix, below MAX_PATH
// UTF-16 units once made absolute.
bool path_fits(const std::filesystem::path& path);

// Whether a folder's entry is a link to elsewhere: a symbolic link, or on Windows also a
// junction (a mount point). Other reparse points, such as the placeholders of cloud-synced
// folders, are the folders they stand for.
bool is_link(const std::filesystem::directory_entry& entry);

// The number of cores this process may run on; at least 1.
std::size_t available_cores();

// Storage of `bytes` bytes for a large buffer that is used over and over (a text block of the
// run's pool). Where the system has large pages, the buffer is aligned to them and its whole
// large pages are offered them: its first touch then costs a page fault for each 2 MiB rather
// than each 4 KiB, and every pass over it far fewer address translations. Throws
// std::bad_alloc; given back with free_large_buffer.
char* allocate_large_buffer(std::size_t bytes);
void free_large_buffer(char* buffer) noexcept;

// One pointer per thread, given to a function when its thread ends (when not null). The
// function runs from the system's own record of the thread, after the thread's function has
// returned, so it must not use the thread's C++ thread_local objects. A slot is never freed.
class ThreadSlot {
 public:
  explicit ThreadSlot(void (*on_thread_end)(void*));
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  void* get() const;
  void set(void* value);

 private:
  unsigned long key_ = 0;  // a pthread key, or a Windows fiber-local storage index
};

// The local wall-clock time of a moment, broken down.
std::tm local_time(std::time_t moment);

// The program's arguments as UTF-8 text: on Windows read from the wide command line, since the
// arguments main() receives are in the system's 8-bit code page and may have lost letters.
std::vector<std::string> utf8_arguments(int argc, char** argv);

// The console for the length of a command-line run: standard output takes UTF-8 (Windows'
// console otherwise shows it in its own code page), and a reader that goes away makes writes
// fail instead of ending the process (SIGPIPE is ignored on POSIX systems).
class ConsoleSession {
 public:
  ConsoleSession();
  ~ConsoleSession();
  ConsoleSession(const ConsoleSession&) = delete;
  ConsoleSession& operator=(const ConsoleSession&) = delete;

 private:
  // Each platform keeps what it changed: the SIGPIPE action, or the console's code page.
  [[maybe_unused]] void (*previous_pipe_action_)(int) = nullptr;
  [[maybe_unused]] unsigned previous_code_page_ = 0;
};

// Writes bytes to the process's standard output (standard error), each line end as the
// platform writes it. Returns 0, or the error number (errno values) of the failure.
int write_standard_output(std::string_view bytes);
int write_standard_error(std::string_view bytes);

// For a program without a console of its own (the window on Windows) that has something to
// print, such as its help: when it has no standard output or error, they are pointed at the
// console of the program that started it, if that has one. Nothing happens elsewhere.
void use_parent_console();

// The path of the running program; empty when the system does not tell.
std::filesystem::path executable_path();

// Ends the process at once with a status, without running static destructors or exit handlers
// (what the C library has buffered is flushed first).
[[noreturn]] void end_process_now(int status);

// Hands a page to the desktop's default web browser: xdg-open, started without a shell and
// detached with its output discarded, or Windows' shell. Does not wait; a failure to start is
// not reported.
void open_in_browser(const std::filesystem::path& page);

}  // namespace quorvane::platform
