// In-process costs of the request path: the text work every answer goes
// through, the rounding of amounts, the dispatcher without a database, and
// one journal entry in a day file.

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "common/pt_br.hpp"
#include "common/rounding.hpp"
#include "common/text.hpp"
#include "db/firebird.hpp"
#include "dispatch/api_tavolix.hpp"
#include "dispatch/item_buffer.hpp"
#include "dispatch/request_hooks.hpp"
#include "dispatch/request_journal.hpp"
#include "common/window_logs.hpp"

namespace {

std::string CatalogAnswer(int products) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (int i = 0; i < products; ++i)
    a.push_back({{"CODIGO", std::to_string(1000 + i)},
                 {"NOME", "Pizza à moda da casa “especial” nº " + std::to_string(i)},
                 {"PRECO", "49,90"},
                 {"DESCRICAO", "Molho de tomate, muçarela, orégano e azeitonas"}});
  return a.dump();
}

void BM_ReduceToAscii(benchmark::State& state) {
  std::string text = CatalogAnswer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ordalo::ReduceToAscii(text));
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReduceToAscii)->Arg(10)->Arg(200);

void BM_DadosConversion(benchmark::State& state) {
  std::string text = CatalogAnswer(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(ordalo::ConverterJsonStringToJsonArray(text));
}
BENCHMARK(BM_DadosConversion)->Arg(10)->Arg(200);

void BM_ArredondarMeioAcima(benchmark::State& state) {
  long double x = 1.2349L;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ordalo::ArredondarMeioAcima(2, x));
    x += 0.0001L;
  }
}
BENCHMARK(BM_ArredondarMeioAcima);

// Operation 3 end to end in the dispatcher: decode, hooks, buffer, answer.
void BM_DispatchBufferedItem(benchmark::State& state) {
  ordalo::ItemBuffer items;
  ordalo::PassThroughHooks hooks;
  ordalo::DispatchContext context;
  context.items = &items;
  context.hooks = &hooks;
  ordalo::db::Connection unused(ordalo::db::ConnectParams{});
  std::string payload = R"({"numeroCupom":"120","dispositivo":"ABC","porta":"8080","codigo":"1001","quantidade":"1.000","descricao":"Pizza!@$Calabresa"})";
  int n = 0;
  for (auto _ : state) {
    ordalo::TAPITavolix api(&unused, &unused, context);
    benchmark::DoNotOptimize(api.updateManipularDBFood(3, payload));
    if (++n % 1000 == 0) items.BeginFlush(120);  // keep the entry small
  }
}
BENCHMARK(BM_DispatchBufferedItem);

// Operation 3's own step: one line into the item buffer, in memory (0) or
// durable (1: written and fdatasync'ed before Append returns). Every 50
// lines a flush marks them written, as a kitchen send would.
void BM_ItemBufferAppend(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "ordalo-bench-items";
  std::filesystem::remove_all(dir);
  ordalo::ItemBuffer items;
  if (state.range(0)) items.OpenDurable(dir / "ItensPendentes.dat");
  const std::string line = R"({"numeroCupom":"120","dispositivo":"ABC","type":"0","Id":"12","code":"7891000001011",)"
                           R"("quantity":"1","price":"7.00","idFuncionario":"1"})";
  int n = 0;
  for (auto _ : state) {
    items.Append(120, line);
    if (++n % 50 == 0) {
      state.PauseTiming();
      auto flush = items.BeginFlush(120);
      for (size_t i = 0; i < flush.lines().size(); ++i) flush.MarkDone(i);
      flush.End();
      state.ResumeTiming();
    }
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ItemBufferAppend)->Arg(0)->Arg(1);

// Today's local midnight: the benchmarks' entries stay in one day file.
std::chrono::system_clock::time_point TodayMidnight() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// A journal day file with `sections` devices of one entry each, byte for byte
// as the journal writes it.
void WriteDayFile(const std::filesystem::path& file, int sections, const std::string& stamp) {
  std::string bytes;
  for (int s = 0; s < sections; ++s) {
    if (s) bytes += "\n";
    bytes += "[8080 D" + std::to_string(s) + "]\n" + stamp + "=Insere pedido\n";
  }
  std::ofstream(file, std::ios::binary) << bytes;
}

// Journal entries (each a new key in an existing section) with today's file
// holding range(0) sections. With `flush`, every entry is also written out
// before the next, synced to the disk when range(1) is 1: the cost of one entry
// on disk when entries come one at a time. Without, what a request pays while
// the writer works on its own thread.
void JournalEntries(benchmark::State& state, bool flush) {
  const int sections = static_cast<int>(state.range(0));
  auto dir = std::filesystem::temp_directory_path() / "ordalo-bench-journal";
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir / "Log");
  const auto midnight = TodayMidnight();
  WriteDayFile(dir / "Log" / (ordalo::LogFileDate(midnight) + ".ini"), sections, ordalo::LogTimeStamp(midnight));
  ordalo::WindowLogs logs;
  {
    ordalo::IniLogWriterOptions options;
    options.durable = !flush || state.range(1) != 0;
    ordalo::RequestJournal journal(dir, logs, options);
    int64_t i = 1;
    journal.SetClock([&] { return midnight + std::chrono::seconds(i % 86000); });
    for (auto _ : state) {
      journal.Journal(2, R"({"porta":"8080","dispositivo":"D)" + std::to_string(i % sections) + "\"}");
      if (flush) journal.Flush();
      ++i;
    }
  }  // the journal's end writes what is still queued (not timed)
  std::filesystem::remove_all(dir);
}

void BM_JournalEntry(benchmark::State& state) { JournalEntries(state, false); }
BENCHMARK(BM_JournalEntry)->Arg(100)->Arg(20000);

void BM_JournalEntryOnDisk(benchmark::State& state) { JournalEntries(state, true); }
BENCHMARK(BM_JournalEntryOnDisk)->Args({100, 0})->Args({20000, 0})->Args({100, 1})->Args({20000, 1});

}  // namespace
