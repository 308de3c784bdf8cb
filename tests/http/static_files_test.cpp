// Static files below the root, the default page, and the JavaScript client.

#include <sys/stat.h>

#include "http_test_support.hpp"

namespace ordalo::http::testing {
namespace {

namespace fs = std::filesystem;

// The exact body every test expects when a target names no file the server may serve;
// ExpectDefaultPage compares against it byte for byte.
const std::string kDefaultPage = "<html><heading/><body>DataSnap Server</body></html>";

// A root folder "www" inside a folder that also holds a secret file, so that
// every escape from the root has something to find.
class StaticFilesTest : public ::testing::Test {
 protected:
  // The settings callback puts the root at base/www and the program at base/programa, so
  // secret.html sits just above the root and every escape has a file to find; the body then
  // creates the root and both files.
  StaticFilesTest()
      : server([this](RestSettings& settings) {
          settings.root = base.path() / "www";
          settings.executable = base.path() / "programa";
        }) {
    fs::create_directories(www());
    WriteFile(base.path() / "secret.html", "SEGREDO");
    WriteFile(base.path() / "programa", "binario");
  }

  fs::path www() const { return base.path() / "www"; }

  // A missing reply fails the test but an empty Reply is returned, so the caller's own checks
  // still run and fail on its defaults instead of crashing.
  Reply Get(const std::string& target) {
    auto reply = server.Get(target);
    EXPECT_TRUE(reply);
    return reply.value_or(Reply{});
  }

  void ExpectDefaultPage(const std::string& target) {
    SCOPED_TRACE(target);
    const Reply reply = Get(target);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), "text/html");
    EXPECT_EQ(reply.body, kDefaultPage);
  }

  // Sets the file's write time relative to the program file's: hours(-1) makes it one hour older,
  // hours(1) one hour newer.
  void SetAge(const fs::path& file, std::chrono::hours age_against_program) {
    fs::last_write_time(file, fs::last_write_time(base.path() / "programa") + age_against_program);
  }

  // Declared before server, so it is built first and its path already exists when the server's
  // settings callback reads it; swapping the two would read an unbuilt TempDir.
  TempDir base;
  RunningServer server;
};

TEST_F(StaticFilesTest, ListedExtensionsAreServedWithTheirContentType) {
  const struct {
    std::string file, content_type;
  } cases[] = {
      {"estilo.css", "text/css"},         {"js/app.js", "text/javascript"},
      {"img/logo.png", "image/x-png"},    {"index.htm", "text/html"},
      {"Menu Principal.html", "text/html"}, {"fotos/prato.jpg", "image/jpeg"},
      {"PRATO.JPEG", "image/jpeg"},       {"prato.jpe", "image/jpeg"},
      {"anim.Gif", "image/gif"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    // The body holds a zero byte, 0x01, 0xff and non-ASCII text, so it must come back as raw bytes
    // and not be cut at the first zero.
    const std::string content = c.file + std::string{'\0', '\x01', '\xff'} + " conteúdo";
    WriteFile(www() / c.file, content);
    std::string target;
    // Each path part is encoded on its own, so separators stay literal slashes while the space in
    // "Menu Principal.html" is escaped.
    for (const auto& part : fs::path(c.file)) target += "/" + Encode(part.string());
    const Reply reply = Get(target);
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.Header("Content-Type"), c.content_type);
    EXPECT_EQ(reply.body, content);
    EXPECT_EQ(reply.Header("Access-Control-Allow-Origin"), "*");
  }
}

