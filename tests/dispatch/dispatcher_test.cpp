/*
 * Tests the request dispatcher end to end through TAPITavolix, with hooks and a service that
 * record what they are asked instead of reaching the database. Every hook call and every service
 * call is appended as a short text to one shared Trace, and each test asserts on those events in
 * order and on the ItemBuffer's pending lines. Code 3 buffers an item line under its order, code 6
 * writes that order's buffered lines and then prints, and code 21 waits its turn, writes the lines
 * with fechar set, and closes. The fixture copies on_insert_, on_keys_ and details_ into each
 * service when a request starts, so a test sets them before the Call that should see them.
 */
#include "dispatch/api_tavolix.hpp"
#include "dispatch/operations.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "common/program_paths.hpp"
#include "db/firebird.hpp"
#include "food/service_tavolix.hpp"
#include "dispatch/buffered_line_writer.hpp"
#include "dispatch/item_buffer.hpp"
#include "food/venda_item_dao.hpp"
#include "dispatch/payload_fields.hpp"
#include "dispatch/request_hooks.hpp"
#include "support/test_db.hpp"

namespace ordalo {
namespace {

using json = nlohmann::ordered_json;

// Everything the pipeline did, in order, as short texts.
struct Trace {
  // Both the hooks and the service append here, so one vector shows how they interleave; tests
  // clear it between steps so later assertions see only what followed.
  std::vector<std::string> events;
  void Add(std::string e) { events.push_back(std::move(e)); }
};

// Logs each hook call as "journal", "pos", "register", "guard", "turn", "closing ended" or "error"
// followed by its arguments. Setting refuse makes Guard fail every request.
class RecordingHooks : public RequestHooks {
 public:
  explicit RecordingHooks(Trace& t) : t_(t) {}
  void Journal(int tipo, const std::string& p) override { t_.Add("journal " + std::to_string(tipo) + " " + p); }
  void PosLog(const std::string& p) override { t_.Add("pos " + p); }
  void UpdateRegister(int order, int tipo, const std::string&) override {
    t_.Add("register " + std::to_string(order) + " " + std::to_string(tipo));
  }
  GuardVerdict Guard(const std::string& p, int tipo, db::Connection&) override {
    t_.Add("guard " + std::to_string(tipo));
    GuardVerdict v;
    // The verdict names the payload's order even when it refuses;
    // GuardRefusalIsTheAnswerAndNoOperationRuns expects "closing ended 140" after a refused
    // closing, which comes from this number.
    v.order = ReadPayloadFields(p).numeroCupom;
    if (refuse) {
      v.pass = false;
      // The refusal's details carry an accented message, which lets the refusal test check that
      // the answer reaches the device reduced to ASCII.
      v.refusal = std::make_unique<THttpStatus404>();
      v.refusal->SetJsonDetails(R"({"MSG_ERRO_SISTEMA":"A mesa escolhida já está em uso","MSG_ERRO_TIPO":"2"})");
    }
    return v;
  }
  // Answering 0 means no closing ever sleeps in tests; the "turn" event lets them count how often
  // the turn was asked.
  int WaitingTurnMs() override {
    t_.Add("turn");
    return 0;
  }
  void ClosingEnded(int order) override { t_.Add("closing ended " + std::to_string(order)); }
  void ErrorLog(const std::string& text) override { t_.Add("error " + text); }
  bool refuse = false;

