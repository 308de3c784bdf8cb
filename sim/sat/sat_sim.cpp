// A SAT-CF-e device in homologation, as a shared object with the eleven
// functions of the SAT library interface. It shares no code with the server's
// fiscal library (its own XML handling with pugixml), so it catches faults of
// our writer and reader instead of repeating them. See README.md.

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <pugixml.hpp>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#define SAT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Serialises every exported call from the point it loads the state file until it saves it, so two
// calls in one process cannot interleave their read-modify-write of the counter and sessions.
std::mutex mutex;
// Each call overwrites this string and returns its c_str(), so the pointer handed out stays valid
// only until the next call rewrites it.
std::string answer;  // the library keeps the last answer; callers copy it

// ---- control file ----

std::map<std::string, std::string> Control() {
  // Keys repeated in the file keep the value of their last line, since each assignment overwrites
  // the earlier one.
  std::map<std::string, std::string> c;
  const char* path = std::getenv("ORDALO_SAT_SIM_CONTROL");
  if (!path || !*path) return c;
  // Stores the control file's own path under a key no "key=value" line is expected to use, so that
  // StatePath can put the state file next to it.
  c["__path"] = path;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Strips a trailing carriage return so that files written with CRLF endings give the same keys
    // and values as LF files.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    auto eq = line.find('=');
    // Skips lines with no '=' and comment lines starting with '#'; an empty line has no '=', so
    // line[0] is read only on non-empty lines.
    if (eq == std::string::npos || line[0] == '#') continue;
    c[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return c;
}

// Returns the default when the key is absent, but an explicit "KEY=" line yields an empty string,
// which most callers treat as "no check".
std::string Get(const std::map<std::string, std::string>& c, const std::string& k, const std::string& d = "") {
  auto it = c.find(k);
  return it == c.end() ? d : it->second;
}

// ---- state file: every session's answer, the last sale, the CF-e counter ----

struct State {
  std::map<int, std::string> sessions;
  // Cleared after a successful cancellation, so an empty key means there is no sale left that
  // CancelarUltimaVenda will accept.
  std::string last_key;    // "CFe" + 44 digits of the last sale not cancelled
  std::string last_total;  // its vCFe
  std::string last_doc;    // its consumer document
  // The number of the last CF-e issued; sales and cancellations both advance it, while the
  // end-to-end test only reads it.
  int last_number = 0;
  std::string log;
};

std::string StatePath(const std::map<std::string, std::string>& c) {
  // Order of choice: the ESTADO key, then the control path plus ".estado", then a fixed file in
  // /tmp when there is no control file at all.
  std::string p = Get(c, "ESTADO");
  if (!p.empty()) return p;
  std::string control = Get(c, "__path");
  return control.empty() ? std::string("/tmp/ordalo_sat_sim.estado") : control + ".estado";
}

State Load(const std::string& path) {
  State s;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Every record is one letter, a space, then the value, so the value starts at index 2 and
    // shorter lines carry nothing.
    if (line.size() < 2) continue;
    std::string rest = line.substr(2);
    switch (line[0]) {
      case 'S': {
        auto tab = rest.find('\t');
        // Session records are "S <number>\t<answer>"; the answer itself holds '|' but no tab, so
        // the first tab splits it cleanly.
        if (tab != std::string::npos) s.sessions[std::atoi(rest.substr(0, tab).c_str())] = rest.substr(tab + 1);
        break;
      }
      case 'K': s.last_key = rest; break;
      case 'T': s.last_total = rest; break;
      case 'D': s.last_doc = rest; break;
      case 'N': s.last_number = std::atoi(rest.c_str()); break;
      default: break;
    }
  }
  return s;
}

void Save(const std::string& path, const State& s) {
  std::string tmp = path + ".tmp";
  {
    // The temporary file is closed at the end of this block, so all its bytes are flushed before
    // the rename below.
    std::ofstream out(tmp, std::ios::trunc);
    for (const auto& [k, v] : s.sessions) out << "S " << k << '\t' << v << '\n';
    out << "K " << s.last_key << "\nT " << s.last_total << "\nD " << s.last_doc << "\nN " << s.last_number << '\n';
  }
  // Writing to a side file and renaming it over the old one replaces the state in one step on
  // POSIX, so another process loading it sees either the old file or the new one, never half of
  // each.
  std::rename(tmp.c_str(), path.c_str());
}

