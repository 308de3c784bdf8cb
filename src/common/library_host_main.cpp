// ordalo-libhost: the helper process of LibraryHost. It loads one shared
// object from an absolute path and runs its functions on request, reading
// frames on standard input and answering on standard output. Output the
// library itself prints goes to standard error, so it cannot corrupt a frame.

#include <dlfcn.h>
#include <ffi.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/library_host_protocol.hpp"

namespace proto = ordalo::library_protocol;

namespace {

// These are private copies of the socket made in main. Descriptors 0 and 1 are then pointed
// elsewhere, so the library's own reads and prints cannot touch the frames.
int in_fd = -1;
int out_fd = -1;

// Returns false on end of file or on any error; main then ends the helper.
bool ReadAll(char* p, std::size_t n) {
  while (n > 0) {
    ssize_t r = read(in_fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

bool WriteAll(const std::string& s) {
  const char* p = s.data();
  std::size_t n = s.size();
  while (n > 0) {
    ssize_t r = write(out_fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<std::size_t>(r);
  }
  return true;
}

std::string Error(const std::string& text) {
  proto::Writer w;
  w.Byte(proto::kError);
  w.Text(text);
  return w.Frame();
}

void* library = nullptr;
std::map<std::string, void*> functions;

std::string Load(proto::Reader& r) {
  std::string path = r.Text();
  if (path.empty() || path[0] != '/') return Error("Biblioteca recusada: o caminho não é absoluto: " + path);
  // RTLD_NOW resolves every symbol at load, so a missing dependency fails the load rather than a
  // later call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
  library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* e = dlerror();
    return Error("Não foi possível carregar a biblioteca " + path + ": " + (e ? e : ""));
  }
  proto::Writer w;
  w.Byte(proto::kOk);
  return w.Frame();
}

std::string Call(proto::Reader& r) {
  std::string name = r.Text();
  char ret = r.Byte();
  // The header fields are read before the checks below, so a short frame throws and main answers
  // with the exception text.
  std::int32_t argc = r.Int();
  if (!library) return Error("Biblioteca não carregada");
  if (argc < 0 || argc > 16) return Error("Número de argumentos inválido");
  void* fn = nullptr;
  // Found symbols are cached by name, so each function is looked up once for each helper process.
  auto it = functions.find(name);
  if (it != functions.end()) {
    fn = it->second;
  } else {
    fn = dlsym(library, name.c_str());
    if (!fn) return Error("Função " + name + " não encontrada na biblioteca");
    functions[name] = fn;
  }
  // The vectors are sized before the loop and never grow, so the addresses stored in values (into
  // ints and ptrs) stay valid through ffi_call. Any kind byte other than kInt32 is read as text.
  std::vector<ffi_type*> types(static_cast<std::size_t>(argc));
  std::vector<void*> values(static_cast<std::size_t>(argc));
  std::vector<std::int32_t> ints(static_cast<std::size_t>(argc));
  std::vector<std::string> texts(static_cast<std::size_t>(argc));
  std::vector<const char*> ptrs(static_cast<std::size_t>(argc));
  for (std::size_t i = 0; i < static_cast<std::size_t>(argc); ++i) {
    char kind = r.Byte();
    if (kind == proto::kInt32) {
      ints[i] = r.Int();
      types[i] = &ffi_type_sint32;
      values[i] = &ints[i];
    } else {
      texts[i] = r.Text();
      ptrs[i] = texts[i].c_str();
      types[i] = &ffi_type_pointer;
      values[i] = &ptrs[i];
    }
  }
  // A return kind other than kString or kInt32 is called as void, and only the status and kind are
  // sent back.
  ffi_type* rtype = ret == proto::kString ? &ffi_type_pointer
                    : ret == proto::kInt32 ? &ffi_type_sint32
                                           : &ffi_type_void;
  ffi_cif cif;
  if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, static_cast<unsigned>(argc), rtype, types.data()) != FFI_OK)
    return Error("Chamada inválida");
  ffi_arg result = 0;
  ffi_call(&cif, FFI_FN(fn), &result, values.data());
  proto::Writer w;
  w.Byte(proto::kOk);
  w.Byte(ret);
  // ffi_arg is wide enough for the return register; the int is taken from its low 32 bits by the
  // cast.
  if (ret == proto::kInt32) w.Int(static_cast<std::int32_t>(result));
  if (ret == proto::kString) {
    // The library keeps the answer's memory; it is copied before anything else runs.
    const char* p = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(result));
    w.Text(p ? std::string(p) : std::string());
  }
  return w.Frame();
}

}  // namespace

int main() {
  // Only the frames' socket and the standard streams stay open in here.
  close_range(3, ~0U, 0);
  // The socket is copied off 0 and 1 before fd 1 is pointed at standard error and fd 0 at
  // /dev/null.
  in_fd = dup(0);
  out_fd = dup(1);
  dup2(2, 1);
  std::FILE* null = std::fopen("/dev/null", "r");
  if (null) dup2(fileno(null), 0);
  while (true) {
    char len_bytes[4];
    // End of file on the length means the host closed its end, and the helper exits with 0.
    if (!ReadAll(len_bytes, 4)) return 0;
    std::uint32_t len;
    std::memcpy(&len, len_bytes, 4);
    // An oversized length cannot be skipped in a byte stream, so the helper exits with 1.
    if (len > proto::kMaxFrame) return 1;
    std::string body(len, '\0');
    if (!ReadAll(body.data(), len)) return 0;
    std::string answer;
    try {
      proto::Reader r(body);
      char op = r.Byte();
      answer = op == proto::kLoad ? Load(r) : op == proto::kCall ? Call(r) : Error("Pedido inválido");
    } catch (const std::exception& e) {
      answer = Error(e.what());
    }
    if (!WriteAll(answer)) return 0;
  }
}