 private:
  Trace& t_;
};

// Records the service calls the dispatcher makes: item writes, printing and closing. NovoPedido
// and ObterDadosEmpresa answer fixed data.
class FakeService : public TServiceTavolix {
 public:
  FakeService(Trace& t, std::function<void(const std::string&)> on_insert) : t_(t), on_insert_(std::move(on_insert)) {}
  // Runs on_keys first with the keys the service holds for this line, then on_insert_, which may
  // throw to make the write fail. Only a write that returns is recorded as "insert close" or
  // "insert keep" plus the line. " nolist" is appended when FVendaItens is null.
  StatusPtr InserirOuAtualizarItem(const std::string& j, bool fechar) override {
    if (on_keys) on_keys(j, FChavesDaLinha);
    if (on_insert_) on_insert_(j);
    t_.Add(std::string("insert ") + (fechar ? "close " : "keep ") + j + (FVendaItens ? "" : " nolist"));
    // Every write answers 404, yet the flush test still expects {} from code 6, so these per-line
    // statuses never become the request's answer.
    auto s = std::make_unique<THttpStatus404>();
    s->SetJsonDetails(R"({"MSG":"discarded"})");
    return s;
  }
  StatusPtr Imprimir(const std::string&) override {
    t_.Add("imprimir");
    return nullptr;
  }
  StatusPtr FinalizarVenda(const std::string&) override {
    t_.Add("finalizar");
    return std::make_unique<THttpStatus200>(R"({"MSG":"Venda finalizada com sucesso. Ação concluída"})");
  }
  StatusPtr NovoPedido(const std::string&) override {
    // PipelineOrderForEveryKindOfCode expects "register 777 1" after code 2, so the dispatcher
    // registers the order number this sets, under code 1.
    FiIdNumeroCupom = 777;
    return std::make_unique<THttpStatus200>(R"([{"numeroCupom":"777"}])");
  }
  StatusPtr ObterDadosEmpresa() override { return std::make_unique<THttpStatus200>(details); }
  StatusPtr BuscarUsuario(const std::string&) override { return nullptr; }
  std::string details;
  // Sees the keys the flush hands a line, as the item DAO would.
  std::function<void(const std::string&, ItemLineKeys*)> on_keys;

 private:
  Trace& t_;
  std::function<void(const std::string&)> on_insert_;
};

class DispatcherTest : public ::testing::Test {
 protected:
  // hooks_ keeps a reference to trace_, and the declaration order builds trace_ first. conn_ is
  // never opened, because the service here does the database work.
  DispatcherTest() : hooks_(trace_), conn_(db::ConnectParams{}) {
    context_.items = &items_;
    context_.hooks = &hooks_;
    context_.json_copy_dir = dir_.path() / "Log" / "JSON";
    // The closing's pipeline is exercised as if closing were built.
    operations_ = AllOperations();
    // Every operation is marked built so each code runs its full pipeline.
    // OperationsNotBuiltAreRefusedAndChangeNothing clears this flag for a few codes.
    for (Operation& op : operations_) op.built = true;
    context_.operations = &operations_;
    // Runs once per request. Each service gets copies of details_, on_keys_ and on_insert_ as they
    // stand at that moment, so changing them affects only later Calls.
    context_.make_service = [this] {
      auto s = std::make_unique<FakeService>(trace_, on_insert_);
      s->details = details_;
      s->on_keys = on_keys_;
      return s;
    };
    // Points the program folder at the temporary directory, so nothing the dispatcher writes there
    // outlives the test.
    SetProgramDir(dir_.path());
  }

  // A new TAPITavolix for each request, given conn_ as both of its connections. The buffer, hooks
  // and operation table come through context_ and persist from one Call to the next.
  json Call(int tipo, const std::string& payload) {
    TAPITavolix api(&conn_, &conn_, context_);
    return api.updateManipularDBFood(tipo, payload);
  }
  // rfind with position 0 only matches at the start, so this keeps the events whose text begins
  // with prefix.
  std::vector<std::string> Only(const std::string& prefix) const {
    std::vector<std::string> out;
    for (auto& e : trace_.events)
      if (e.rfind(prefix, 0) == 0) out.push_back(e);
    return out;
  }