// ---- helpers ----

std::string Base64(const std::string& in) {
  // Standard Base64: 8 bits are added per byte and 6 taken off per output character; for "M" (77)
  // this gives 'T' from the top six bits, then 'Q' from the last two bits shifted up, then "=="
  // padding, i.e. "TQ==".
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned val = 0;
  int bits = -6;
  for (unsigned char c : in) {
    val = (val << 8) + c;
    bits += 8;
    while (bits >= 0) {
      out += t[(val >> bits) & 0x3F];
      bits -= 6;
    }
  }
  // Emits the leftover 2 or 4 bits, padded on the right with zero bits, before the '=' padding
  // rounds the length up to a multiple of 4.
  if (bits > -6) out += t[((val << 8) >> (bits + 8)) & 0x3F];
  while (out.size() % 4) out += '=';
  return out;
}

std::string Now(const char* fmt) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, fmt, &tm);
  return buf;
}

std::string Money(long long cents) {
  char buf[32];
  // The sign is printed apart from the magnitude so that, for example, -5 cents becomes "-0.05"
  // rather than "0.-5"; 12345 becomes "123.45".
  std::snprintf(buf, sizeof buf, "%s%lld.%02lld", cents < 0 ? "-" : "", std::llabs(cents) / 100, std::llabs(cents) % 100);
  return buf;
}

// Missing elements give "", which strtold reads as 0, so an absent discount or surcharge counts as
// zero; "12.5" becomes 1250.
long long Cents(const char* text) { return std::llround(std::strtold(text, nullptr) * 100); }

// The public mod-11 check digit of access keys: weights 2..9 from the right.
int CheckDigit(const std::string& digits43) {
  int sum = 0, weight = 2;
  for (auto it = digits43.rbegin(); it != digits43.rend(); ++it) {
    sum += (*it - '0') * weight;
    weight = weight == 9 ? 2 : weight + 1;
  }
  // Weights run 2..9 from the rightmost digit and then repeat; for "12" the sum is 2*2 + 1*3 = 7,
  // giving 4, and remainders 0 and 1 give 0.
  int dv = 11 - sum % 11;
  return dv >= 10 ? 0 : dv;
}

std::string Pad(long long v, int width) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%0*lld", width, v);
  return buf;
}

std::string Session(int s) { return std::to_string(s); }

