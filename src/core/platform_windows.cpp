// The platform layer on Windows: wide-character calls for every path (the program's UTF-8
// converted here), handles, staging files replaced with MoveFileExW, a console control handler
// for interrupts, the shell for the browser.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <system_error>

#include "core/atomic_file.h"
#include "core/input_file.h"
#include "core/platform.h"
#include "core/spill_file.h"
#include "core/staging_names.h"

namespace quorvane {
namespace {

// ---------------------------------------------------------------------------------------------
// UTF-8 and UTF-16. A Windows name may hold a lone surrogate, which UTF-8 cannot carry; it is
// written as the three bytes its code point would take (the generalised form), and read back
// as the same unit, so every name survives the round trip.

std::string to_utf8(std::wstring_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    std::uint32_t c = in[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 &&
        in[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<std::uint32_t>(in[i + 1]) - 0xDC00);
      ++i;
    }
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// UTF-8 (and the generalised form above) to UTF-16; a byte that begins no valid sequence
// stands for the unit of its own value.
std::wstring to_utf16(std::string_view in) {
  std::wstring out;
  out.reserve(in.size());
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  const auto continuation = [&](std::size_t k) {
    return k < in.size() && (byte(k) & 0xC0) == 0x80;
  };
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char b = byte(i);
    std::uint32_t c = b;
    std::size_t len = 1;
    if (b >= 0xC2 && b <= 0xDF && continuation(i + 1)) {
      c = ((b & 0x1Fu) << 6) | (byte(i + 1) & 0x3Fu);
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF && continuation(i + 1) && continuation(i + 2)) {
      c = ((b & 0x0Fu) << 12) | ((byte(i + 1) & 0x3Fu) << 6) | (byte(i + 2) & 0x3Fu);
      len = c >= 0x800 ? 3 : 1;
    } else if (b >= 0xF0 && b <= 0xF4 && continuation(i + 1) && continuation(i + 2) &&
               continuation(i + 3)) {
      c = ((b & 0x07u) << 18) | ((byte(i + 1) & 0x3Fu) << 12) | ((byte(i + 2) & 0x3Fu) << 6) |
          (byte(i + 3) & 0x3Fu);
      len = c >= 0x10000 && c <= 0x10FFFF ? 4 : 1;
    }
    if (len == 1) c = b;
    if (c >= 0x10000) {
      out.push_back(static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<wchar_t>(c));
    }
    i += len;
  }
  return out;
}

// A Windows error as the errno value that names the same failure, so messages read as they do
// on other systems; errors without one keep the system's own category and text.
std::error_code error_from(DWORD error) {
  int e = 0;
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_PATHNAME:
      e = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      e = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      e = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      e = ENOSPC;
      break;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      e = ENOMEM;
      break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      e = EPIPE;
      break;
    case ERROR_INVALID_HANDLE:
      e = EBADF;
      break;
    case ERROR_FILENAME_EXCED_RANGE:
      e = ENAMETOOLONG;
      break;
    case ERROR_WRITE_PROTECT:
      e = EROFS;
      break;
    case ERROR_NOT_SAME_DEVICE:
      e = EXDEV;
      break;
    case ERROR_DIRECTORY:
      e = ENOTDIR;
      break;
    default:
      return {static_cast<int>(error), std::system_category()};
  }
  return {e, std::generic_category()};
}

std::error_code last_error() {
  return error_from(::GetLastError());
}

HANDLE as_handle(std::intptr_t h) {
  return reinterpret_cast<HANDLE>(h);
}

// Windows reads and writes at most 4 GiB a call; a gigabyte at a time keeps well below.
constexpr std::size_t kMaxTransfer = std::size_t{1} << 30;

// Reads up to size bytes at offset (or at the current position when offset is absent). Returns
// the count, 0 at the end; false with the error when reading fails.
bool read_handle(HANDLE h, void* buffer, std::size_t size, const std::uint64_t* offset,
                 std::size_t& got, std::error_code& error) {
  DWORD n = 0;
  OVERLAPPED at{};
  if (offset) {
    at.Offset = static_cast<DWORD>(*offset);
    at.OffsetHigh = static_cast<DWORD>(*offset >> 32);
  }
  if (!::ReadFile(h, buffer, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n,
                  offset ? &at : nullptr)) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_HANDLE_EOF || e == ERROR_BROKEN_PIPE) {
      got = 0;
      return true;
    }
    error = error_from(e);
    return false;
  }
  got = n;
  return true;
}

