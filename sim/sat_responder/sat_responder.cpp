// ordalo-sat-responder: the answering side of the remote SAT, for tests and
// trials. It watches TBL_SAT_REQUISICAO for waiting requests (RESPONDIDO 0),
// takes each one (RESPONDIDO 1), runs its operation on a SAT library loaded
// from an absolute path (the stand-in) with a session counter of its own,
// and writes the library's raw answer (RESPONDIDO 2).
//
//   ordalo-sat-responder --database HOST:PATH --library /abs/lib.so
//                        [--activation CODE] [--user SYSDBA] [--control FILE]
//
// The password comes from the environment (ISC_PASSWORD), never the command
// line. The control file (KEY=value lines, read before each request) sets
// MODO: "imediato" (default), "atrasado" (takes the request and answers after
// ATRASO_MS milliseconds), "nunca" (leaves requests alone) or "vazio"
// (answers with an empty text); "chave_errada" answers like "imediato" with
// the last digit of the access key changed.

#include <dlfcn.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "common/code_page.hpp"
#include "db/firebird.hpp"

namespace {

volatile std::sig_atomic_t g_stop = 0;
void Stop(int) { g_stop = 1; }

std::map<std::string, std::string> ReadControl(const std::string& path) {
  std::map<std::string, std::string> m;
  if (path.empty()) return m;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    if (eq != std::string::npos) m[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return m;
}

struct Library {
  void* handle = nullptr;
  template <typename F>
  F Get(const char* name) {
    void* f = dlsym(handle, name);
    if (!f) {
      std::fprintf(stderr, "ordalo-sat-responder: %s not found\n", name);
      std::exit(1);
    }
    return reinterpret_cast<F>(f);
  }
};

using Fn1 = const char* (*)(int);
using Fn2 = const char* (*)(int, const char*);
using Fn3 = const char* (*)(int, const char*, const char*);
using Fn4 = const char* (*)(int, const char*, const char*, const char*);
using FnSessao = const char* (*)(int, const char*, int);

// Runs request `operacao` on the library; the answer as the library gave it.
std::string Execute(Library& lib, int sessao, int operacao, const std::string& envio, const std::string& ativacao) {
  const std::string xml = ordalo::ConvertFromUtf8(envio, ordalo::kDefaultCodePage);
  const char* a = ativacao.c_str();
  const char* r = nullptr;
  switch (operacao) {
    case 1: r = lib.Get<Fn4>("AssociarAssinatura")(sessao, a, "", ""); break;
    case 2: r = lib.Get<Fn2>("AtualizarSoftwareSAT")(sessao, a); break;
    case 3: r = lib.Get<Fn2>("BloquearSAT")(sessao, a); break;
    case 4: r = lib.Get<Fn1>("ConsultarSAT")(sessao); break;
    case 5: r = lib.Get<Fn2>("ConsultarStatusOperacional")(sessao, a); break;
    case 6: r = lib.Get<Fn2>("DesbloquearSAT")(sessao, a); break;
    case 7: r = lib.Get<Fn2>("ExtrairLogs")(sessao, a); break;
    case 8: r = lib.Get<Fn3>("TesteFimAFim")(sessao, a, xml.c_str()); break;
    case 9: r = lib.Get<Fn3>("EnviarDadosVenda")(sessao, a, xml.c_str()); break;
    case 10: {
      // The key travels inside the cancellation as chCanc.
      std::string chave;
      auto p = envio.find("chCanc=\"");
      if (p != std::string::npos) chave = envio.substr(p + 8, envio.find('"', p + 8) - p - 8);
      r = lib.Get<Fn4>("CancelarUltimaVenda")(sessao, a, chave.c_str(), xml.c_str());
      break;
    }
    case 11: r = lib.Get<FnSessao>("ConsultarNumeroSessao")(sessao, a, std::atoi(envio.c_str())); break;
    default: return "";
  }
  return r ? r : "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string database, library, ativacao, control, user = "SYSDBA";
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--database") database = v;
    else if (k == "--library") library = v;
    else if (k == "--activation") ativacao = v;
    else if (k == "--control") control = v;
    else if (k == "--user") user = v;
    else {
      std::fprintf(stderr, "ordalo-sat-responder: unknown option %s\n", k.c_str());
      return 2;
    }
  }
  if (database.empty() || library.empty() || library[0] != '/') {
    std::fprintf(stderr, "usage: ordalo-sat-responder --database HOST:PATH --library /abs/lib.so "
                         "[--activation CODE] [--user USER] [--control FILE]\n");
    return 2;
  }
  std::signal(SIGTERM, Stop);
  std::signal(SIGINT, Stop);
  Library lib{dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL)};
  if (!lib.handle) {
    std::fprintf(stderr, "ordalo-sat-responder: %s\n", dlerror());
    return 1;
  }
  ordalo::db::ConnectParams params;
  params.database = database;
  params.user = user;
  if (const char* p = std::getenv("ISC_PASSWORD")) params.password = p;
  params.charset = "ISO8859_1";
  params.dialect = 1;
  ordalo::db::Connection conn(params);
  int sessao = 0;
  std::fprintf(stderr, "ordalo-sat-responder: ready\n");
  while (!g_stop) {
    try {
      if (!conn.Connected()) conn.Open();
      auto modo_map = ReadControl(control);
      const std::string modo = modo_map.count("MODO") ? modo_map["MODO"] : "imediato";
      int id = 0, operacao = 0;
      std::string envio;
      {
        ordalo::db::Transaction tx(conn);
        auto q = tx.Prepare(
            "SELECT FIRST 1 TBL_SAT_REQUISICAO_ID, OPERACAO, XML_ENVIO FROM TBL_SAT_REQUISICAO WHERE RESPONDIDO = 0 "
            "ORDER BY TBL_SAT_REQUISICAO_ID");
        q.Open();
        if (q.Next()) {
          id = static_cast<int>(q.Field(0).AsInt(0));
          operacao = static_cast<int>(q.Field(1).AsInt(0));
          envio = q.Field(2).AsString();
        }
        q.Close();
        tx.Commit();
      }
      if (id == 0 || modo == "nunca") {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        continue;
      }
      {
        ordalo::db::Transaction tx(conn);
        auto u = tx.Prepare(
            "UPDATE TBL_SAT_REQUISICAO SET RESPONDIDO = 1 WHERE TBL_SAT_REQUISICAO_ID = :ID AND RESPONDIDO = 0");
        u.SetInt("ID", id);
        u.Execute();
        const bool tomada = u.RowsAffected() == 1;
        tx.Commit();
        if (!tomada) continue;
      }
      std::string resposta;
      if (modo != "vazio") {
        if (modo == "atrasado") {
          const int atraso = modo_map.count("ATRASO_MS") ? std::atoi(modo_map["ATRASO_MS"].c_str()) : 3000;
          std::this_thread::sleep_for(std::chrono::milliseconds(atraso));
        }
        sessao = sessao >= 999 ? 1 : sessao + 1;
        resposta = Execute(lib, sessao, operacao, envio, ativacao);
        if (modo == "chave_errada") {
          // The key is the ninth field of a sale's answer.
          size_t p = 0;
          for (int i = 0; i < 8 && p != std::string::npos; ++i) p = resposta.find('|', p + (i ? 1 : 0));
          const size_t fim = p == std::string::npos ? p : resposta.find('|', p + 1);
          if (fim != std::string::npos && fim > p + 1) {
            char& d = resposta[fim - 1];
            d = d == '9' ? '0' : static_cast<char>(d + 1);
          }
        }
      }
      ordalo::db::Transaction tx(conn);
      auto u = tx.Prepare(
          "UPDATE TBL_SAT_REQUISICAO SET RESPOSTA = :RESPOSTA, RESPONDIDO = 2 WHERE TBL_SAT_REQUISICAO_ID = :ID");
      u.SetText("RESPOSTA", resposta).SetInt("ID", id);
      u.Execute();
      tx.Commit();
      std::fprintf(stderr, "ordalo-sat-responder: request %d (operation %d) answered\n", id, operacao);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "ordalo-sat-responder: %s\n", e.what());
      conn.Close();
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }
  return 0;
}