  testing::TempDir dir_;
  Trace trace_;
  RecordingHooks hooks_;
  ItemBuffer items_;
  DispatchContext context_;
  std::vector<Operation> operations_;
  db::Connection conn_;
  std::string details_;
  std::function<void(const std::string&)> on_insert_;
  std::function<void(const std::string&, ItemLineKeys*)> on_keys_;
};

// The lines for order 120 must be written in the order they were buffered, with fechar false, and
// printing must come last. Order 121's line stays pending, and a second flush writes only what
// arrived since the first one.
TEST_F(DispatcherTest, BufferedLinesAreWrittenInOrderThenTheOrderIsPrinted) {
  for (int i = 1; i <= 3; ++i)
    EXPECT_EQ(Call(3, R"({"numeroCupom":120,"item":)" + std::to_string(i) + R"(,"Id":"7","quantity":"1"})"), json::object());
  Call(3, R"({"numeroCupom":121,"item":9,"Id":"7","quantity":"1"})");
  trace_.events.clear();
  // numeroCupom given as the string "120" still reaches the lines buffered under the number 120.
  EXPECT_EQ(Call(6, R"({"numeroCupom":"120"})"), json::object());
  EXPECT_EQ(Only("insert"), (std::vector<std::string>{
                                R"(insert keep {"numeroCupom":120,"item":1,"Id":"7","quantity":"1"})",
                                R"(insert keep {"numeroCupom":120,"item":2,"Id":"7","quantity":"1"})",
                                R"(insert keep {"numeroCupom":120,"item":3,"Id":"7","quantity":"1"})",
                            }));
  EXPECT_EQ(trace_.events.back(), "imprimir");
  EXPECT_TRUE(items_.Pending(120).empty());
  EXPECT_EQ(items_.Pending(121).size(), 1u);  // another order's lines stay

  Call(3, R"({"numeroCupom":120,"item":4,"Id":"7","quantity":"1"})");  // a new entry after the flush
  trace_.events.clear();
  Call(6, R"({"numeroCupom":120})");
  EXPECT_EQ(Only("insert"), (std::vector<std::string>{R"(insert keep {"numeroCupom":120,"item":4,"Id":"7","quantity":"1"})"}));
}

// With nothing buffered, the closing still asks for its turn once and writes no lines. Its last
// two events are "finalizar" and then "closing ended". The answer wraps the service's details in a
// "dados" array, with "Ação concluída" reduced to "Acao concluida".
TEST_F(DispatcherTest, ClosingWithoutLinesStillWaitsItsTurnAndCloses) {
  json answer = Call(21, R"({"numeroCupom":130})");
  EXPECT_TRUE(Only("insert").empty());
  EXPECT_EQ(Only("turn").size(), 1u);
  EXPECT_EQ(trace_.events.back(), "closing ended 130");  // however the closing ends
  // end()[-2] is the next-to-last event.
  EXPECT_EQ(trace_.events.end()[-2], "finalizar");
  // The answer is reduced to ASCII.
  EXPECT_EQ(answer, json::parse(R"({"dados":[{"MSG":"Venda finalizada com sucesso. Acao concluida"}]})"));
}

// The lines a closing writes are marked "close", meaning fechar was passed as true.
TEST_F(DispatcherTest, ClosingWritesLinesWithFecharSet) {
  Call(3, R"({"numeroCupom":131,"item":1,"Id":"7","quantity":"1"})");
  Call(21, R"({"numeroCupom":131})");
  EXPECT_EQ(Only("insert"), (std::vector<std::string>{R"(insert close {"numeroCupom":131,"item":1,"Id":"7","quantity":"1"})"}));
}

// With no numeroCupom, the line is kept unchanged under order 0.
TEST_F(DispatcherTest, LinesWithoutOrderNumberGoToOrderZero) {
  Call(3, R"({"item":1,"Id":"7","quantity":"1"})");
  EXPECT_EQ(items_.Pending(0), (std::vector<std::string>{R"({"item":1,"Id":"7","quantity":"1"})"}));
}

// Each bad line is refused on arrival (code 3) with its own message, error type "2" and exactly
// one error log entry, and nothing is buffered. Quantities and prices are shown with three
// decimals and a comma. 2147483648 is one past the 32-bit int maximum. The length limits checked
// are 100 characters for a main line's name, 500 for a type 3 complement's name, and 20 for code.
TEST_F(DispatcherTest, LinesThatTheKitchenSendWouldRefuseAreRefusedAtOnce) {
  struct Case {
    std::string line, message;
  } cases[] = {
      {"not json", "Arquivo JSON invalido: { not json }."},
      {R"({"numeroCupom":180,"type":"5","Id":"7","quantity":"1"})", "Tipo de item invalido: 5."},
      {R"({"numeroCupom":180,"type":"-1","Id":"7","quantity":"1"})", "Tipo de item invalido: -1."},
      {R"({"numeroCupom":180,"quantity":"1"})", "Item sem produto."},
      {R"({"numeroCupom":180,"Id":"7","quantity":"0"})", "Quantidade invalida: 0,000."},
      {R"({"numeroCupom":180,"Id":"7","quantity":"-2"})", "Quantidade invalida: -2,000."},
      {R"({"numeroCupom":180,"Id":"7","quantity":"2147483648"})", "Quantidade invalida: 2147483648,000."},
      {R"({"numeroCupom":180,"Id":"7","quantity":"1","price":"-9"})", "Preco invalido: -9,000."},
      {R"({"numeroCupom":180,"type":"3","quantity":"1"})", "Complemento sem texto."},
      {R"({"numeroCupom":180,"type":"3","name":"sem sal","quantity":"-1"})", "Quantidade invalida: -1,000."},
      // Texts longer than the columns that store them.
      {R"({"numeroCupom":180,"Id":"7","quantity":"1","name":")" + std::string(101, 'N') + R"("})",
       "Descricao com mais de 100 caracteres."},
      {R"({"numeroCupom":180,"type":"3","quantity":"1","name":")" + std::string(501, 'N') + R"("})",
       "Descricao com mais de 500 caracteres."},
      {R"({"numeroCupom":180,"quantity":"1","code":")" + std::string(21, '7') + R"("})",
       "Codigo com mais de 20 caracteres."},
  };
  for (const auto& c : cases) {
    trace_.events.clear();
    json answer = Call(3, c.line);
    EXPECT_EQ(answer, (json{{"dados", json::array({json{{"MSG_ERRO_SISTEMA", c.message}, {"MSG_ERRO_TIPO", "2"}}})}}))
        << c.line;
    // The trace is cleared for each case, so this counts only the error logged for this line.
    ASSERT_EQ(Only("error").size(), 1u) << c.line;  // the error log keeps it
  }
  EXPECT_TRUE(items_.Pending(180).empty());
  EXPECT_TRUE(items_.Pending(0).empty());
  // A free-text complement with quantity 0 and a line priced 0 are fine.
  EXPECT_EQ(Call(3, R"({"numeroCupom":180,"type":"3","name":"sem sal","quantity":"0"})"), json::object());
  EXPECT_EQ(Call(3, R"({"numeroCupom":180,"type":"4","code":"1010","quantity":"2","price":"0"})"), json::object());
  // Texts as long as their columns are fine.
  EXPECT_EQ(Call(3, R"({"numeroCupom":180,"Id":"7","quantity":"1","code":")" + std::string(20, '7') + R"(","name":")" +
                        std::string(100, 'N') + R"("})"),
            json::object());
  EXPECT_EQ(Call(3, R"({"numeroCupom":180,"type":"3","quantity":"1","name":")" + std::string(500, 'N') + R"("})"),
            json::object());
  // Four lines were accepted: the two just above and the two at the length limits.
  EXPECT_EQ(items_.Pending(180).size(), 4u);
}

