// In-process costs of the request path: the text work every answer goes
// through, the rounding of amounts, the dispatcher without a database, a
// line into the item buffer (in memory and durable), and one journal entry
// in a day file.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <nlohmann/json.hpp>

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

// One journal entry into a day file that already holds `range` entries.
void BM_JournalEntry(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "ordalo-bench-journal";
  std::filesystem::remove_all(dir);
  ordalo::WindowLogs logs;
  ordalo::RequestJournal journal(dir, logs);
  auto t = std::chrono::system_clock::now();
  int64_t i = 0;
  journal.SetClock([&] { return t + std::chrono::seconds(i); });
  for (; i < state.range(0); ++i) journal.Journal(2, R"({"porta":"8080","dispositivo":"D)" + std::to_string(i % 8) + "\"}");
  for (auto _ : state) {
    journal.Journal(2, R"({"porta":"8080","dispositivo":"D1"})");
    ++i;
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_JournalEntry)->Arg(100)->Arg(5000);

}  // namespace