TEST_F(StaticFilesTest, PathsNamingNoServableFileGetTheDefaultPage) {
  WriteFile(www() / "pagina.html", "pagina");
  WriteFile(www() / "notas.txt", "texto");
  WriteFile(www() / "Config.ini", "[CONEXAO]");
  WriteFile(www() / "templates" / "modelo.html", "modelo");
  WriteFile(www() / ".oculto.html", "oculto");
  WriteFile(www() / "css" / "site.css", "site");
  // A folder link leading out of the root, a file link to the secret, and a folder link to the
  // templates folder: each must still yield the default page.
  fs::create_directory_symlink(base.path(), www() / "fora");
  fs::create_symlink(base.path() / "secret.html", www() / "atalho.html");
  fs::create_directory_symlink(www() / "templates", www() / "modelos");

  const std::string absolute = (base.path() / "secret.html").string();
  for (const std::string target : {
           "/", "/nada.html", "/index.php", "/pagina", "/css", "/css/",
           "/../secret.html", "/%2e%2e/secret.html", "/%2E%2E%2Fsecret.html",
           "/css/..%2F..%2Fsecret.html", "/css/%2e%2e/%2e%2e/secret.html", "/./pagina.html",
           "/fora/secret.html", "/atalho.html", "/notas.txt", "/Config.ini",
           "/templates/modelo.html", "/modelos/modelo.html", "/.oculto.html",
           "/notas.txt%00.html", "/pagina.html%5C..%5C..%5Csecret.html",
       }) {
    ExpectDefaultPage(target);
  }
  ExpectDefaultPage("/" + Encode(absolute));
  // Prefixing an absolute path with "/" yields a doubled slash that is still looked up below the
  // root.
  ExpectDefaultPage("/" + absolute);  // "//tmp/...": below the root, where no such file is
  // The same files are there to be served by legitimate paths.
  EXPECT_EQ(Get("/pagina.html").body, "pagina");
  // Repeated slashes collapse, so this target still reaches css/site.css.
  EXPECT_EQ(Get("//css///site.css").body, "site");
}

TEST_F(StaticFilesTest, JavaScriptClientIsWrittenWhenMissingOrOlderThanTheProgram) {
  fs::create_directories(www() / "js");
  // With no client file present, the first request writes it into js and serves it; the file is
  // read back to show both match.
  Reply reply = Get("/js/serverfunctions.js");
  EXPECT_EQ(reply.status, 200);
  EXPECT_EQ(reply.Header("Content-Type"), "text/javascript");
  const std::string client = reply.body;
  EXPECT_EQ(ReadFile(www() / "js" / "serverfunctions.js"), client);
  // Markers the generated client must contain: the call path, its URI encoding, and a quoted
  // literal.
  for (const std::string part : {"/datasnap/rest/TSM/updateManipularDB/", "encodeURIComponent", "\"!@$\""}) {
    EXPECT_NE(client.find(part), std::string::npos) << part;
  }

  // Older than the program: rewritten. Newer: left as the shop wrote it.
  WriteFile(www() / "ServerFunctions.js", "// antigo");
  SetAge(www() / "ServerFunctions.js", std::chrono::hours(-1));
  EXPECT_EQ(Get("/ServerFunctions.js").body, client);
  WriteFile(www() / "proprio" / "serverfunctions.js", "// proprio");
  SetAge(www() / "proprio" / "serverfunctions.js", std::chrono::hours(1));
  EXPECT_EQ(Get("/proprio/serverfunctions.js").body, "// proprio");

  // Never outside the root, in the excluded folder, or in a folder that is missing.
  fs::create_directories(base.path() / "externa");
  fs::create_directory_symlink(base.path() / "externa", www() / "externa");
  fs::create_directories(www() / "templates");
  // "%2e%2e" decodes to a parent reference; the checks below show that no client file was written
  // outside the root or in templates, and that the missing folder was not created.
  for (const std::string folder : {"externa", "templates", "faltando", "%2e%2e"}) {
    ExpectDefaultPage("/" + folder + "/serverfunctions.js");
  }
  EXPECT_FALSE(fs::exists(base.path() / "externa" / "serverfunctions.js"));
  EXPECT_FALSE(fs::exists(base.path() / "serverfunctions.js"));
  EXPECT_FALSE(fs::exists(www() / "templates" / "serverfunctions.js"));
  EXPECT_FALSE(fs::exists(www() / "faltando"));
}

}  // namespace
}  // namespace ordalo::http::testing