// Every code is journaled first, then registered under order 0, then guarded. Of these codes, only
// 99 adds a "pos" event, and it comes before the guard. The unknown codes 29, 50 and -1 answer {}.
// Code 2 runs NovoPedido and then registers order 777 under code 1; its answer is not compared.
TEST_F(DispatcherTest, PipelineOrderForEveryKindOfCode) {
  struct Case {
    int tipo;
    std::vector<std::string> events;
  } cases[] = {
      {99, {"journal 99 texto livre", "register 0 99", "pos texto livre", "guard 99"}},
      {29, {"journal 29 texto livre", "register 0 29", "guard 29"}},
      {50, {"journal 50 texto livre", "register 0 50", "guard 50"}},
      {-1, {"journal -1 texto livre", "register 0 -1", "guard -1"}},
      {2, {"journal 2 texto livre", "register 0 2", "guard 2", "register 777 1"}},
  };
  for (const auto& c : cases) {
    trace_.events.clear();
    json answer = Call(c.tipo, "texto livre");
    EXPECT_EQ(trace_.events, c.events) << c.tipo;
    if (c.tipo != 2) {
      EXPECT_EQ(answer, json::object()) << c.tipo;
    }
  }
}

TEST_F(DispatcherTest, SlashesAreDecodedBeforeTheJournalButTheCopyKeepsThem) {
  // The copy folder is created before the call, so the loop below has a directory to list.
  std::filesystem::create_directories(context_.json_copy_dir);
  // Each "!@$" in the payload stands for "/", so the journal receives the decoded URL. Every file
  // in the copy folder is named "backup ...". The .txt file keeps the payload exactly as it
  // arrived, and the other file keeps the answer "{}".
  Call(99, "http:!@$!@$example.com!@$a");
  EXPECT_EQ(trace_.events.front(), "journal 99 http://example.com/a");
  std::vector<std::string> txt, answers;
  for (auto& f : std::filesystem::directory_iterator(context_.json_copy_dir)) {
    std::string name = f.path().filename().string();
    EXPECT_EQ(name.rfind("backup ", 0), 0u) << name;
    (f.path().extension() == ".txt" ? txt : answers).push_back(testing::ReadFile(f.path()));
  }
  EXPECT_EQ(txt, (std::vector<std::string>{"http:!@$!@$example.com!@$a"}));
  EXPECT_EQ(answers, (std::vector<std::string>{"{}"}));
}