std::string Serialize(const pugi::xml_document& doc) {
  std::ostringstream out;
  // Writes with no indentation and no XML declaration, so the Base64 in the answer covers only the
  // element tree.
  doc.save(out, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
  return out.str();
}

void PrependText(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.prepend_child(name).text().set(value.c_str());
}

void AppendText(pugi::xml_node parent, const char* name, const std::string& value) {
  parent.append_child(name).text().set(value.c_str());
}

// When ok is false only code, subcode and message are filled; when it is true only the other
// fields are.
struct Emission {
  bool ok = false;
  std::string code, subcode, message;  // when refused
  std::string key, timestamp, total, doc, signature, xml;
};

Emission Refuse(const std::string& code, const std::string& subcode, const std::string& message) {
  Emission e;
  e.code = code;
  e.subcode = subcode;
  e.message = message;
  return e;
}

// Validates the sale data as a device does and builds the authorised CF-e.
Emission Authorise(const std::map<std::string, std::string>& c, const std::string& data, int number) {
  pugi::xml_document doc;
  // Validation order matters for the scripted tests: malformed XML, then a missing infCFe, then
  // the CNPJ and IE comparisons, each checked only when its control key is non-empty.
  if (!doc.load_string(data.c_str())) return Refuse("06010", "1999", "Erro de validação do conteúdo: XML mal formado.");
  pugi::xml_node inf = doc.child("CFe").child("infCFe");
  if (!inf) return Refuse("06010", "1999", "Erro de validação do conteúdo: elemento infCFe ausente.");
  pugi::xml_node ide = inf.child("ide");
  pugi::xml_node emit = inf.child("emit");
  std::string sh = Get(c, "CNPJ_SOFTWARE_HOUSE");
  if (!sh.empty() && sh != ide.child_value("CNPJ"))
    return Refuse("06010", "1004", "CNPJ da software house difere do cadastrado no SAT.");
  std::string cnpj = Get(c, "CNPJ_EMITENTE");
  std::string ie = Get(c, "IE_EMITENTE");
  if ((!cnpj.empty() && cnpj != emit.child_value("CNPJ")) || (!ie.empty() && ie != emit.child_value("IE")))
    return Refuse("06010", "1003", "Emitente difere do contribuinte de testes do SAT.");

  long long items_total = 0, vprod_total = 0, desc_total = 0, outro_total = 0, icms_total = 0;
  long long pis_total = 0, cofins_total = 0;
  int count = 0;
  for (pugi::xml_node det : inf.children("det")) {
    ++count;
    pugi::xml_node prod = det.child("prod");
    pugi::xml_node imp = det.child("imposto");
    bool has_icms = imp.child("ICMS") || imp.child("ISSQN");
    if (!has_icms || !imp.child("PIS") || !imp.child("COFINS"))
      return Refuse("06010", "1001", "Grupo de tributos ausente no item " + std::to_string(count) + ".");
    long double q = std::strtold(prod.child_value("qCom"), nullptr);
    long double un = std::strtold(prod.child_value("vUnCom"), nullptr);
    // Rounded to whole cents from quantity times unit price: 2 x 3.335 gives 667 cents, "6.67".
    long long vprod = std::llround(q * un * 100);
    long long vdesc = Cents(prod.child_value("vDesc"));
    long long voutro = Cents(prod.child_value("vOutro"));
    // The item value the taxes are computed on, e.g. 1000 - 50 + 0 = 950 cents.
    long long vitem = vprod - vdesc + voutro;
    pugi::xml_node after_uncom = prod.child("vUnCom");
    prod.insert_child_after("vProd", after_uncom).text().set(Money(vprod).c_str());
    prod.insert_child_after("vItem", prod.child("indRegra")).text().set(Money(vitem).c_str());
    for (const char* g : {"ICMS00", "ICMSSN900"}) {
      pugi::xml_node grp = imp.child("ICMS").child(g);
      if (!grp) continue;
      // pICMS is a percentage of the item value in cents: 950 cents at 18 gives 171 cents.
      long long v = std::llround(vitem * std::strtold(grp.child_value("pICMS"), nullptr) / 100);
      AppendText(grp, "vICMS", Money(v));
      icms_total += v;
    }
    if (pugi::xml_node iss = imp.child("ISSQN")) {
      iss.insert_child_after("vBC", iss.child("vDeducISSQN")).text().set(Money(vitem).c_str());
      long long v = std::llround(vitem * std::strtold(iss.child_value("vAliq"), nullptr) / 100);
      iss.insert_child_after("vISSQN", iss.child("vAliq")).text().set(Money(v).c_str());
    }
    for (const char* t : {"PIS", "COFINS"}) {
      std::string name = t;
      for (const char* suffix : {"Aliq", "Outr"}) {
        pugi::xml_node grp = imp.child(t).child((name + suffix).c_str());
        if (!grp || !grp.child("vBC")) continue;
        // Here vBC is in reais and the rate is a fraction, hence the * 100: a base of 10.00 at
        // 0.0165 gives 16.5, rounded to 17 cents.
        long long v = std::llround(std::strtold(grp.child_value("vBC"), nullptr) *
                                   std::strtold(grp.child_value(("p" + name).c_str()), nullptr) * 100);
        AppendText(grp, ("v" + name).c_str(), Money(v));
        (name == "PIS" ? pis_total : cofins_total) += v;
      }
    }
    vprod_total += vprod;
    desc_total += vdesc;
    outro_total += voutro;
    items_total += vitem;
  }
  pugi::xml_node total = inf.child("total");
  pugi::xml_node desc_acr = total.child("DescAcrEntr");
  // The CF-e total applies the subtotal discount and surcharge from DescAcrEntr to the sum of item
  // values; absent elements count as zero.
  long long vcfe = items_total - Cents(desc_acr.child_value("vDescSubtot")) + Cents(desc_acr.child_value("vAcresSubtot"));
  long long paid = 0;
  pugi::xml_node pgto = inf.child("pgto");
  for (pugi::xml_node mp : pgto.children("MP")) paid += Cents(mp.child_value("vMP"));
  // Paying more than the total is accepted, and the excess is written later as vTroco; paying less
  // refuses the sale before any key or counter is touched.
  if (paid < vcfe) return Refuse("06010", "1002", "Total dos pagamentos inferior ao total do CF-e.");

  Emission e;
  e.ok = true;
  std::string serie = Get(c, "SERIE", "900004019");
  std::string emit_cnpj = emit.child_value("CNPJ");
  // 2 + 4 + 14 + 2 + 9 + 6 + 6 = 43 digits; the CNPJ is parsed as a number and zero-padded to 14,
  // and the last six are random and reused as cNF.
  std::string digits = "35" + Now("%y%m") + Pad(std::atoll(emit_cnpj.c_str()), 14) + "59" + serie.substr(0, 9) +
                       Pad(number, 6) + Pad(std::random_device{}() % 1000000, 6);
  digits += std::to_string(CheckDigit(digits));
  e.key = "CFe" + digits;
  e.timestamp = Now("%Y%m%d%H%M%S");
  e.total = Money(vcfe);
  pugi::xml_node dest = inf.child("dest");
  e.doc = dest.child("CNPJ") ? dest.child_value("CNPJ") : dest.child_value("CPF");
  e.signature = Base64("assinatura-qrcode-" + digits);

  inf.prepend_attribute("Id").set_value(e.key.c_str());
  inf.insert_attribute_after("versao", inf.attribute("Id")).set_value("0.08");
  inf.append_attribute("versaoSB").set_value("010000");
  // Each PrependText puts its element first, so these are written in reverse; ide ends up starting
  // cUF, cNF, mod, nserieSAT, nCFe, dEmi, hEmi, cDV, tpAmb, followed by the elements the caller
  // sent.
  PrependText(ide, "tpAmb", "2");
  // Index 43 is the check digit appended above, the 44th digit of the key.
  PrependText(ide, "cDV", digits.substr(43));
  PrependText(ide, "hEmi", e.timestamp.substr(8));
  PrependText(ide, "dEmi", e.timestamp.substr(0, 8));
  PrependText(ide, "nCFe", Pad(number, 6));
  PrependText(ide, "nserieSAT", serie);
  PrependText(ide, "mod", "59");
  PrependText(ide, "cNF", digits.substr(37, 6));
  PrependText(ide, "cUF", "35");
  ide.insert_child_after("assinaturaQRCODE", ide.child("signAC")).text().set(e.signature.c_str());
  emit.insert_child_after("xNome", emit.child("CNPJ")).text().set("EMITENTE DE TESTES DO SAT");
  emit.insert_child_after("xFant", emit.child("xNome")).text().set("LOJA & CIA");
  pugi::xml_node ender = emit.insert_child_after("enderEmit", emit.child("xFant"));
  AppendText(ender, "xLgr", "RUA DOS TESTES");
  AppendText(ender, "nro", "100");
  AppendText(ender, "xBairro", "CENTRO");
  AppendText(ender, "xMun", "SAO PAULO");
  AppendText(ender, "CEP", "01001000");
  pugi::xml_node first = total.first_child();
  // ICMSTot must come first inside total; when total has no children it is simply appended.
  pugi::xml_node icms_tot = first ? total.insert_child_before("ICMSTot", first) : total.append_child("ICMSTot");
  AppendText(icms_tot, "vICMS", Money(icms_total));
  AppendText(icms_tot, "vProd", Money(vprod_total));
  AppendText(icms_tot, "vDesc", Money(desc_total));
  AppendText(icms_tot, "vPIS", Money(pis_total));
  AppendText(icms_tot, "vCOFINS", Money(cofins_total));
  AppendText(icms_tot, "vPISST", "0.00");
  AppendText(icms_tot, "vCOFINSST", "0.00");
  AppendText(icms_tot, "vOutro", Money(outro_total));
  total.insert_child_after("vCFe", icms_tot).text().set(e.total.c_str());
  // For a sale that passed the check above this is never negative, e.g. 2000 paid on 1850 gives
  // "1.50".
  if (pgto) AppendText(pgto, "vTroco", Money(paid - vcfe));
  pugi::xml_node adic = inf.child("infAdic");
  if (!adic) adic = inf.append_child("infAdic");
  pugi::xml_node obs = adic.append_child("obsFisco");
  obs.append_attribute("xCampo").set_value("xCampo1");
  AppendText(obs, "xTexto", "Homologação: sem valor fiscal");
  e.xml = Serialize(doc);
  return e;
}

// The answer fields are session, code, "0000", message, two empty fields, Base64 XML, timestamp,
// key, total, consumer document and QR signature.
std::string SaleAnswer(int session, const Emission& e, const char* code, const char* message) {
  return Session(session) + "|" + code + "|0000|" + message + "|||" + Base64(e.xml) + "|" + e.timestamp + "|" +
         e.key + "|" + e.total + "|" + e.doc + "|" + e.signature;
}

// ---- the common part of every call: control, faults, state, answer ----

enum class Fn { Associar, Atualizar, Bloquear, Consultar, Status, Desbloquear, Logs, Teste, Venda, Cancelar, Sessao };
// Indexed by the Fn value, so its eleven entries must stay in the same order as the enumerators;
// each is the code prefix used in the invalid-activation answer.
const char* kPrefix[] = {"13", "14", "16", "08", "10", "17", "15", "09", "06", "07", "11"};

template <typename Body>
const char* Run(Fn fn, int session, const char* activation, Body body) {
  auto control = Control();
  std::string fault = Get(control, "FALHA", "nenhuma");
  // Both the endless wait and the delay happen before the mutex is taken, so other calls in the
  // same process still run while one call is held.
  if (fault == "travar") {
    while (true) std::this_thread::sleep_for(std::chrono::hours(1));
  }
  if (fault == "atraso")
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(Get(control, "ATRASO_MS", "1000").c_str())));
  std::lock_guard lock(mutex);
  std::string path = StatePath(control);
  State state = Load(path);
  std::string prefix = kPrefix[static_cast<int>(fn)];
  // A null activation (ConsultarSAT) skips the check; otherwise any code differing from ATIVACAO,
  // default "12345678", is refused without running the body.
  if (activation && Get(control, "ATIVACAO", "12345678") != activation) {
    bool sale = fn == Fn::Venda || fn == Fn::Cancelar || fn == Fn::Sessao;
    // The sale, cancel and session-query answers carry one field more than the others, so the
    // refusal adds a "0000" subcode for them to keep the same layout.
    answer = Session(session) + "|" + prefix + "001|" + (sale ? "0000|" : "") + "Código de ativação inválido.||";
  } else {
    answer = body(control, state);
  }
  // Session and status queries are not recorded, so a session query never replaces the answer it
  // is asked about.
  if (fn != Fn::Sessao && fn != Fn::Consultar) state.sessions[session] = answer;
  Save(path, state);
  // The faults below are applied after saving, so the state keeps the true answer that a later
  // session query returns, while the caller sees the altered one.
  if (fault == "sessao_errada") {
    auto bar = answer.find('|');
    // Only the first field changes: session 7 comes back as 8 with the rest of the answer
    // untouched.
    answer = Session(session + 1) + (bar == std::string::npos ? "" : answer.substr(bar));
  }
  if (fn == Fn::Venda && fault == "perder_vazia") answer.clear();
  // Halving the length cuts the answer mid-field, usually inside the Base64 XML, after the sale
  // has already been counted in the state.
  if (fn == Fn::Venda && fault == "perder_cortada") answer = answer.substr(0, answer.size() / 2);
  return answer.c_str();
}

