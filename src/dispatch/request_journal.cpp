#include "dispatch/request_journal.hpp"

#include <cstdio>
#include <cstring>
#include <functional>

#include "common/pt_br.hpp"
#include "common/text.hpp"
#include "dispatch/operations.hpp"
#include "dispatch/payload_fields.hpp"
#include "common/window_logs.hpp"

namespace ordalo {

namespace {
// A port or a device serial is a few characters; whatever a front end sends
// in their place is cut, so that it can never grow a section name, a memo
// line or the day file by megabytes.
constexpr size_t kTagFieldLength = 64;
std::string TagField(const std::string& text) { return Utf8Prefix(text, kTagFieldLength); }
}  // namespace

std::string JournalTag(int tipo, const std::string& payload) {
  std::string tag = "[-99] ";
  std::string device = " N/A";
  if (tipo == 5 || tipo == 15 || tipo == 18 || tipo == 7) {
    auto fields = SplitStrict(payload, ';');
    size_t port = tipo == 7 ? 6 : 7, dev = tipo == 7 ? 4 : 5;
    if (fields.size() <= port) return "[-999 Versão anterior]";
    return "[" + TagField(fields[port]) + " " + TagField(fields[dev]) + "] ";
  }
  if (!payload.empty()) {
    PayloadFields f = ReadPayloadFields(payload);
    if (f.is_object) {
      if (!f.dispositivo.empty()) device = " " + TagField(f.dispositivo);
      if (!f.porta.empty()) tag = "[" + TagField(f.porta) + device + "] ";
    }
  }
  return tag;
}

namespace {
// Line breaks would split an entry over several lines and "]" or "=" would
// end a section name or a key early: such texts from the front ends are
// folded to blanks before they reach a day file.
std::string Fold(std::string s, const char* breakers) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || std::strchr(breakers, c)) c = ' ';
  return s;
}
}  // namespace

RequestJournal::RequestJournal(std::filesystem::path program_dir, WindowLogs& logs, IniLogWriterOptions options)
    : dir_(std::move(program_dir)),
      logs_(logs),
      writer_([this](const std::string& text) { ReportWriteFailure(text); }, options) {}

RequestJournal::~RequestJournal() { writer_.Stop(); }

void RequestJournal::Flush() { writer_.Flush(); }

void RequestJournal::Stop() { writer_.Stop(); }

// A log that cannot be written must not fail the request it records: the
// operator sees the failure in the error memo, and standard error keeps it.
// Not in the error log's own file, which may be failing just the same.
void RequestJournal::ReportWriteFailure(const std::string& text) {
  const std::string line = "Erro: " + text;
  std::fprintf(stderr, "%s\n", line.c_str());
  logs_.Add(Memo::Errors, LogTimeStamp(now_()) + " - " + line);
}

void RequestJournal::WriteEntry(const char* folder, const std::string& section, const std::string& key,
                                const std::string& value, std::chrono::system_clock::time_point when) {
  writer_.Write(dir_ / folder / (LogFileDate(when) + ".ini"), Fold(section, "]"), Fold(key, "="), Fold(value, ""));
}

void RequestJournal::Journal(int tipo, const std::string& payload) {
  auto when = now_();
  std::string stamp = LogTimeStamp(when);
  std::string tag = JournalTag(tipo, payload);
  const char* name = OperationJournalName(tipo);
  logs_.Add(Memo::Requests, tag + stamp + " - " + name);
  if (tipo == 99) return;
  std::string section;
  for (char c : tag)
    if (c != '[' && c != ']') section += c;
  WriteEntry("Log", Trim(section), stamp, name, when);
}

void RequestJournal::PosLog(const std::string& payload) {
  auto when = now_();
  std::string stamp = LogTimeStamp(when);
  logs_.Add(Memo::Errors, stamp + " - " + payload);
  WriteEntry("Log_POS", "POS", stamp, payload, when);
}

void RequestJournal::ErrorLog(const std::string& text) {
  auto when = now_();
  std::string stamp = LogTimeStamp(when);
  logs_.Add(Memo::Errors, stamp + " - " + text);
  WriteEntry("Log_Erro", "Erro", stamp, text, when);
}

}  // namespace ordalo
