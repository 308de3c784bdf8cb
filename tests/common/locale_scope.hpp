#pragma once
// Switches the whole process to a locale for the length of a test, so that the
// locale-independent helpers can be checked under a comma decimal mark (pt_BR,
// as the console's Qt may set) and not only under "C".

#include <clocale>
#include <string>
#include <vector>

namespace ordalo::common_test {

class LocaleScope {
 public:
  // Tries each name in turn; name() is empty when none is installed.
  explicit LocaleScope(const std::vector<std::string>& names) {
    saved_ = std::setlocale(LC_ALL, nullptr);
    for (const auto& name : names) {
      if (std::setlocale(LC_ALL, name.c_str()) != nullptr) {
        name_ = name;
        return;
      }
    }
  }
  ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
  LocaleScope(const LocaleScope&) = delete;
  LocaleScope& operator=(const LocaleScope&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string saved_;
  std::string name_;
};

// The locales the locale-sensitive tests run under: the plain "C" one, and a
// Brazilian one when installed (else the UTF-8 variant of "C").
inline std::vector<std::string> BrazilianLocales() {
  return {"pt_BR.UTF-8", "pt_BR.utf8", "pt_BR", "C.UTF-8"};
}

}  // namespace ordalo::common_test