std::string Common(int session, const char* code, const char* message) {
  return Session(session) + "|" + code + "|" + message + "||";
}

}  // namespace

SAT_EXPORT const char* AssociarAssinatura(int session, const char* activation, const char* cnpjs, const char* signature) {
  return Run(Fn::Associar, session, activation, [&](auto&, State&) {
    std::string s = cnpjs ? cnpjs : "";
    // Only the length of the CNPJ text is checked, not its digits.
    if (s.size() != 28) return Session(session) + "|13002|0000|Erro de comunicação com a SEFAZ: CNPJ inválido.||";
    return Session(session) + "|13000|0000|Assinatura do AC registrada.||";
  });
}

SAT_EXPORT const char* AtualizarSoftwareSAT(int session, const char* activation) {
  return Run(Fn::Atualizar, session, activation,
             [&](auto&, State&) { return Common(session, "14000", "Software atualizado com sucesso."); });
}

SAT_EXPORT const char* BloquearSAT(int session, const char* activation) {
  return Run(Fn::Bloquear, session, activation,
             [&](auto&, State&) { return Common(session, "16000", "Equipamento SAT bloqueado com sucesso."); });
}

SAT_EXPORT const char* DesbloquearSAT(int session, const char* activation) {
  return Run(Fn::Desbloquear, session, activation,
             [&](auto&, State&) { return Common(session, "17000", "Equipamento SAT desbloqueado com sucesso."); });
}