// Writes every byte at the current position; 0 or the error.
std::error_code write_handle(HANDLE h, const char* p, std::size_t size) {
  while (size > 0) {
    DWORD n = 0;
    if (!::WriteFile(h, p, static_cast<DWORD>(std::min(size, kMaxTransfer)), &n, nullptr))
      return last_error();
    p += n;
    size -= n;
  }
  return {};
}

// Whether Windows takes a file name for a device (CON, NUL, COM1, ...), whatever extension
// follows it and with blanks before the point: opened by such a name, the device answers.
bool device_name(const std::wstring& name) {
  std::wstring stem = name.substr(0, name.find(L'.'));
  while (!stem.empty() && stem.back() == L' ') stem.pop_back();
  for (wchar_t& c : stem)
    if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (stem == device) return true;
  return stem.size() == 4 && (stem.starts_with(L"COM") || stem.starts_with(L"LPT")) &&
         ((stem[3] >= L'0' && stem[3] <= L'9') || stem[3] == L'\u00B9' || stem[3] == L'\u00B2' ||
          stem[3] == L'\u00B3');
}

// The path by which a file is reached: a file whose name Windows keeps for a device (one
// made by another system, or under the long-path prefix) by its absolute path under that
// prefix, which names files as they are; any other by the path as it is.
std::filesystem::path file_itself(const std::filesystem::path& path) {
  if (!device_name(path.filename().native())) return path;
  // Joined to the current folder by hand: the system's own way makes "\\.\CON" of it.
  std::filesystem::path absolute = path;
  if (!absolute.is_absolute()) {
    std::error_code ec;
    absolute = std::filesystem::current_path(ec) / path;
    if (ec) return path;
  }
  const std::wstring full = absolute.lexically_normal().make_preferred().native();
  if (full.starts_with(L"\\\\?\\")) return full;
  if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Paths, cores, time, arguments

namespace platform {

std::filesystem::path path_from_utf8(std::string_view text) {
  return std::filesystem::path(to_utf16(text));
}

std::string utf8_of(const std::filesystem::path& path) {
  return to_utf8(path.native());
}

std::int64_t entry_size(const std::filesystem::path& path, std::error_code& error) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(file_itself(path).c_str(), GetFileExInfoStandard, &data)) {
    error = last_error();
    return -1;
  }
  error.clear();
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                   data.nFileSizeLow);
}

std::filesystem::path resolved_path(const std::filesystem::path& path, std::error_code& error) {
  // Opening follows every link; the handle then names what lies at the end of the chain.
  const HANDLE h = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    error = last_error();
    return {};
  }
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetFinalPathNameByHandleW(h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (n == 0) {
      error = last_error();
      ::CloseHandle(h);
      return {};
    }
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    buffer.resize(n);  // the room needed, its terminating NUL included
  }
  ::CloseHandle(h);
  error.clear();
  return std::filesystem::path(buffer);
}

bool path_fits(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).native().size() < MAX_PATH;
}

bool is_link(const std::filesystem::directory_entry& entry) {
  // The C++ library does not tell Windows' links from folders; the reparse tag does.
  WIN32_FIND_DATAW data{};
  const HANDLE find = ::FindFirstFileW(entry.path().c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  ::FindClose(find);
  return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
         (data.dwReserved0 == IO_REPARSE_TAG_SYMLINK ||
          data.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT);
}

char* allocate_large_buffer(std::size_t bytes) {
  // Large pages need a privilege that users seldom have: small pages, as any allocation.
  if (void* p = std::malloc(bytes > 0 ? bytes : 1)) return static_cast<char*>(p);
  throw std::bad_alloc();
}

void free_large_buffer(char* buffer) noexcept {
  std::free(buffer);
}

std::size_t available_cores() {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) && process != 0) {
    std::size_t n = 0;
    for (DWORD_PTR m = process; m != 0; m &= m - 1) ++n;
    return n;
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors >= 1 ? info.dwNumberOfProcessors : 1;
}