// On a code 5 login copy, everything from the password up to the version field becomes one run of
// eight asterisks, even when the password itself contains ";". When no version field is
// recognized, only the user is kept. A JSON login has both "senha" and "Password" masked. Other
// codes, such as 15, are copied unchanged. The real call then leaves no copy on disk that contains
// the password.
TEST_F(DispatcherTest, LoginCopyOnDiskMasksThePassword) {
  struct Case {
    int tipo;
    std::string payload, copy;
  } cases[] = {
      {5, "joao;s3cr3t;1.0.0.0;a;SER1;x;0;8080", "joao;********;1.0.0.0;a;SER1;x;0;8080"},
      {5, "joao;se;cr;et;1.0.8.4;a;SER1;x;0;8080", "joao;********;1.0.8.4;a;SER1;x;0;8080"},  // ";" inside
      {5, "joao;s3cr3t;1.0", "joao;********"},  // an older log-in: only the user is kept
      {5, "joao;", "joao;********"},
      {5, "joao", "joao"},
      {5, R"({"usuario":"joao","senha":"a;b","Password":"x"})",
       R"({"usuario":"joao","senha":"********","Password":"********"})"},
      {15, "a;b;c", "a;b;c"},
  };
  for (const auto& c : cases) EXPECT_EQ(MaskedRequestCopy(c.tipo, c.payload), c.copy) << c.payload;
  std::filesystem::create_directories(context_.json_copy_dir);
  Call(5, "joao;s3cr3t;1.0");
  for (auto& f : std::filesystem::directory_iterator(context_.json_copy_dir))
    EXPECT_EQ(testing::ReadFile(f.path()).find("s3cr3t"), std::string::npos);
}