SAT_EXPORT const char* ConsultarSAT(int session) {
  return Run(Fn::Consultar, session, nullptr, [&](auto& control, State&) {
    if (Get(control, "FALHA") == "status") return Common(session, "08098", "SAT em processamento. Tente novamente.");
    return Common(session, "08000", "SAT em operação.");
  });
}

SAT_EXPORT const char* ConsultarStatusOperacional(int session, const char* activation) {
  return Run(Fn::Status, session, activation, [&](auto& control, State& state) {
    // FALHA=status sets the last field of the status answer to "1"; any other value leaves it "0".
    std::string estado = Get(control, "FALHA") == "status" ? "1" : "0";
    // Drops the "CFe" prefix so only the 44 digits are reported; empty when there is no sale to
    // cancel.
    std::string last = state.last_key.empty() ? "" : state.last_key.substr(3);
    return Session(session) + "|10000|Resposta com sucesso.|||" + Get(control, "SERIE", "900004019") +
           "|DHCP|127.0.0.1|00:00:00:00:00:00|255.0.0.0|127.0.0.1|127.0.0.1|127.0.0.1|CONECTADO|ALTO|1 GB|1 MB|" +
           Now("%Y%m%d%H%M%S") + "|01.00.00|0.08|" + last + "|" + Pad(1, 44) + "|" + Pad(state.last_number, 44) +
           "|" + Now("%Y%m%d%H%M%S") + "|" + Now("%Y%m%d%H%M%S") + "|20250101|20300101|" + estado;
  });
}

