// Stand-ins for the receipt-printer makers' libraries. One source, built as
// one shared object per maker with only that maker's functions exported.
// Every call is appended to the file named by ORDALO_PRINTER_SIM_LOG as one
// line, "Function(args)", integers in decimal and byte arguments quoted with
// every byte outside printable ASCII (and '"', '\\') written as \xHH, so the
// tests see exact bytes and lengths. Results come from the control file named
// by ORDALO_PRINTER_SIM_CONTROL: "Function=value" for every call or
// "Function#N=value" for the N-th call of that function (from 1); the value
// "hang" never returns (for time limits). Without a line, a call succeeds.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex mutex;
std::map<std::string, int> counts;

std::string Quote(const char* p, std::size_t n) {
  std::string out = "\"";
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\') {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out + "\"";
}

std::string Q(const char* p) { return p ? Quote(p, std::strlen(p)) : "null"; }
std::string Q(const char* p, int n) { return p && n >= 0 ? Quote(p, static_cast<std::size_t>(n)) : "null"; }
std::string I(int v) { return std::to_string(v); }

// Logs the call and answers its scripted result.
int Record(const std::string& name, const std::string& args, int success) {
  std::lock_guard<std::mutex> lock(mutex);
  int n = ++counts[name];
  if (const char* log = std::getenv("ORDALO_PRINTER_SIM_LOG"); log && *log) {
    std::ofstream out(log, std::ios::app | std::ios::binary);
    out << name << "(" << args << ")\n";
  }
  std::string value;
  if (const char* control = std::getenv("ORDALO_PRINTER_SIM_CONTROL"); control && *control) {
    std::ifstream in(control);
    std::string line, every, nth;
    const std::string key_nth = name + "#" + std::to_string(n) + "=";
    while (std::getline(in, line)) {
      if (line.rfind(key_nth, 0) == 0) nth = line.substr(key_nth.size());
      if (line.rfind(name + "=", 0) == 0) every = line.substr(name.size() + 1);
    }
    value = !nth.empty() ? nth : every;
  }
  if (value == "hang") {
    for (;;) ::pause();
  }
  return value.empty() ? success : std::atoi(value.c_str());
}

}  // namespace

// ---- Epson and Bematech (the same names in both makers' libraries) ----
SIM_EXPORT int IniciaPorta(const char* a) { return Record("IniciaPorta", Q(a), 1); }
SIM_EXPORT int FechaPorta() { return Record("FechaPorta", "", 1); }
SIM_EXPORT int ComandoTX(const char* b, int n) { return Record("ComandoTX", Q(b, n) + ", " + I(n), 1); }
SIM_EXPORT int ConfiguraCodigoBarras(int h, int w, int p, int f, int m) {
  return Record("ConfiguraCodigoBarras", I(h) + ", " + I(w) + ", " + I(p) + ", " + I(f) + ", " + I(m), 1);
}
SIM_EXPORT int ImprimeCodigoQRCODE(int e, int s, int t, int v, int m, const char* c) {
  return Record("ImprimeCodigoQRCODE", I(e) + ", " + I(s) + ", " + I(t) + ", " + I(v) + ", " + I(m) + ", " + Q(c), 1);
}
SIM_EXPORT int AcionaGuilhotina(int m) { return Record("AcionaGuilhotina", I(m), 1); }
// Epson only
SIM_EXPORT int ImprimeTextoTag(const char* t) { return Record("ImprimeTextoTag", Q(t), 1); }
// Bematech only
SIM_EXPORT int ConfiguraModeloImpressora(int m) { return Record("ConfiguraModeloImpressora", I(m), 1); }
SIM_EXPORT int BematechTX(const char* t) { return Record("BematechTX", Q(t), 1); }
SIM_EXPORT int SelecionaQualidadeImpressao(int q) { return Record("SelecionaQualidadeImpressao", I(q), 1); }
SIM_EXPORT int ImprimeCodigoBarrasCODE128(const char* c) { return Record("ImprimeCodigoBarrasCODE128", Q(c), 1); }

// ---- Sweda ----
SIM_EXPORT int SI300_eBuscarPortaVelocidade() { return Record("SI300_eBuscarPortaVelocidade", "", 1); }
SIM_EXPORT int SI300_fecharPorta() { return Record("SI300_fecharPorta", "", 1); }
SIM_EXPORT int SI300_iImprimirTexto(const char* t, int z) { return Record("SI300_iImprimirTexto", Q(t) + ", " + I(z), 1); }

// ---- Daruma ----
SIM_EXPORT int regAlterarValor_Daruma(const char* k, const char* v) {
  return Record("regAlterarValor_Daruma", Q(k) + ", " + Q(v), 1);
}
SIM_EXPORT int eDefinirProduto_Daruma(const char* p) { return Record("eDefinirProduto_Daruma", Q(p), 1); }
SIM_EXPORT int eBuscarPortaVelocidade_DUAL_DarumaFramework() {
  return Record("eBuscarPortaVelocidade_DUAL_DarumaFramework", "", 1);
}
SIM_EXPORT int regPortaComunicacao_DUAL_DarumaFramework(const char* p) {
  return Record("regPortaComunicacao_DUAL_DarumaFramework", Q(p), 1);
}
SIM_EXPORT int iImprimirTexto_DUAL_DarumaFramework(const char* t, int n) {
  return Record("iImprimirTexto_DUAL_DarumaFramework", Q(t, n) + ", " + I(n), 1);
}
SIM_EXPORT int iAcionarGaveta_DUAL_DarumaFramework() { return Record("iAcionarGaveta_DUAL_DarumaFramework", "", 1); }

// ---- Diebold's communication library (success is 0) ----
SIM_EXPORT int MEGENCOM32_AbrirDispositivo(const char* a, int speed, int parity, int data, int stop, int flag) {
  return Record("MEGENCOM32_AbrirDispositivo",
                Q(a) + ", " + I(speed) + ", " + I(parity) + ", " + I(data) + ", " + I(stop) + ", " + I(flag), 0);
}
SIM_EXPORT int MEGENCOM32_FecharDispositivo(const char* a) { return Record("MEGENCOM32_FecharDispositivo", Q(a), 0); }
SIM_EXPORT int MEGENCOM32_EscrevernoDispositivo(const char* a, const char* b, int n, int* written) {
  int r = Record("MEGENCOM32_EscrevernoDispositivo", Q(a) + ", " + Q(b, n) + ", " + I(n), 0);
  if (written && r == 0) *written = n;
  return r;
}