// Fiber-local storage: its callbacks run when a thread ends, from the system's record of the
// thread, whatever the C runtime has already freed of its own.
ThreadSlot::ThreadSlot(void (*on_thread_end)(void*)) {
  const DWORD index = ::FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(on_thread_end));
  if (index == FLS_OUT_OF_INDEXES)
    throw std::system_error(last_error(), "cannot create a thread slot");
  key_ = index;
}

void* ThreadSlot::get() const {
  return ::FlsGetValue(static_cast<DWORD>(key_));
}

void ThreadSlot::set(void* value) {
  if (!::FlsSetValue(static_cast<DWORD>(key_), value))
    throw std::system_error(last_error(), "cannot set a thread slot");
}

std::tm local_time(std::time_t moment) {
  std::tm local{};
  localtime_s(&local, &moment);
  return local;
}

std::filesystem::path executable_path() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) {
      buffer.resize(n);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return {};
    buffer.resize(buffer.size() * 2);
  }
}

void end_process_now(int status) {
  std::fflush(nullptr);
  ::TerminateProcess(::GetCurrentProcess(), static_cast<UINT>(status));
  ::ExitProcess(static_cast<UINT>(status));  // not reached
}

std::vector<std::string> utf8_arguments(int argc, char** argv) {
  int n = 0;
  LPWSTR* wide = ::CommandLineToArgvW(::GetCommandLineW(), &n);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) out.push_back(to_utf8(wide[i]));
  ::LocalFree(wide);
  return out;
}

// ---------------------------------------------------------------------------------------------
// Standard output

ConsoleSession::ConsoleSession() : previous_code_page_(::GetConsoleOutputCP()) {
  if (previous_code_page_ != 0) ::SetConsoleOutputCP(CP_UTF8);
}

ConsoleSession::~ConsoleSession() {
  if (previous_code_page_ != 0) ::SetConsoleOutputCP(previous_code_page_);
}

namespace {

int write_standard_handle(DWORD which, std::string_view bytes) {
  const HANDLE out = ::GetStdHandle(which);
  if (out == nullptr || out == INVALID_HANDLE_VALUE) return EBADF;
  // Each line feed as a console program on Windows ends a line.
  std::string text;
  text.reserve(bytes.size() + bytes.size() / 32);
  for (const char c : bytes) {
    if (c == '\n') text.push_back('\r');
    text.push_back(c);
  }
  const std::error_code e = write_handle(out, text.data(), text.size());
  if (!e) return 0;
  return e.category() == std::generic_category() ? e.value() : EIO;
}

bool has_handle(DWORD which) {
  const HANDLE h = ::GetStdHandle(which);
  return h != nullptr && h != INVALID_HANDLE_VALUE;
}

}  // namespace

int write_standard_output(std::string_view bytes) {
  return write_standard_handle(STD_OUTPUT_HANDLE, bytes);
}

int write_standard_error(std::string_view bytes) {
  return write_standard_handle(STD_ERROR_HANDLE, bytes);
}

void use_parent_console() {
  // Handles a caller redirected (a pipe, a file) are kept; only missing ones are replaced.
  if (has_handle(STD_OUTPUT_HANDLE) && has_handle(STD_ERROR_HANDLE)) return;
  if (!::AttachConsole(ATTACH_PARENT_PROCESS)) return;
  const HANDLE console =
      ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return;
  if (!has_handle(STD_OUTPUT_HANDLE)) ::SetStdHandle(STD_OUTPUT_HANDLE, console);
  if (!has_handle(STD_ERROR_HANDLE)) ::SetStdHandle(STD_ERROR_HANDLE, console);
  ::SetConsoleOutputCP(CP_UTF8);
}

void open_in_browser(const std::filesystem::path& page) {
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(page, ec);
  if (ec) absolute = page;
  std::fflush(nullptr);
  // The shell may hand the page to extensions that expect COM on the calling thread.
  const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ::ShellExecuteW(nullptr, L"open", absolute.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  if (SUCCEEDED(com)) ::CoUninitialize();
}

}  // namespace platform