SAT_EXPORT const char* ExtrairLogs(int session, const char* activation) {
  return Run(Fn::Logs, session, activation, [&](auto&, State& state) {
    std::string log = "SAT de homologacao: " + std::to_string(state.sessions.size()) + " sessoes\n";
    return Session(session) + "|15000|Transferência completa.|||" + Base64(log);
  });
}

SAT_EXPORT const char* TesteFimAFim(int session, const char* activation, const char* data) {
  return Run(Fn::Teste, session, activation, [&](auto& control, State& state) {
    // The test runs the full validation with the next number but does not store the key or advance
    // the counter, so it neither counts as a sale nor becomes cancellable.
    Emission e = Authorise(control, data ? data : "", state.last_number + 1);
    if (!e.ok) return Session(session) + "|09001|" + e.message + "||";
    return Session(session) + "|09000|Emitido com sucesso.|||" + Base64(e.xml) + "|" + e.timestamp + "|" +
           Pad(state.last_number + 1, 6) + "|" + e.key;
  });
}

SAT_EXPORT const char* EnviarDadosVenda(int session, const char* activation, const char* data) {
  return Run(Fn::Venda, session, activation, [&](auto& control, State& state) {
    // A scripted rejection answers before the XML is even parsed and leaves the counter and last
    // sale as they were.
    if (Get(control, "FALHA") == "rejeitar")
      return Session(session) + "|" + Get(control, "FALHA_CODIGO", "06010") + "|" +
             Get(control, "FALHA_SUBCODIGO", "1999") + "|" +
             Get(control, "FALHA_MENSAGEM", "Rejeição simulada.") + "|||";
    Emission e = Authorise(control, data ? data : "", state.last_number + 1);
    if (!e.ok) return Session(session) + "|" + e.code + "|" + e.subcode + "|" + e.message + "|||";
    // Only an authorised sale updates the state; a refusal from Authorise leaves the number unused
    // for the next attempt.
    state.last_number += 1;
    state.last_key = e.key;
    state.last_total = e.total;
    state.last_doc = e.doc;
    return SaleAnswer(session, e, "06000", "Emitido com sucesso + conteúdo notas.");
  });
}