// With the guard refusing every request, the code 3 line is never buffered, and the closing
// neither writes lines nor calls FinalizarVenda. The answer is the refusal reduced to ASCII.
// "closing ended 140" appears exactly once, and the refused code 3 line does not produce it.
TEST_F(DispatcherTest, GuardRefusalIsTheAnswerAndNoOperationRuns) {
  hooks_.refuse = true;
  Call(3, R"({"numeroCupom":140,"Id":"7","quantity":"1"})");
  json answer = Call(21, R"({"numeroCupom":140})");
  EXPECT_TRUE(Only("insert").empty());
  EXPECT_TRUE(Only("finalizar").empty());
  EXPECT_TRUE(items_.Pending(140).empty());
  EXPECT_EQ(answer["dados"][0]["MSG_ERRO_SISTEMA"], "A mesa escolhida ja esta em uso");
  EXPECT_EQ(answer["dados"][0]["MSG_ERRO_TIPO"], "2");
  // The refused closing no longer counts in the other closings' waiting turn.
  EXPECT_EQ(Only("closing ended"), std::vector<std::string>{"closing ended 140"});
}

// Arrays pass through unchanged; an object or a plain string is wrapped in a one-element array.
// Accents are stripped and curly quotes become plain apostrophes. Text that does not parse yields
// an empty array.
TEST(ConverterJsonStringToJsonArray, MakesAnArrayOfAnyDetails) {
  struct Case {
    const char* details;
    const char* dados;
  } cases[] = {
      {R"([{"A":"1"},{"B":"2"}])", R"([{"A":"1"},{"B":"2"}])"},
      {R"({"MSG":"Não há itens"})", R"([{"MSG":"Nao ha itens"}])"},
      {R"("texto")", R"(["texto"])"},
      {R"({"NOME":"Pizza “da casa” \\ ok"})", R"([{"NOME":"Pizza 'da casa' \\ ok"}])"},
      {"not json", "[]"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConverterJsonStringToJsonArray(c.details), json::parse(c.dados)) << c.details;
}

TEST_F(DispatcherTest, AFailedFlushKeepsOnlyTheLinesNotYetWritten) {
  for (int i = 1; i <= 3; ++i) Call(3, R"({"numeroCupom":150,"item":)" + std::to_string(i) + R"(,"Id":"7","quantity":"1"})");
  on_insert_ = [](const std::string& line) {
    if (line.find("\"item\":2") != std::string::npos) throw std::runtime_error("deadlock");
  };
  EXPECT_THROW(Call(6, R"({"numeroCupom":150})"), std::runtime_error);
  EXPECT_EQ(items_.Pending(150), (std::vector<std::string>{R"({"numeroCupom":150,"item":2,"Id":"7","quantity":"1"})",
                                                          R"({"numeroCupom":150,"item":3,"Id":"7","quantity":"1"})"}));
  on_insert_ = nullptr;
  trace_.events.clear();
  Call(6, R"({"numeroCupom":150})");
  EXPECT_EQ(Only("insert").size(), 2u);  // line 1 is not written twice
}

// A main line and the lines after it up to the next main line are one group:
// a failure keeps the whole group buffered, and writing it again hands each
// line the keys it drew the first time.
TEST_F(DispatcherTest, AFailedGroupIsWrittenAgainWithTheKeysItsLinesDrew) {
  // Each code's first character is the line's type and the rest is its name. That gives two
  // groups, [m1, f1, c1] and [m2, c2], since only the type 0 lines start a group.
  std::vector<std::string> lines;
  for (const char* kind_name : {"0m1", "1f1", "2c1", "0m2", "3c2"})
    lines.push_back(std::string(R"({"numeroCupom":190,"Id":"7","quantity":"1","type":")") + kind_name[0] +
                    R"(","name":")" + (kind_name + 1) + R"("})");
  for (const std::string& l : lines) ASSERT_EQ(Call(3, l), json::object());
  int drawn = 0;
  bool fail = true;
  std::vector<std::string> seen;
  on_keys_ = [&](const std::string& line, ItemLineKeys* keys) {
    ASSERT_NE(keys, nullptr);
    const std::string name = json::parse(line)["name"];
    seen.push_back(name + ":" + std::to_string(keys->codigo));
    // A braced initializer evaluates left to right, so the n-th draw gives codigo = numero_item =
    // n. m1 gets {1,1,0}, and m2 gets {4,4,0}.
    if (!keys->Drawn()) *keys = ItemLineKeys{++drawn, drawn, 0};
    if (name == "c2" && fail) throw std::runtime_error("lock conflict");
  };
  // The first group is written whole; the failure on c2 keeps m2 and c2, with m2 holding the keys
  // it drew.
  EXPECT_THROW(Call(6, R"({"numeroCupom":190})"), std::runtime_error);
  EXPECT_EQ(seen, (std::vector<std::string>{"m1:0", "f1:0", "c1:0", "m2:0", "c2:0"}));
  EXPECT_EQ(items_.Pending(190), (std::vector<std::string>{lines[3], lines[4]}));

  fail = false;
  seen.clear();
  Call(6, R"({"numeroCupom":190})");
  // m2 is handed back codigo 4. c2 drew keys in the write that threw but is handed 0, so only a
  // write that returned keeps its keys.
  EXPECT_EQ(seen, (std::vector<std::string>{"m2:4", "c2:0"}));
  EXPECT_TRUE(items_.Pending(190).empty());
  // A line that does not parse, or that has no type, starts a group; a type 4 line does not.
  EXPECT_TRUE(StartsLineGroup("not json"));
  EXPECT_TRUE(StartsLineGroup(R"({"Id":"7"})"));  // no kind: a main line
  EXPECT_FALSE(StartsLineGroup(R"({"type":4})"));
}