// ---------------------------------------------------------------------------------------------
// Input files

namespace {

// Opens a file to read, or INVALID_HANDLE_VALUE. Others may go on writing, renaming or
// removing it meanwhile. Backup semantics let a folder open too, so that it fails where it
// fails elsewhere: at its first read.
HANDLE open_to_read(const std::filesystem::path& path, DWORD flags) {
  return ::CreateFileW(file_itself(path).c_str(), GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN | flags, nullptr);
}

// Whether an opened reparse point is a link (a symbolic link or a junction), not one of the
// reparse points that stand for the file itself, such as a cloud file's placeholder.
bool is_link_handle(HANDLE h) {
  FILE_ATTRIBUTE_TAG_INFO tag{};
  return ::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tag, sizeof tag) &&
         (tag.ReparseTag == IO_REPARSE_TAG_SYMLINK || tag.ReparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

}  // namespace

InputFile::InputFile(const std::filesystem::path& path, bool allow_folder, FinalLink final_link)
    : path_(platform::utf8_of(path)) {
  // A link that is not to be followed is opened itself, and refused; any other reparse point
  // is opened again as the file it stands for.
  const bool refuse = final_link == FinalLink::refuse;
  HANDLE h = open_to_read(path, refuse ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  if (h == INVALID_HANDLE_VALUE) throw std::system_error(last_error(), path_);
  BY_HANDLE_FILE_INFORMATION info{};
  bool known = ::GetFileInformationByHandle(h, &info);
  if (known && refuse && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    if (is_link_handle(h)) {
      ::CloseHandle(h);
      throw std::system_error(link_at_open_error(), path_);
    }
    ::CloseHandle(h);
    const BY_HANDLE_FILE_INFORMATION seen = info;
    h = open_to_read(path, 0);
    if (h == INVALID_HANDLE_VALUE) throw std::system_error(last_error(), path_);
    known = ::GetFileInformationByHandle(h, &info);
    // Replaced in the meantime (by a link, for all we know): not read.
    if (known &&
        (info.dwVolumeSerialNumber != seen.dwVolumeSerialNumber ||
         info.nFileIndexHigh != seen.nFileIndexHigh || info.nFileIndexLow != seen.nFileIndexLow)) {
      ::CloseHandle(h);
      throw std::system_error(link_at_open_error(), path_);
    }
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  if (!known) {
    const std::error_code e = last_error();
    ::CloseHandle(h);
    throw std::system_error(e, path_);
  }
  folder_ = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  // Only files on a disk: a pipe, console or other device might never end.
  if (::GetFileType(h) != FILE_TYPE_DISK || (folder_ && !allow_folder)) {
    ::CloseHandle(h);
    throw std::system_error(not_a_regular_file_error(), path_);
  }
  size_ = folder_ ? 0
                  : static_cast<std::int64_t>(
                        (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow);
}

InputFile::~InputFile() {
  ::CloseHandle(as_handle(handle_));
}

std::size_t InputFile::read(void* buffer, std::size_t size) {
  if (folder_) throw std::system_error(EISDIR, std::generic_category(), path_);
  size = within_size(size, position_);
  if (size == 0) return 0;
  std::size_t got = 0;
  std::error_code e;
  if (!read_handle(as_handle(handle_), buffer, size, nullptr, got, e))
    throw std::system_error(e, path_);
  position_ += static_cast<std::int64_t>(got);
  return got;
}

std::size_t InputFile::read_at(void* buffer, std::size_t size, std::uint64_t offset) {
  if (folder_) throw std::system_error(EISDIR, std::generic_category(), path_);
  size = within_size(size, static_cast<std::int64_t>(std::min<std::uint64_t>(offset, INT64_MAX)));
  // A read at an offset moves a synchronous handle's position: it is put back afterwards.
  const HANDLE h = as_handle(handle_);
  LARGE_INTEGER here{};
  ::SetFilePointerEx(h, LARGE_INTEGER{}, &here, FILE_CURRENT);
  std::size_t done = 0;
  std::error_code e;
  while (done < size) {
    std::size_t got = 0;
    const std::uint64_t at = offset + done;
    if (!read_handle(h, static_cast<char*>(buffer) + done, size - done, &at, got, e)) break;
    if (got == 0) break;
    done += got;
  }
  ::SetFilePointerEx(h, here, nullptr, FILE_BEGIN);
  if (e) throw std::system_error(e, path_);
  return done;
}

// ---------------------------------------------------------------------------------------------
// Spill files

namespace {

// Six random letters and digits for a new file's name.
std::string random_suffix() {
  static std::atomic<std::uint64_t> counter{0};
  std::uint64_t x = (static_cast<std::uint64_t>(::GetCurrentProcessId()) << 32) ^
                    ::GetTickCount64() ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string out(6, 'x');
  for (char& c : out) {
    x ^= x >> 33;
    x *= 0xFF51AFD7ED558CCDull;
    x ^= x >> 29;
    c = kChars[x % (sizeof kChars - 1)];
  }
  return out;
}

}  // namespace

SpillFile::SpillFile(const std::filesystem::path& dir) : folder_(platform::utf8_of(dir)) {
  // Windows has no unnamed files: a hidden one that the system deletes when its handle closes,
  // also when the process dies.
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path name =
        dir / platform::path_from_utf8(".quorvane-spill-" + random_suffix());
    const HANDLE h = ::CreateFileW(
        name.c_str(), GENERIC_READ | GENERIC_WRITE,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
        FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      handle_ = reinterpret_cast<std::intptr_t>(h);
      return;
    }
    const DWORD e = ::GetLastError();
    if ((e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
    throw std::system_error(error_from(e), "cannot create a file in " + platform::utf8_of(dir));
  }
}

SpillFile::~SpillFile() {
  ::CloseHandle(as_handle(handle_));
}

std::uint64_t SpillFile::append(std::string_view bytes) {
  const std::uint64_t offset = end_.fetch_add(bytes.size());
  std::size_t done = 0;
  while (done < bytes.size()) {
    // Writes at their own offsets: several threads may append at once.
    const std::uint64_t at_offset = offset + done;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(at_offset);
    at.OffsetHigh = static_cast<DWORD>(at_offset >> 32);
    DWORD n = 0;
    if (!::WriteFile(as_handle(handle_), bytes.data() + done,
                     static_cast<DWORD>(std::min(bytes.size() - done, kMaxTransfer)), &n, &at))
      throw std::system_error(last_error(), "cannot write a temporary file in " + folder_);
    done += n;
  }
  return offset;
}

std::string SpillFile::read(std::uint64_t offset, std::uint64_t length) const {
  std::string out(static_cast<std::size_t>(length), '\0');
  std::size_t done = 0;
  while (done < out.size()) {
    std::size_t got = 0;
    std::error_code e;
    const std::uint64_t at = offset + done;
    if (!read_handle(as_handle(handle_), out.data() + done, out.size() - done, &at, got, e))
      throw std::system_error(e, "cannot read a temporary file in " + folder_);
    if (got == 0)
      throw std::system_error(EIO, std::generic_category(),
                              "cannot read a temporary file in " + folder_);
    done += got;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Atomic replacement

namespace {

[[noreturn]] void fail(const std::error_code& error, const std::filesystem::path& path) {
  throw std::system_error(error, "cannot write " + platform::utf8_of(path));
}

// Staging files, removed when Ctrl+C, Ctrl+Break or a closed console ends the process. The
// control handler runs on a thread of its own while the program goes on, so the names sit in
// fixed slots that it reads without a lock.
StagingNames<wchar_t, 4096> g_stages;

BOOL WINAPI remove_stages(DWORD) {
  g_stages.remove_all([](const wchar_t* name) { ::DeleteFileW(name); });
  return FALSE;  // the next handler, in the end the system's, ends the process
}

// A staging file registered for removal by a console control event while the guard lives.
class StageGuard : public StagingNames<wchar_t, 4096>::Guard {
 public:
  explicit StageGuard(const std::wstring& path) : Guard(install_handler(), path) {}

 private:
  static StagingNames<wchar_t, 4096>& install_handler() {
    static std::once_flag once;
    std::call_once(once, [] { ::SetConsoleCtrlHandler(remove_stages, TRUE); });
    return g_stages;
  }
};

// Writes the pieces; small texts gather in a buffer so the file is written in large calls.
std::error_code write_pieces(HANDLE h, const std::vector<ContentPiece>& pieces) {
  constexpr std::size_t kBuffer = 1u << 20;
  std::string buffer;
  buffer.reserve(kBuffer);
  const auto flush = [&]() -> std::error_code {
    const std::error_code e = write_handle(h, buffer.data(), buffer.size());
    buffer.clear();
    return e;
  };
  for (const ContentPiece& piece : pieces) {
    if (!piece.spill) {
      if (buffer.size() + piece.text.size() <= kBuffer) {
        buffer.append(piece.text);
        continue;
      }
      if (const std::error_code e = flush()) return e;
      if (const std::error_code e = write_handle(h, piece.text.data(), piece.text.size())) return e;
      continue;
    }
    if (const std::error_code e = flush()) return e;
    std::uint64_t offset = piece.offset;
    std::uint64_t left = piece.length;
    while (left > 0) {
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBuffer));
      try {
        buffer = piece.spill->read(offset, want);
      } catch (const std::system_error& e) {
        return e.code();
      }
      if (const std::error_code e = flush()) return e;
      offset += want;
      left -= want;
    }
  }
  return flush();
}

// An open staging file, closed and removed when it goes out of scope unless it was renamed
// into place: on every way out of a failed write, an exception included. Declared after the
// guard that registers the name, it is removed before the name is released.
class StagedFile {
 public:
  StagedFile(const std::filesystem::path& name, HANDLE h) : name_(name), handle_(h) {}
  ~StagedFile() {
    if (handle_ != INVALID_HANDLE_VALUE) ::CloseHandle(handle_);
    if (!placed_) ::DeleteFileW(name_.c_str());
  }
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  HANDLE handle() const { return handle_; }
  // Closes the file; the error of the close, which may be a failed write.
  std::error_code close() {
    const HANDLE h = handle_;
    handle_ = INVALID_HANDLE_VALUE;
    return ::CloseHandle(h) ? std::error_code() : last_error();
  }
  // Renames the closed file to path; the error of the rename. A target that another program
  // holds open for a moment (a run reading the record, a virus scanner, an indexer) refuses
  // the rename: tried again for about two seconds. A folder in its place is told as such.
  std::error_code place(const std::filesystem::path& path) {
    for (int attempt = 0;; ++attempt) {
      if (::MoveFileExW(name_.c_str(), path.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        placed_ = true;
        return {};
      }
      const DWORD e = ::GetLastError();
      if (e != ERROR_ACCESS_DENIED && e != ERROR_SHARING_VIOLATION) return error_from(e);
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return std::make_error_code(std::errc::is_a_directory);
      if (attempt == 40) return error_from(e);
      ::Sleep(50);
    }
  }

 private:
  const std::filesystem::path name_;
  HANDLE handle_;
  bool placed_ = false;
};

}  // namespace

// Windows has no signal for a file-size limit (nor such a limit): nothing is ignored here.
void write_file_atomically(const std::filesystem::path& path,
                           const std::vector<ContentPiece>& content, StagingFile) {
  // Windows has no unnamed files: every staging file carries a name.
  for (int attempt = 0;; ++attempt) {
    const std::filesystem::path name = staging_path_for(path);
    const StageGuard guard(name.native());
    // Shared for deletion, so the control handler can remove it while it is open.
    const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr,
                                   CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      const DWORD e = ::GetLastError();
      if ((e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) && attempt < 100) continue;
      fail(error_from(e), path);
    }
    StagedFile staged(name, h);
    std::error_code e = write_pieces(h, content);
    if (const std::error_code closed = staged.close(); !e) e = closed;
    if (!e) e = staged.place(path);
    if (e) fail(e, path);
    return;
  }
}

}  // namespace quorvane