SAT_EXPORT const char* CancelarUltimaVenda(int session, const char* activation, const char* key, const char* data) {
  return Run(Fn::Cancelar, session, activation, [&](auto& control, State& state) {
    std::string k = key ? key : "";
    // Only the last sale, and only once: after a successful cancellation last_key is empty, so a
    // repeat is refused with 1412.
    if (state.last_key.empty() || k != state.last_key)
      return Session(session) + "|07007|1412|A chave informada não é a do último CF-e emitido.|||";
    pugi::xml_document doc;
    // The chCanc attribute of the cancellation must name the same key passed as the argument.
    if (!doc.load_string(data ? data : "") || std::string(doc.child("CFeCanc").child("infCFe").attribute("chCanc").value()) != k)
      return Session(session) + "|07007|1999|Erro de validação do conteúdo do cancelamento.|||";
    pugi::xml_node inf = doc.child("CFeCanc").child("infCFe");
    int number = state.last_number + 1;
    std::string serie = Get(control, "SERIE", "900004019");
    // Same state, CNPJ, model and series as the sale; its own number.
    std::string digits = state.last_key.substr(3, 31) + Pad(number, 6) + Pad(std::random_device{}() % 1000000, 6);
    digits += std::to_string(CheckDigit(digits));
    Emission e;
    e.key = "CFe" + digits;
    e.timestamp = Now("%Y%m%d%H%M%S");
    e.total = state.last_total;
    e.doc = state.last_doc;
    e.signature = Base64("assinatura-cancelamento-" + digits);
    inf.prepend_attribute("Id").set_value(e.key.c_str());
    pugi::xml_node ide = inf.child("ide");
    PrependText(ide, "cDV", digits.substr(43));
    PrependText(ide, "hEmi", e.timestamp.substr(8));
    PrependText(ide, "dEmi", e.timestamp.substr(0, 8));
    PrependText(ide, "nCFe", Pad(number, 6));
    PrependText(ide, "nserieSAT", serie);
    PrependText(ide, "mod", "59");
    PrependText(ide, "cUF", "35");
    ide.insert_child_after("assinaturaQRCODE", ide.child("signAC")).text().set(e.signature.c_str());
    // Any total the caller sent is replaced by one holding only vCFe, copied from the sale being
    // cancelled.
    inf.remove_child("total");
    pugi::xml_node total = inf.insert_child_before("total", inf.child("infAdic"));
    AppendText(total, "vCFe", e.total);
    e.xml = Serialize(doc);
    // The cancellation uses a CF-e number of its own, so the next sale gets the number after it.
    state.last_number = number;
    state.last_key.clear();
    return SaleAnswer(session, e, "07000", "Cupom cancelado com sucesso + conteúdo CF-e-SAT cancelado.");
  });
}

SAT_EXPORT const char* ConsultarNumeroSessao(int session, const char* activation, int consulted) {
  return Run(Fn::Sessao, session, activation, [&](auto&, State& state) {
    auto it = state.sessions.find(consulted);
    if (it == state.sessions.end()) return Session(session) + "|11003|Sessão não existe.||";
    // Returns the stored answer as it was, so its first field is the consulted session's number,
    // not the one of this call.
    return it->second;
  });
}