// on_insert_ appends a second line while the first is being written. That line is not taken by the
// running flush and stays pending for the next one.
TEST_F(DispatcherTest, ALineArrivingDuringTheFlushWaitsForTheNextOne) {
  Call(3, R"({"numeroCupom":160,"item":1,"Id":"7","quantity":"1"})");
  bool once = false;
  on_insert_ = [&](const std::string&) {
    if (!once) {
      once = true;
      items_.Append(160, R"({"numeroCupom":160,"item":2,"Id":"7","quantity":"1"})");  // as another request would
    }
  };
  Call(6, R"({"numeroCupom":160})");
  EXPECT_EQ(items_.Pending(160), (std::vector<std::string>{R"({"numeroCupom":160,"item":2,"Id":"7","quantity":"1"})"}));
}

// Busy(order, window) is false for an unknown order. It is true right after an Append while the
// window covers it, and true during a flush even with a zero window. After the flush ends, a zero
// window makes the order idle again. A line left buffered does not keep its order busy once
// outside the window.
TEST(ItemBuffer, AnOrderIsBusyWhileItsLinesAreTakenOrWrittenAndShortlyAfter) {
  using std::chrono::hours;
  ItemBuffer items;
  EXPECT_FALSE(items.Busy(7, hours(1)));
  items.Append(7, "line");
  EXPECT_TRUE(items.Busy(7, hours(1)));  // a line taken a moment ago
  {
    ItemBuffer::Flush flush = items.BeginFlush(7);
    EXPECT_TRUE(items.Busy(7, hours(0)));  // being written: busy whatever the window
    // Marks the flush's first line as written, so it is not returned to the buffer when the flush
    // ends at the closing brace.
    flush.MarkDone(0);
  }
  EXPECT_TRUE(items.Busy(7, hours(1)));   // written a moment ago
  EXPECT_FALSE(items.Busy(7, hours(0)));  // outside the window: idle again
  // Lines that wait while their device went quiet do not keep the order
  // held; they stay buffered for the next send, whichever device makes it.
  items.Append(8, "line");
  EXPECT_FALSE(items.Busy(8, hours(0)));
  EXPECT_EQ(items.Pending(8).size(), 1u);
}

// The 50 ms sleep gives the other thread time to block in BeginFlush(170). The second flush only
// proceeds once first ends, and because "a" was never marked done, the second flush receives it.
// Order 171 has no lines, so its flush finds nothing and does not wait.
TEST(ItemBuffer, ASecondFlushOfTheSameOrderWaitsForTheFirst) {
  ItemBuffer items;
  items.Append(170, "a");
  auto first = items.BeginFlush(170);
  ASSERT_EQ(first.lines(), std::vector<std::string>{"a"});
  std::vector<std::string> second_saw;
  std::thread other([&] { second_saw = items.BeginFlush(170).lines(); });
  auto unrelated = items.BeginFlush(171);  // other orders are not held up
  EXPECT_FALSE(unrelated.found());
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  first.End();  // "a" was not written: it goes back for the waiting flush
  other.join();
  EXPECT_EQ(second_saw, std::vector<std::string>{"a"});
}

// Codes 6, 21 and 22 are marked unbuilt. Each one answers "Operacao nao disponivel nesta versao.",
// writes nothing and never asks for the turn, so the one buffered line stays pending.
TEST_F(DispatcherTest, OperationsNotBuiltAreRefusedAndChangeNothing) {
  // Every operation of the shipped table is built; marking some unbuilt in
  // the context's table shows that a refused one runs nothing, whatever its kind.
  const std::vector<int> unbuilt = {6, 21, 22};
  for (Operation& op : operations_)
    if (std::find(unbuilt.begin(), unbuilt.end(), op.code) != unbuilt.end()) op.built = false;
  Call(3, R"({"numeroCupom":150,"item":1,"Id":"7","quantity":"1"})");
  for (int tipo : unbuilt) {
    trace_.events.clear();
    json answer = Call(tipo, R"({"numeroCupom":150})");
    EXPECT_EQ(answer, json::parse(R"({"dados":[{"MSG":"Operacao nao disponivel nesta versao."}]})")) << tipo;
    EXPECT_TRUE(Only("insert").empty()) << tipo;
    EXPECT_TRUE(Only("turn").empty()) << tipo;
  }
  EXPECT_EQ(items_.Pending(150).size(), 1u);  // nothing was flushed
}

TEST_F(DispatcherTest, TheJournalNamesComeFromTheOperationTable) {
  struct Case {
    int code;
    const char* name;
  } cases[] = {{0, "Dados da empresa"}, {2, "Insere pedido"}, {6, "Lançar itens de venda"},
               {21, "Finalizar venda"}, {28, "Pesquisar produto"}, {29, ""}, {40, ""}, {99, ""}, {-1, ""}};
  // Codes outside the table (29, 40, 99, -1) have an empty journal name. Every code from 0 to 28
  // has a table entry of its own.
  for (const auto& c : cases) EXPECT_STREQ(OperationJournalName(c.code), c.name) << c.code;
  for (int code = 0; code <= 28; ++code) EXPECT_EQ(FindOperation(code)->code, code);
}

// A payload that is not valid UTF-8 is re-encoded as if it were Latin-1, and "!@$" is still
// decoded to "/". Valid UTF-8 is kept unchanged. The last case is rejected as UTF-8 and converted
// byte by byte.
TEST_F(DispatcherTest, PayloadsThatAreNotUtf8AreReadAsLatin1) {
  struct Case {
    std::string received, decoded;
  } cases[] = {
      {"{\"obs\":\"p\xe3o!@$queijo\"}", "{\"obs\":\"p\xc3\xa3o/queijo\"}"},  // Latin-1 "pão"
      {"{\"obs\":\"p\xc3\xa3o\"}", "{\"obs\":\"p\xc3\xa3o\"}"},              // already UTF-8
      {"caf\xe9", "caf\xc3\xa9"},
      {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // an encoded surrogate is not UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(DecodePayload(c.received), c.decoded) << c.received;
}

}  // namespace
}  // namespace ordalo
